// ErrorSite: where a report comes from, and the error codes this program reports.
//
// A site is four constants: the reporting source (a stable path, not __FILE__, so reports do
// not change with the build tree), its line, the component and the error constant.
#pragma once

namespace zuerr {

struct ErrorSite {
  const char* file;
  int line;
  const char* component;
  const char* errorConstant;  // null for reports that carry none
};

// The component every report of this program names.
inline constexpr char kComponent[] = "zuVISAsys";

inline constexpr int kMemoryFull = -52000;
inline constexpr char kMemoryFullConstant[] = "zuapalerr_memoryFull";
inline constexpr int kOperationTimedOut = -52007;
inline constexpr char kOperationTimedOutConstant[] = "zuapalerr_operationTimedOut";
inline constexpr int kOsFault = -52008;
inline constexpr char kOsFaultConstant[] = "zuapalerr_osFault";
inline constexpr int kInsufficientPermissions = -52026;
inline constexpr char kInsufficientPermissionsConstant[] = "zuapalerr_insufficientPermissions";

}  // namespace zuerr
