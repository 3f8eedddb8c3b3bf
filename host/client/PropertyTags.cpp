#include "host/client/PropertyTags.h"

#include <cstdio>

#include "host/client/Text.h"

namespace visasys {

const TagInfo* FindTag(PropertyTag tag) { return zu::rules::FindTag(tag); }

const TagInfo* FindTagByName(const std::string& name) { return zu::rules::FindTagByName(name); }

std::string TagName(PropertyTag tag) {
  const TagInfo* info = FindTag(tag);
  return info != nullptr ? info->name : HexTag(tag);
}

namespace {

// "Tag" and hexadecimal digits alone: a name that says nothing of the meaning.
bool IsNeutralName(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "Tag") == 0 &&
         name.find_first_not_of("0123456789ABCDEF", 3) == std::string::npos;
}

}  // namespace

bool TagMeaningKnown(PropertyTag tag) {
  const TagInfo* info = FindTag(tag);
  return info != nullptr && !IsNeutralName(info->name);
}

std::string DisplayTagName(PropertyTag tag) {
  if (const TagInfo* info = FindTag(tag)) return info->name;
  char buffer[16];
  if ((tag & 0xFFF) == 0) {
    std::snprintf(buffer, sizeof buffer, "Tag%X", static_cast<unsigned>(tag >> 12));
  } else {
    std::snprintf(buffer, sizeof buffer, "Tag%08X", static_cast<unsigned>(tag));
  }
  return buffer;
}

std::string TypeName(int32_t type) {
  if (const char* word = zu::rules::TagTypeWord(type)) return word;
  return "type " + std::to_string(type);
}

int32_t TypeFromName(const std::string& name) { return zu::rules::TagTypeOfWord(name); }

}  // namespace visasys
