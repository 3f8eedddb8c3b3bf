// Typed property values as a bag stores them.
//
// CvqPropertyValue holds the type code that GetType reports; CvqTemplatePropertyValue<T>
// adds the value. A bag tells a value's type by its class, not by the code.
#pragma once

#include <cstdint>
#include <utility>

#include "zuvisa/BStr.h"
#include "zuvisa/Guid.h"
#include "zuvisa/PropertyValues.h"

class CvqPropertyValue {
 public:
  explicit CvqPropertyValue(int32_t type) noexcept : type(type) {}
  virtual ~CvqPropertyValue() = default;
  CvqPropertyValue(const CvqPropertyValue&) = delete;
  CvqPropertyValue& operator=(const CvqPropertyValue&) = delete;

  const int32_t type;  // vqSysPropertyType
};

template <class T>
struct CvqPropertyTypeCode;
template <> struct CvqPropertyTypeCode<bool> { static constexpr int32_t value = vqSysPropertyTypeBool; };
template <> struct CvqPropertyTypeCode<int32_t> { static constexpr int32_t value = vqSysPropertyTypeLong; };
template <> struct CvqPropertyTypeCode<uint32_t> { static constexpr int32_t value = vqSysPropertyTypeULong; };
template <> struct CvqPropertyTypeCode<double> { static constexpr int32_t value = vqSysPropertyTypeDouble; };
template <> struct CvqPropertyTypeCode<GUID> { static constexpr int32_t value = vqSysPropertyTypeGuid; };
template <> struct CvqPropertyTypeCode<CzuBStr> { static constexpr int32_t value = vqSysPropertyTypeString; };
template <> struct CvqPropertyTypeCode<vqSysAttrTimestampUTC> {
  static constexpr int32_t value = vqSysPropertyTypeTimestamp;
};

// T is one of: bool, int32_t ("long"), uint32_t ("unsigned long"), double, GUID, CzuBStr,
// vqSysAttrTimestampUTC.
template <class T>
class CvqTemplatePropertyValue final : public CvqPropertyValue {
 public:
  explicit CvqTemplatePropertyValue(T initial) noexcept(std::is_nothrow_move_constructible_v<T>)
      : CvqPropertyValue(CvqPropertyTypeCode<T>::value), value(std::move(initial)) {}

  T value;
};
