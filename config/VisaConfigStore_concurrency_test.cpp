// Stores share nothing: two threads, each with its own store and file, edit and save at
// the same time and each sees only its own serial settings.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/VisaConfigStore.h"
#include "foundation/testing/TempDir.h"

namespace {

// Runs on a worker thread, so a problem is counted in *failures instead of stopping the test; the
// counter is atomic because both threads raise it.
void EditAndSave(const std::string& path, uint32_t baseRate, std::atomic<int>* failures) {
  VisaConfigStore* store = nullptr;
  if (VisaConfigOpen(path.c_str(), &store, 1) != VISACFG_OK) {
    ++*failures;
    return;
  }
  for (uint32_t round = 0; round < 20; ++round) {
    std::vector<VisaConfigRsrcEntry> entries(600);
    for (uint32_t i = 0; i < entries.size(); ++i) {
      VisaConfigRsrcEntry& e = entries[i];
      std::memset(&e, 0, sizeof e);
      std::string name = "ASRL::h" + std::to_string(i) + "::1::INSTR";
      std::strcpy(e.name, name.c_str());
      // Thread, round and entry together give a unique rate: base 100000, round 2, entry 5 make
      // 102005. The two bases lie further apart than the largest offset, 19 * 1000 + 599, so a
      // value from the other store would show.
      e.serial.baudRate = baseRate + round * 1000 + i;
    }
    VisaConfigRsrcTable table{static_cast<uint32_t>(entries.size()), entries.data()};
    // The discard forces the refresh to read the saved file, so the table checked below comes from
    // disk and not from the document just set.
    if (VisaConfigSet(store, VISACFG_RSRC_TABLE, &table) != VISACFG_OK ||
        VisaConfigSave(store, 1) != VISACFG_OK || VisaConfigDiscard(store) != VISACFG_OK ||
        VisaConfigRefresh(store) != VISACFG_OK) {
      ++*failures;
      break;
    }
    VisaConfigRsrcTable back{};
    if (VisaConfigGet(store, VISACFG_RSRC_TABLE, &back) != VISACFG_OK || back.count != 600) {
      ++*failures;
      break;
    }
    for (uint32_t i = 0; i < back.count; ++i) {
      if (back.entries[i].serial.baudRate != baseRate + round * 1000 + i) ++*failures;
    }
  }
  VisaConfigClose(store, 0, 1);
}

TEST(VisaConfigStoreConcurrencyTest, TwoStoresInOneProcessStayApart) {
  zu::testing::TempDir dir;
  std::atomic<int> failures{0};
  // std::thread keeps its own copy of the path; failures must outlive both threads, which the
  // joins below ensure.
  std::thread a(EditAndSave, dir.File("a.ini"), 100000u, &failures);
  std::thread b(EditAndSave, dir.File("b.ini"), 500000u, &failures);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.ini", "b.ini"}));
}

}  // namespace
