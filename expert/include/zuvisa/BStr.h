// CzuBStr: the length-prefixed wide string that crosses the host boundary.
//
// A string value is a pointer to the first character of a malloc'ed block laid out as
//   [uint32_t length in characters][length wide characters][uint32_t 0]
// so the block is exactly 4 * (length + 2) bytes and the value is also a terminated wchar_t
// text. A null pointer is a valid value meaning "no string" (length 0). Whoever holds a value
// frees the whole block, from its length word, with free(); the host does so with its own code.
//
// The class owns at most one such value and has exactly the layout of the bare pointer, so a
// `CzuBStr*` out-parameter is a pointer to the caller's string variable. Rules on the boundary:
// a string returned through an out-parameter is allocated by the callee and belongs to the
// caller; a string passed in (as `const wchar_t*`) is only read.
//
// Making new strings (the text constructor, copying) needs the plug-in's allocation routines
// (AllocBStr in the object model); a host that only receives strings needs none of that.
// Thread-safety: like a plain pointer: one thread at a time per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <type_traits>

static_assert(sizeof(wchar_t) == 4, "wide characters are 32 bits on every target");

// The length word that precedes a CzuBStr's characters.
struct CzuBStrHeader {
  uint32_t length;  // characters, not bytes
};
static_assert(sizeof(CzuBStrHeader) == 4 && alignof(CzuBStrHeader) == 4);
static_assert(alignof(wchar_t) == alignof(CzuBStrHeader),
              "the characters follow the length word without padding");

// Size in bytes of the block of a string of `length` characters.
constexpr uint64_t CzuBStrBlockSize(uint64_t length) {
  return sizeof(CzuBStrHeader) + sizeof(wchar_t) * (length + 1);
}
static_assert(CzuBStrBlockSize(0) == 8 && CzuBStrBlockSize(4) == 24);

class CzuBStr {
 public:
  CzuBStr() noexcept = default;
  // A copy of `text` (null gives the null string). Throws std::bad_alloc.
  explicit CzuBStr(const wchar_t* text);
  // Throws std::bad_alloc.
  CzuBStr(const CzuBStr& other);
  CzuBStr& operator=(const CzuBStr& other);
  CzuBStr(CzuBStr&& other) noexcept : value_(other.Detach()) {}
  CzuBStr& operator=(CzuBStr&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ~CzuBStr() { Free(value_); }

  // The string value (null or a terminated text inside a block).
  const wchar_t* get() const noexcept { return value_; }
  wchar_t* get() noexcept { return value_; }
  bool IsNull() const noexcept { return value_ == nullptr; }
  // The stored length; 0 for null.
  uint32_t Length() const noexcept { return LengthOf(value_); }

  // Frees the current value and takes ownership of `bstr` (a block value or null).
  void Attach(wchar_t* bstr) noexcept {
    if (bstr != value_) Free(value_);
    value_ = bstr;
  }
  // Gives up ownership; the object is null afterwards.
  wchar_t* Detach() noexcept {
    wchar_t* value = value_;
    value_ = nullptr;
    return value;
  }
  // For the callee of an out-parameter: stores `bstr` without looking at or freeing what the
  // variable held, since an out-parameter's previous content is not the callee's.
  void SetOut(wchar_t* bstr) noexcept { value_ = bstr; }
  void ClearOut() noexcept { value_ = nullptr; }

  // wcscmp equality; two null values are equal, null equals no non-null value (not even "").
  friend bool operator==(const CzuBStr& a, const CzuBStr& b) noexcept {
    if (a.value_ == nullptr || b.value_ == nullptr) return a.value_ == b.value_;
    return std::wcscmp(a.value_, b.value_) == 0;
  }
  friend bool operator!=(const CzuBStr& a, const CzuBStr& b) noexcept { return !(a == b); }

  // Block helpers on bare values.
  static uint32_t LengthOf(const wchar_t* bstr) noexcept {
    return bstr == nullptr ? 0 : reinterpret_cast<const CzuBStrHeader*>(bstr)[-1].length;
  }
  static void Free(wchar_t* bstr) noexcept {
    if (bstr != nullptr) std::free(reinterpret_cast<CzuBStrHeader*>(bstr) - 1);
  }

 private:
  wchar_t* value_ = nullptr;
};

static_assert(sizeof(CzuBStr) == sizeof(wchar_t*) && std::is_standard_layout_v<CzuBStr>,
              "a CzuBStr variable is exactly a string pointer");
