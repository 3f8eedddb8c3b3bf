/*
 * Builds text blocks that carry their length in a header before the first character. Every block
 * made here comes from AllocBStrLen, which returns a pointer just past that header, so the pointer
 * goes back to FreeBStr and not straight to free(). The raw functions report failure as null,
 * while AllocBStrOrThrow and the CzuBStr constructors turn that null into std::bad_alloc.
 */
#include "expert/objmodel/CzuBStrAlloc.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>

#include "expert/objmodel/AllocationFaults.h"

wchar_t* AllocBStrLen(const wchar_t* text, uint32_t length) noexcept {
  if (length == std::numeric_limits<uint32_t>::max()) return nullptr;
  const uint64_t size = CzuBStrBlockSize(length);
  // With 4-byte characters the largest length that passes is 0x3FFFFFFD: 4 * (length + 2) is then
  // 0xFFFFFFFC.
  if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
  if (zu::objmodel::AllocationFails()) return nullptr;
  auto* header = static_cast<CzuBStrHeader*>(std::malloc(static_cast<size_t>(size)));
  if (header == nullptr) return nullptr;
  header->length = length;
  auto* characters = reinterpret_cast<wchar_t*>(header + 1);
  if (text != nullptr) std::memcpy(characters, text, sizeof(wchar_t) * length);
  // Also for a block the caller fills: a caller that forgets the terminator still leaves a
  // terminated text behind.
  characters[length] = L'\0';
  return characters;
}

wchar_t* AllocBStr(const wchar_t* text) noexcept {
  if (text == nullptr) return nullptr;
  const size_t length = std::wcslen(text);
  if (length >= std::numeric_limits<uint32_t>::max()) return nullptr;
  return AllocBStrLen(text, static_cast<uint32_t>(length));
}

void FreeBStr(wchar_t* bstr) noexcept { CzuBStr::Free(bstr); }

uint32_t BStrLen(const wchar_t* bstr) noexcept { return CzuBStr::LengthOf(bstr); }

namespace zu::objmodel {

wchar_t* AllocBStrOrThrow(const std::wstring& text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  wchar_t* bstr = AllocBStrLen(text.c_str(), static_cast<uint32_t>(text.size()));
  if (bstr == nullptr) throw std::bad_alloc();
  return bstr;
}

}  // namespace zu::objmodel

// Out-of-line members of the boundary class: they need the allocator above.

CzuBStr::CzuBStr(const wchar_t* text) : value_(nullptr) {
  if (text == nullptr) return;
  value_ = AllocBStr(text);
  if (value_ == nullptr) throw std::bad_alloc();
}

CzuBStr::CzuBStr(const CzuBStr& other) : value_(nullptr) {
  if (other.value_ == nullptr) return;
  // Copying by stored length keeps text after an embedded zero, which AllocBStr would cut off.
  value_ = AllocBStrLen(other.value_, other.Length());
  if (value_ == nullptr) throw std::bad_alloc();
}

CzuBStr& CzuBStr::operator=(const CzuBStr& other) {
  if (this != &other) {
    // The copy is made before the old value is given up, so a std::bad_alloc leaves this object
    // unchanged.
    CzuBStr copy(other);
    Attach(copy.Detach());
  }
  return *this;
}
