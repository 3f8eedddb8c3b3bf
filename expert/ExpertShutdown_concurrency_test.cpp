// The host drops its last reference to an expert while the cache thread is delivering a
// notice to a sink that calls back into that expert: it asks for another interface, withdraws
// itself, adds and drops references. Whichever thread's release comes last, the expert stops
// its notices before any part of it is destroyed, is deleted exactly once, and lets go of the
// sink. A broken shutdown aborts ("pure virtual method called"), crashes or leaks here; the
// sanitizer builds watch for use after free and races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "expert/testing/HostObjects.h"
#include "expert/testing/HostSession.h"
#include "zuvisa/zuvisa.h"
#include "foundation/testing/OneShotSignal.h"

namespace {

using zu::testing::CacheContent;
using zu::testing::Notice;
using zu::testing::RecordingChangeSink;

constexpr int kRounds = 12;
// Far more than any of the waits below needs; reaching it means the expert hangs.
constexpr auto kPatience = std::chrono::seconds(60);
// Reference pairs a sink makes while it waits for the host's release to begin.
constexpr long kSpinLimit = 50'000'000;

// Which release is the last one.
enum class Ending {
  kHostDuringNotice,   // the host's, while the sink is inside a notice
  kSinkOnCacheThread,  // the sink's, inside the notice, after the host has dropped its own
  kUnordered,          // whichever comes last; the cache file keeps changing meanwhile
};

const char* NameOf(Ending ending) {
  switch (ending) {
    case Ending::kHostDuringNotice: return "host's release last, during a notice";
    case Ending::kSinkOnCacheThread: return "sink's release last, on the cache thread";
    case Ending::kUnordered: return "unordered";
  }
  return "?";
}

using Signal = zu::testing::OneShotSignal;

// What the sink does from inside a notice with the expert it was handed: asks for the
// plug-and-play interface (a reference more), withdraws itself through it when `withdraw` is
// set, drops it.
void CallBack(IvqSysExpert2* expert, bool withdraw) {
  void* plugPlay = nullptr;
  ASSERT_EQ(expert->QueryInterface(IID_IvqSysExpertPlugPlay, &plugPlay), S_OK);
  if (withdraw) {
    EXPECT_EQ(static_cast<IvqSysExpertPlugPlay*>(plugPlay)->SetChangeSink(nullptr), S_OK);
  }
  static_cast<IvqSysExpertPlugPlay*>(plugPlay)->Release();
}

// Adds and drops references until AddRef reports that the host's reference is gone (the
// count went 0 -> 1: the host's release has begun and waits for this notice, or, when the
// host's release fell between such a pair, this sink's release was the last). False when
// that never happened.
bool SpinUntilHostReleased(IvqSysExpert2* expert) {
  for (long spin = 0; spin < kSpinLimit; ++spin) {
    const uint32_t count = expert->AddRef();
    expert->Release();
    if (count == 1) return true;
  }
  return false;
}

void RunRound(zu::testing::HostSession& session, Ending ending, int round) {
  SCOPED_TRACE(std::string(NameOf(ending)) + ", round " + std::to_string(round));
  IvqSysExpert2* expert = nullptr;
  ASSERT_EQ(createSysApiExpert(&expert), S_OK);
  ASSERT_EQ(expert->Initialize(), S_OK);
  void* plugPlay = nullptr;
  ASSERT_EQ(expert->QueryInterface(IID_IvqSysExpertPlugPlay, &plugPlay), S_OK);

  // Without withdrawal only the expert's destruction can give the sink back its reference.
  const bool withdraw = round % 2 == 0;
  Signal noticeBegun, hostReleased, sinkDone;
  std::atomic<bool> first{true};
  std::atomic<bool> sawHostRelease{false};
  RecordingChangeSink sink;
  sink.OnNotice([&](IvqSysExpert2* given, const Notice&) {
    if (!first.exchange(false)) {
      // Later notices: more calls back while the host may be releasing.
      given->AddRef();
      given->Release();
      return;
    }
    switch (ending) {
      case Ending::kHostDuringNotice:
        noticeBegun.Raise();
        sawHostRelease = SpinUntilHostReleased(given);
        // The count is 0 and the host's release waits: these must neither resurrect the
        // expert nor delete it a second time.
        CallBack(given, withdraw);
        given->AddRef();
        given->Release();
        break;
      case Ending::kSinkOnCacheThread:
        given->AddRef();  // the sink's own reference, dropped last
        noticeBegun.Raise();
        sawHostRelease = hostReleased.WaitFor(kPatience);
        CallBack(given, withdraw);
        given->Release();  // the last reference: the expert goes on its own cache thread
        break;
      case Ending::kUnordered:
        noticeBegun.Raise();
        for (int i = 0; i < 200; ++i) {
          void* again = nullptr;
          if (given->QueryInterface(IID_IvqSysExpertImportExport, &again) == S_OK) {
            static_cast<IUnknown*>(again)->Release();
          }
          given->AddRef();
          given->Release();
        }
        CallBack(given, withdraw);
        break;
    }
    sinkDone.Raise();
  });
  ASSERT_EQ(static_cast<IvqSysExpertPlugPlay*>(plugPlay)->SetChangeSink(&sink), S_OK);
  EXPECT_EQ(sink.References(), 2);

  // The cache file's maintainer adds an instrument: the cache thread tells the sink.
  CacheContent cache = zu::testing::SessionCache();
  cache.interfaces["GPIB1"] = {"GPIB1::" + std::to_string(round + 1) + "::INSTR"};
  zu::testing::WriteCacheFile(session.cachePath, cache);
  std::thread rewriter;
  if (ending == Ending::kUnordered) {
    rewriter = std::thread([&] {
      for (int i = 0; i < 5; ++i) {
        cache.identifications["GPIB0::5::INSTR"].firmwareRev = std::to_string(i);
        zu::testing::WriteCacheFile(session.cachePath, cache);
      }
    });
  }

  ASSERT_TRUE(noticeBegun.WaitFor(kPatience)) << "no notice reached the sink";
  static_cast<IvqSysExpertPlugPlay*>(plugPlay)->Release();
  const uint32_t left = expert->Release();  // the host's last reference
  hostReleased.Raise();
  if (ending == Ending::kSinkOnCacheThread) {
    EXPECT_EQ(left, 1u) << "the sink holds one";
  }
  if (rewriter.joinable()) rewriter.join();
  ASSERT_TRUE(sinkDone.WaitFor(kPatience)) << "the notice never ended";
  if (ending != Ending::kUnordered) {
    EXPECT_TRUE(sawHostRelease);
  }

  // An expert whose last reference went on its own cache thread is deleted by the next thread
  // that can wait for that thread: here the creation of the next expert.
  IvqSysExpert2* next = nullptr;
  ASSERT_EQ(createSysApiExpert(&next), S_OK);
  EXPECT_EQ(next->Release(), 0u);
  // Deleted, and the sink with it: only the test's own reference is left.
  EXPECT_EQ(sink.References(), 1);
}

TEST(ExpertShutdownConcurrency, LastReleaseDuringANoticeThatCallsBack) {
  zu::testing::HostSession session;
  for (Ending ending : {Ending::kHostDuringNotice, Ending::kSinkOnCacheThread, Ending::kUnordered}) {
    for (int round = 0; round < kRounds; ++round) {
      RunRound(session, ending, round);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
