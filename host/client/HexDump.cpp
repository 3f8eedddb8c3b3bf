#include "host/client/HexDump.h"

#include <cstdio>
#include <sstream>

namespace visasys {

namespace {
constexpr size_t kPerLine = 16;
}  // namespace

void HexDump::Feed(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    line_ += data[i];
    if (line_.size() == kPerLine) PrintLine();
  }
}

void HexDump::Finish() {
  if (!line_.empty()) PrintLine();
}

void HexDump::PrintLine() {
  char text[16];
  snprintf(text, sizeof text, "%08llx ", static_cast<unsigned long long>(offset_));
  std::string row = text;
  for (size_t i = 0; i < kPerLine; ++i) {
    if (i == kPerLine / 2) row += ' ';
    if (i < line_.size()) {
      snprintf(text, sizeof text, " %02x", static_cast<unsigned char>(line_[i]));
      row += text;
    } else {
      row += "   ";
    }
  }
  row += "  |";
  for (char c : line_) row += (c >= 0x20 && c < 0x7F) ? c : '.';
  row += "|\n";
  out_ << row;
  offset_ += line_.size();
  line_.clear();
}

std::string HexDumpText(const std::string& bytes) {
  std::ostringstream out;
  HexDump dump(out);
  dump.Feed(bytes.data(), bytes.size());
  dump.Finish();
  return out.str();
}

}  // namespace visasys
