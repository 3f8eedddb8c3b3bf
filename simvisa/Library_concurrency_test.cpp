// Many threads calling the library at once, while the description changes under them and
// resource managers are closed under their sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr int kThreads = 8;

// Two racks; every find must see one of them whole.
constexpr char kRackA[] =
    "resources:\n  GPIB0::1::INSTR:\n  GPIB0::2::INSTR:\n  GPIB0::3::INSTR:\n";
// The racks differ in size (3 against 4) and in their last name, which is how a mixture is
// recognised. Both hold GPIB0::1::INSTR, so the alias has a target whichever one is in force.
constexpr char kRackB[] =
    "resources:\n  GPIB0::1::INSTR:\n  USB0::1::2::S::INSTR:\n  PXI0::4::INSTR:\n"
    "  ASRL3::INSTR:\n";

TEST_F(LibraryTest, CallsFromManyThreadsWhileTheDescriptionChanges) {
  Describe(kRackA);
  Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'one','GPIB0::1::INSTR'\"\n");
  std::atomic<int> torn{0}, failures{0};
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    // Starts with rack B at i = 0 and ends with rack A at i = 199. Setting stop afterwards lets
    // the callers finish.
    for (int i = 0; i < 200; ++i) Describe(i % 2 ? kRackA : kRackB);
    stop = true;
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      ViSession rm = 0;
      if (viOpenDefaultRM(&rm) != kSuccess) {
        ++failures;
        return;
      }
      int rounds = 0;
      // At least 20 rounds are made even if the editor is done before this thread gets going.
      while (!stop || rounds < 20) {
        ++rounds;
        ViFindList list = 0;
        uint32_t count = 0;
        char desc[256];
        // The round is already counted, so a failing find cannot keep the loop running for ever.
        if (viFindRsrc(rm, "?*", &list, &count, desc) != kSuccess) {
          ++failures;
          continue;
        }
        // viFindRsrc itself delivers the first name; viFindNext adds the others until it stops
        // succeeding.
        std::vector<std::string> names{desc};
        while (viFindNext(list, desc) == kSuccess) names.push_back(desc);
        viClose(list);
        bool isA = count == 3 && names.size() == 3 && names[2] == "GPIB0::3::INSTR";
        bool isB = count == 4 && names.size() == 4 && names[3] == "ASRL3::INSTR";
        if (!isA && !isB) ++torn;

        ViSession vi = 0;
        if (viOpen(rm, "one", 0, 0, &vi) != kSuccess) {
          ++failures;
          continue;
        }
        char name[256];
        if (viGetAttribute(vi, kAttrRsrcName, name) != kSuccess ||
            std::string(name) != "GPIB0::1::INSTR") {
          ++failures;
        }
        // All threads open the same resource with different round numbers, so a time-out shared
        // between sessions could show up as a wrong value here.
        viSetAttribute(vi, kAttrTmoValue, rounds);
        uint32_t tmo = 0;
        if (viGetAttribute(vi, kAttrTmoValue, &tmo) != kSuccess || tmo != uint32_t(rounds)) {
          ++failures;
        }
        viClose(vi);
      }
      viClose(rm);
    });
  }
  // The editor is joined first because the callers loop until it sets stop.
  editor.join();
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(LibraryTest, SessionsSurviveTheirResourceManagerClosingUnderThem) {
  Describe(kRackA);
  testing::LoopbackListener listener(512);
  std::string socket = "TCPIP0::127.0.0.1::" + std::to_string(listener.port()) + "::SOCKET";
  for (int round = 0; round < 10; ++round) {
    ViSession rm = 0;
    ASSERT_EQ(viOpenDefaultRM(&rm), kSuccess);
    std::atomic<int> unexpected{0};
    std::vector<std::thread> users;
    for (int t = 0; t < kThreads; ++t) {
      users.emplace_back([&, t] {
        for (int i = 0; i < 5; ++i) {
          ViSession vi = 0;
          ViStatus s = viOpen(rm, t % 2 ? socket.c_str() : "GPIB0::2::INSTR", 0, 0, &vi);
          // Losing the race against the closer is a normal end for this thread; any other failure
          // counts as unexpected.
          if (s == kErrorInvObject) return;  // the manager is gone
          if (s != kSuccess) {
            ++unexpected;
            return;
          }
          uint16_t type = 0;
          s = viGetAttribute(vi, kAttrIntfType, &type);
          // The manager can close between any two calls, so the session may be gone here and again
          // at viClose.
          if (s != kSuccess && s != kErrorInvObject) ++unexpected;
          s = viClose(vi);
          if (s != kSuccess && s != kErrorInvObject) ++unexpected;
        }
      });
    }
    // Runs alongside the users, so the close can fall before, between or after their opens.
    std::thread closer([&] { viClose(rm); });
    closer.join();
    for (std::thread& t : users) t.join();
    EXPECT_EQ(unexpected.load(), 0) << "round " << round;
    // Takes the round's connections off the listener, at most 4 odd threads times 5 opens = 20, so
    // they do not pile up over the rounds.
    while (listener.AcceptPeerPort() != -1) {
    }
  }
}

}  // namespace
}  // namespace simvisa
