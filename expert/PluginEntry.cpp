// Entry point of the plug-in; the object model arrives with the expert.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t createSysApiExpert(void** out) {
  if (out == nullptr) return static_cast<int32_t>(0x80004003u);
  *out = nullptr;
  return static_cast<int32_t>(0x80004001u);
}
