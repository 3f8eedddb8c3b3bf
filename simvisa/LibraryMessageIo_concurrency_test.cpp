// Transfers from several threads: a read that waits on a silent peer holds up neither other
// sessions nor attribute calls on its own session, and many sessions query their simulated
// instruments at once without mixing their answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr int kPeerWaitMs = 5000;
// Long enough that a read held up behind another would time out visibly, short enough to
// bound the test if the library is wrong.
constexpr uint32_t kBlockedReadMs = 8000;

std::string SocketName(int port) {
  return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
}

TEST_F(LibraryTest, AWaitingReadHoldsUpNoOtherCall) {
  Describe("resources:\n  GPIB0::5::INSTR:\n    dialogues:\n      - {q: 'X?', r: 'x'}\n");
  testing::LoopbackListener listener;
  ViSession slow = 0, other = 0;
  ASSERT_EQ(viOpen(rm_, SocketName(listener.port()).c_str(), 0, 2000, &slow), kSuccess);
  int peer = listener.Accept(kPeerWaitMs);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 2000, &other), kSuccess);
  ASSERT_EQ(viSetAttribute(slow, kAttrTmoValue, kBlockedReadMs), kSuccess);
  ASSERT_EQ(viSetAttribute(slow, kAttrTermCharEn, 1), kSuccess);

  std::atomic<ViStatus> slowStatus{0};
  std::atomic<bool> reading{false};
  std::string slowAnswer;
  std::thread reader([&] {
    ViByte buffer[64];
    uint32_t got = 0;
    reading = true;
    slowStatus = viRead(slow, buffer, sizeof buffer, &got);
    slowAnswer.assign(reinterpret_cast<char*>(buffer), got);
  });
  while (!reading) std::this_thread::yield();
  // While the reader waits: another session's query, and attributes of the waiting one.
  for (int i = 0; i < 20; ++i) {
    uint32_t n = 0;
    ASSERT_EQ(viWrite(other, reinterpret_cast<const ViByte*>("X?\n"), 3, &n), kSuccess);
    ViByte buffer[8];
    ASSERT_EQ(viRead(other, buffer, sizeof buffer, &n), kSuccess);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "x\n");
  }
  ViUInt32 timeout = 0;
  EXPECT_EQ(viGetAttribute(slow, kAttrTmoValue, &timeout), kSuccess);
  EXPECT_EQ(viSetAttribute(slow, kAttrTcpipNodelay, 1), kSuccess);
  // Only now does the peer answer; a reader held up behind the calls above would have
  // timed out instead.
  ASSERT_TRUE(testing::SendAll(peer, "late\n"));
  reader.join();
  EXPECT_EQ(slowStatus.load(), kSuccessTermChar);
  EXPECT_EQ(slowAnswer, "late\n");
  ::close(peer);
}

TEST_F(LibraryTest, ClosingASessionEndsTheReadThatWaitsOnIt) {
  testing::LoopbackListener listener;
  for (bool closeTheManager : {false, true}) {
    SCOPED_TRACE(closeTheManager ? "resource manager closed" : "session closed");
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(viOpenDefaultRM(&rm), kSuccess);
    ASSERT_EQ(viOpen(rm, SocketName(listener.port()).c_str(), 0, 2000, &vi), kSuccess);
    int peer = listener.Accept(kPeerWaitMs);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, kTimeoutInfinite), kSuccess);
    std::atomic<bool> reading{false};
    auto read = std::async(std::launch::async, [&] {
      ViByte buffer[16];
      uint32_t got = 0;
      reading = true;
      return viRead(vi, buffer, sizeof buffer, &got);
    });
    // Closing before the read starts must end it as well; either order is a valid test.
    while (!reading) std::this_thread::yield();
    ASSERT_EQ(viClose(closeTheManager ? rm : vi), kSuccess);
    bool ended = read.wait_for(std::chrono::milliseconds(kPeerWaitMs)) == std::future_status::ready;
    if (!ended) ::shutdown(peer, SHUT_RDWR);  // the test must not hang on the fault
    EXPECT_TRUE(ended) << "a closed session's read went on waiting";
    ViStatus status = read.get();
    EXPECT_TRUE(status == kErrorAbort || status == kErrorInvObject) << std::hex << status;
    if (!closeTheManager) viClose(rm);
    ::close(peer);
  }
}

TEST_F(LibraryTest, ManySessionsQueryAtOnceAndGetTheirOwnAnswers) {
  std::string yaml = "resources:\n";
  constexpr int kSessions = 8;
  for (int i = 1; i <= kSessions; ++i) {
    yaml += "  GPIB0::" + std::to_string(i) + "::INSTR:\n    dialogues:\n      - {q: 'N?', r: '" +
            std::to_string(i) + "'}\n";
  }
  Describe(yaml);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 1; i <= kSessions; ++i) {
    threads.emplace_back([&, i] {
      ViSession vi = 0;
      std::string name = "GPIB0::" + std::to_string(i) + "::INSTR";
      if (viOpen(rm_, name.c_str(), 0, 2000, &vi) != kSuccess) {
        ++wrong;
        return;
      }
      for (int q = 0; q < 200; ++q) {
        uint32_t n = 0;
        ViByte buffer[16];
        if (viWrite(vi, reinterpret_cast<const ViByte*>("N?\n"), 3, &n) != kSuccess ||
            viRead(vi, buffer, sizeof buffer, &n) != kSuccess ||
            std::string(reinterpret_cast<char*>(buffer), n) != std::to_string(i) + "\n") {
          ++wrong;
        }
      }
      viClose(vi);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace simvisa
