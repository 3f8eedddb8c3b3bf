/*
 * Turns the last word of a resource name into a bit through one process-wide map behind a mutex.
 * The fill has to come first, since a lookup in the empty table gives 0.
 */
#include "expert/objmodel/RsrcClassTable.h"

#include <cwchar>
#include <map>
#include <mutex>

namespace zu::objmodel {
namespace {

// Ordered by wcscmp, so the lookup is case-sensitive.
struct WcsLess {
  bool operator()(const wchar_t* a, const wchar_t* b) const { return std::wcscmp(a, b) < 0; }
};

std::mutex tableMutex;
// The keys are bare pointers, which stay valid because they point to string literals.
std::map<const wchar_t*, uint32_t, WcsLess> table;  // guarded by tableMutex

}  // namespace

void FillRsrcClassTable() {
  std::lock_guard<std::mutex> lock(tableMutex);
  if (!table.empty()) return;
  static const struct {
    const wchar_t* word;
    uint32_t bit;
  } kRows[] = {{L"INSTR", 1},    {L"BACKPLANE", 2}, {L"MEMACC", 4}, {L"INTFC", 8},
               {L"SERVANT", 16}, {L"SOCKET", 32},   {L"RAW", 64}};
  // Built aside and swapped in: if an insertion throws, the table stays empty and a later call can
  // still fill it.
  std::map<const wchar_t*, uint32_t, WcsLess> filled;
  for (const auto& row : kRows) filled.emplace(row.word, row.bit);
  table.swap(filled);
}

uint32_t RsrcClassTableSize() {
  std::lock_guard<std::mutex> lock(tableMutex);
  return static_cast<uint32_t>(table.size());
}

uint32_t GetRsrcClassBit(const wchar_t* name) {
  if (name == nullptr || std::wcsncmp(name, L"visa://", 7) == 0) return 0;
  const wchar_t* colon = std::wcsrchr(name, L':');
  if (colon == nullptr) return 0;
  std::lock_guard<std::mutex> lock(tableMutex);
  const auto found = table.find(colon + 1);
  return found == table.end() ? 0 : found->second;
}

}  // namespace zu::objmodel
