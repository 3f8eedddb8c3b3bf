/*
 * Resolves an identifier to an interface pointer by walking a table of offsets from the object's
 * address.
 */
#include "expert/objmodel/ComObject.h"

#include <cstring>

bool IsIUnknownIid(const IID& iid) noexcept {
  unsigned char bytes[16];
  std::memcpy(bytes, &iid, sizeof bytes);
  static const unsigned char zeros[8] = {};
  if (std::memcmp(bytes, zeros, 8) != 0) return false;
  static const unsigned char tail[4] = {0x00, 0x00, 0x00, 0x46};
  if (std::memcmp(bytes + 12, tail, 4) != 0) return false;
  static const unsigned char standard[4] = {0xc0, 0x00, 0x00, 0x00};
  static const unsigned char alternate[4] = {0x00, 0xc0, 0x00, 0x00};
  return std::memcmp(bytes + 8, standard, 4) == 0 || std::memcmp(bytes + 8, alternate, 4) == 0;
}

void* ZUComFindInterface(void* object, const ZUComInterfaceEntry* table, const IID& iid) noexcept {
  // The first entry has to be plain because it answers IUnknown; each IUnknown query on an object
  // thus yields the same pointer, whichever interface was asked. A table holding just the end
  // marker gives null.
  if (object == nullptr || table == nullptr || table[0].kind != kZUComEntryPlain) return nullptr;
  char* base = static_cast<char*>(object);
  if (IsIUnknownIid(iid)) return base + table[0].offset;
  for (const ZUComInterfaceEntry* entry = table; entry->kind != kZUComEntryEnd; ++entry) {
    if (entry->kind == kZUComEntryPlain && *entry->iid == iid) return base + entry->offset;
  }
  return nullptr;
}
