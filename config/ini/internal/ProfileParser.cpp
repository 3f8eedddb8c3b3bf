#include "config/ini/internal/ProfileParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace profile {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

}  // namespace

ProfileParser::ProfileParser(ProfileDocument& doc) : doc_(doc) {}

int32_t ProfileParser::CheckByteOrderMark(bool endOfInput) {
  const std::string& h = head_;
  auto starts = [&h](const char* mark, size_t n) {
    return h.size() >= n && std::memcmp(h.data(), mark, n) == 0;
  };
  if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) || starts("\x00\x00\xFE\xFF", 4)) {
    wide_ = true;
    return PROFILE_E_WIDE_TEXT;
  }
  // 00 00 FE FF needs four bytes before it can be ruled out; EF BB BF needs three.
  if (!endOfInput && h.size() < 4) return PROFILE_OK;
  headDone_ = true;
  std::string bytes;
  bytes.swap(head_);
  size_t skip = (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
  Consume(bytes.data() + skip, bytes.size() - skip);
  return PROFILE_OK;
}

int32_t ProfileParser::Feed(const char* data, size_t size) {
  if (wide_) return PROFILE_E_WIDE_TEXT;
  if (!headDone_) {
    size_t take = std::min(size, static_cast<size_t>(4) - head_.size());
    head_.append(data, take);
    data += take;
    size -= take;
    int32_t r = CheckByteOrderMark(false);
    if (r != PROFILE_OK) return r;
    if (!headDone_) return PROFILE_OK;
  }
  Consume(data, size);
  return PROFILE_OK;
}

int32_t ProfileParser::Finish() {
  if (wide_) return PROFILE_E_WIDE_TEXT;
  if (!headDone_) {
    int32_t r = CheckByteOrderMark(true);
    if (r != PROFILE_OK) return r;
  }
  if (!line_.empty()) EndLine();
  for (ProfileSection& section : doc_.sections) JoinSplitValues(section);
  return PROFILE_OK;
}

void ProfileParser::Consume(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    if (pendingEnd_ != 0) {
      char c = *data;
      // CR LF and LF CR are one line end; anything else starts the next line.
      if ((pendingEnd_ == '\r' && c == '\n') || (pendingEnd_ == '\n' && c == '\r')) ++data;
      pendingEnd_ = 0;
      continue;
    }
    const char* stop = data;
    while (stop < end && !IsLineEnd(*stop)) ++stop;
    line_.append(data, stop);
    if (stop == end) return;
    pendingEnd_ = (*stop == '\0') ? 0 : *stop;
    data = stop + 1;
    EndLine();
  }
}

void ProfileParser::EndLine() {
  ++lineNumber_;
  ParseLine(line_);
  line_.clear();
}

void ProfileParser::ParseLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  line.remove_prefix(i);
  if (line.empty() || line[0] == ';') return;
  if (line[0] == '[') {
    ParseHeader(line);
  } else {
    ParseKeyLine(line);
  }
}

void ProfileParser::ParseHeader(std::string_view line) {
  size_t close = line.find(']');
  if (close == std::string_view::npos) return;  // the current section stays current
  std::string_view name = Trim(line.substr(1, close - 1));
  if (name.empty()) return;
  if (doc_.mergeDuplicates) {
    size_t existing = doc_.FindSection(name);
    if (existing != kNotFound) {
      current_ = existing;
      return;
    }
  }
  current_ = doc_.AppendSection(std::string(name), lineNumber_);
}

void ProfileParser::ParseKeyLine(std::string_view line) {
  const bool colons = (doc_.options & PROFILE_OPT_COLON_SPACED) != 0;
  size_t sep = colons ? line.find_first_of("=:") : line.find('=');
  if (sep == std::string_view::npos) return;
  size_t sepLength = (line[sep] == ':' && sep + 1 < line.size() && line[sep + 1] == '=') ? 2 : 1;
  std::string_view name = Trim(line.substr(0, sep));
  if (name.empty()) return;
  std::string_view value = Trim(line.substr(sep + sepLength));
  if (value.empty() && !(doc_.options & PROFILE_OPT_EMPTY_VALUES_BOM)) return;

  char quote = 0;
  if (value.size() >= 2) {
    char first = value.front();
    if (first == value.back() &&
        ((first == '"' && (doc_.options & PROFILE_OPT_DQUOTES_SAFE_SAVE)) ||
         (first == '\'' && (doc_.options & PROFILE_OPT_APOSTROPHES)))) {
      quote = first;
      value = value.substr(1, value.size() - 2);
    }
  }

  if (current_ == kNotFound) {
    if (!colons) return;
    static const char kNullSection[] = "(null)";
    current_ = doc_.mergeDuplicates ? doc_.FindSection(kNullSection) : kNotFound;
    if (current_ == kNotFound) current_ = doc_.AppendSection(kNullSection, lineNumber_);
  }
  ProfileKey key;
  key.name.assign(name);
  key.value.assign(value);
  key.quote = quote;
  key.line = lineNumber_;
  // With mergeDuplicates a repeated key keeps its first position and the value read last.
  if (doc_.mergeDuplicates) {
    doc_.MergeOrAppendKey(current_, std::move(key));
  } else {
    doc_.AppendKey(current_, std::move(key));
  }
}

// A run "<base> Line0001", "<base> Line0002", ... becomes one key <base> whose value is
// the pieces in order and whose quote is the first piece's. The run starts at piece 1 and
// takes each directly following key of the same base with a piece number other than 1.
// With mergeDuplicates a joined key that meets another of its name is merged with it as a
// repeated key line is: one entry at the first position, holding what was read last.
void ProfileParser::JoinSplitValues(ProfileSection& section) {
  std::vector<ProfileKey>& keys = section.keys;
  bool any = false;
  for (const ProfileKey& k : keys) {
    std::string_view base;
    if (PieceNumber(k.name, &base) == 1) {
      any = true;
      break;
    }
  }
  if (!any) return;

  std::vector<ProfileKey> joined;
  joined.reserve(keys.size());
  std::unordered_map<std::string, size_t> positions;
  auto add = [&](ProfileKey key) {
    if (doc_.mergeDuplicates) {
      auto found = positions.emplace(doc_.Normalise(key.name), joined.size());
      if (!found.second) {
        ProfileKey& earlier = joined[found.first->second];
        if (key.line >= earlier.line) {
          earlier.value.swap(key.value);
          earlier.quote = key.quote;
          earlier.line = key.line;
        }
        return;
      }
    }
    joined.push_back(std::move(key));
  };
  for (size_t i = 0; i < keys.size();) {
    std::string_view base;
    if (PieceNumber(keys[i].name, &base) != 1) {
      add(keys[i]);
      ++i;
      continue;
    }
    ProfileKey run = keys[i];
    const std::string runBase = doc_.Normalise(base);
    run.name.assign(base);
    size_t j = i + 1;
    for (; j < keys.size(); ++j) {
      std::string_view pieceBase;
      uint32_t n = PieceNumber(keys[j].name, &pieceBase);
      if (n == 0 || n == 1 || doc_.Normalise(pieceBase) != runBase) break;
      run.value += keys[j].value;
      run.line = std::max(run.line, keys[j].line);
    }
    add(std::move(run));
    i = j;
  }
  ProfileSection rebuilt;
  rebuilt.name = section.name;
  rebuilt.headerLine = section.headerLine;
  rebuilt.keys = std::move(joined);
  doc_.RebuildKeyIndex(rebuilt);
  section = std::move(rebuilt);
}

}  // namespace profile
