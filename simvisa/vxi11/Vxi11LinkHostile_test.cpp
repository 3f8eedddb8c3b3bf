// The VXI-11 client against peers that break the protocol: every fault ends in an error
// status within the call's bound, and nothing is written past the caller's buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/testing/OpenDescriptors.h"
#include "simvisa/TestSupport.h"
#include "simvisa/vxi11/ScriptedRpcServerFixture.h"
#include "simvisa/vxi11/Vxi11Link.h"
#include "simvisa/vxi11/Vxi11Protocol.h"
#include "simvisa/vxi11/Vxi11Status.h"

namespace simvisa::vxi11 {
namespace {

using testing::AcceptedReply;
using testing::Record;
using testing::RpcAction;
using testing::RpcCall;
using testing::ScriptedRpcServer;

// Read and Write add kRpcMarginMs to this, so a silent instrument costs about 1200 ms per call;
// Open adds nothing and gives up after 200 ms.
constexpr int64_t kShortMs = 200;

// Each word becomes four bytes: Words({0, 7, 0, 1024}) is a create_link result with no error, link
// id 7, abort port 0 and maxRecvSize 1024.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  XdrWriter out;
  for (uint32_t w : words) out.PutUint32(w);
  return out.Release();
}

// A portmapper that sends every GETPORT to corePort.
RpcAction Portmapper(const RpcCall& call, uint16_t corePort) {
  return {AcceptedReply(call.xid, Words({corePort}))};
}

// A core channel that links and unlinks properly and answers device_read with `read`.
class HostileInstrument {
 public:
  // The read script runs on the core server's thread, not on the test's.
  explicit HostileInstrument(std::function<RpcAction(const RpcCall&)> read)
      : core_([read](const RpcCall& call) -> RpcAction {
          switch (call.procedure) {
            case kProcCreateLink: return {AcceptedReply(call.xid, Words({0, 7, 0, 1024}))};
            case kProcDestroyLink: return {AcceptedReply(call.xid, Words({0}))};
            case kProcDeviceRead: return read(call);
            // Accept status 3 says that the procedure is unavailable, so a test that strays to
            // another operation gets an error instead of a wait.
            default: return {AcceptedReply(call.xid, {}, 3)};
          }
        }),
        portmapper_([this](const RpcCall& call) { return Portmapper(call, core_.port()); }) {}

  LinkAddress address() const {
    LinkAddress a;
    a.host = "127.0.0.1";
    a.portmapperPort = portmapper_.port();
    return a;
  }

 private:
  // The order matters: the portmapper's script asks core_ for its port, so core_ is built first
  // and destroyed last.
  ScriptedRpcServer core_;
  ScriptedRpcServer portmapper_;
};

// One reply script and what two reads in a row must give. The script gets the call, so it can echo
// the transaction id and have its reply taken as the answer.
struct ReadCase {
  const char* name;
  std::function<RpcAction(const RpcCall&)> reply;
  ViStatus expected;
  // When true, the second read must give kErrorConnLost; when false, it reaches the instrument
  // again and must fail as the first did.
  bool breaksStream = true;  // a reply that leaves the stream out of step
};

// PutString writes the length, the bytes and their padding, so "ok" gives 16 bytes in all: error,
// reason, length 2 and four bytes of data.
std::vector<uint8_t> ReadResults(int32_t error, uint32_t reason, const std::string& data) {
  XdrWriter out;
  out.PutInt32(error);
  out.PutUint32(reason);
  out.PutString(data);
  return out.Release();
}

// Each read asks for 16 bytes, so Read allows 12 + 16 + 3 = 31 bytes of results. The reply with 40
// bytes of data encodes to 52 and exceeds that, while the cases with breaksStream false that carry
// results stay below it and are judged by Read's own decoding.
TEST(Vxi11LinkHostile, EveryBrokenReplyToAReadIsAnErrorAndTheBufferIsNotOverrun) {
  const std::vector<ReadCase> cases = {
      {"garbage record", [](const RpcCall&) { return RpcAction{Record({1, 2, 3})}; }, kErrorIo},
      {"a call instead of a reply",
       [](const RpcCall& c) { return RpcAction{Record(Words({c.xid, 0, 2, 1, 1, 1, 0, 0, 0, 0}))}; }, kErrorIo},
      {"more data than requested, inside the record limit",
       [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, ReadResults(0, kReasonEnd, std::string(40, 'x')))}; },
       kErrorIo},
      {"a record far larger than any reply",
       [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, ReadResults(0, kReasonEnd, std::string(5000, 'x')))}; },
       kErrorIo},
      {"a record mark claiming 2 GiB", [](const RpcCall&) { return RpcAction{std::string("\xFF\xFF\xFF\xF0", 4)}; },
       kErrorIo},
      {"an opaque length past the record's end",
       [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, Words({0, kReasonEnd, 8, 0x41414141}))}; },
       kErrorIo, false},
      {"results cut short", [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, Words({0}))}; }, kErrorIo, false},
      {"trailing bytes after the results",
       [](const RpcCall& c) {
         std::vector<uint8_t> results = ReadResults(0, kReasonEnd, "ok");
         // "ok" encodes to 16 bytes and these make it 20, still under the limit of 31, so it is
         // Read's check for leftover bytes that must refuse the reply.
         results.insert(results.end(), 4, 0);
         return RpcAction{AcceptedReply(c.xid, results)};
       },
       kErrorIo, false},
      {"nothing and no reason", [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, ReadResults(0, 0, ""))}; },
       kErrorIo, false},
      {"a denied reply", [](const RpcCall& c) { return RpcAction{Record(Words({c.xid, 1, 1, 0, 2, 2}))}; }, kErrorIo, false},
      {"procedure unavailable", [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, {}, 3)}; }, kErrorNsupOper, false},
      {"replies to other calls without end",
       [](const RpcCall& c) {
         std::string many;
         // The ids run from xid + 1 to xid + 20, so none answers this call. The client may skip
         // stale replies, but it has to give up on a stream of them.
         for (uint32_t i = 1; i <= 20; ++i) many += AcceptedReply(c.xid + i, ReadResults(0, kReasonEnd, "x"));
         return RpcAction{many};
       },
       kErrorIo},
      {"silence", [](const RpcCall&) { return RpcAction{}; }, kErrorTimeout, false},
      {"half a reply, then silence",
       [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, ReadResults(0, kReasonEnd, "abcd")).substr(0, 20)}; },
       kErrorTimeout},
      {"half a reply, then the connection closes",
       [](const RpcCall& c) {
         // The whole reply is 44 bytes: a 4-byte mark, 24 of RPC header and 16 of results. Cutting
         // at 20 leaves the client inside the header; here the close ends the wait, in the case
         // above only the deadline does.
         return RpcAction{AcceptedReply(c.xid, ReadResults(0, kReasonEnd, "abcd")).substr(0, 20), true};
       },
       kErrorConnLost},
      {"the instrument's own time-out", [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, ReadResults(15, 0, ""))}; },
       kErrorTimeout, false},
  };
  constexpr size_t kCapacity = 16;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instrument for each case, as a broken stream cannot be used again.
    HostileInstrument instrument(c.reply);
    // Declared after the instrument, so it is destroyed first and its destroy_link still finds the
    // server running.
    std::unique_ptr<Vxi11Link> link;
    ASSERT_EQ(Vxi11Link::Open(instrument.address(), 2000, &link), kSuccess);
    // The buffer is exactly kCapacity bytes on the heap (AddressSanitizer sees a byte past
    // it), followed by a guard the read must leave alone.
    std::vector<uint8_t> buffer(kCapacity + 8, 0xAA);
    // Shared by both reads; Read clears it on entry.
    ReadResult result;
    EXPECT_EQ(link->Read(buffer.data(), kCapacity, false, 0, kShortMs, &result), c.expected);
    // The faulty replies are refused before anything is copied, and the instrument's own time-out
    // comes with an empty string, so no case may count a byte.
    EXPECT_EQ(result.count, 0u);
    for (size_t i = kCapacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i;
    // A stream out of step or gone: the link says so instead of reading on. A well-formed
    // reply that breaks the rules leaves the stream in step, and the next call is made.
    EXPECT_EQ(link->Read(buffer.data(), kCapacity, false, 0, kShortMs, &result),
              c.breaksStream ? kErrorConnLost : c.expected);
  }
}

TEST(Vxi11LinkHostile, APortmapperThatFailsGivesAnErrorStatus) {
  struct Case {
    const char* name;
    std::function<RpcAction(const RpcCall&)> reply;
    ViStatus expected;
  };
  // Port 0 is a proper answer meaning "not registered" and differs from 70000, which does not fit
  // a 16-bit port and counts as a malformed reply.
  const std::vector<Case> cases = {
      {"does not know the core program", [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, Words({0}))}; },
       kErrorRsrcNotFound},
      {"a port beyond 65535", [](const RpcCall& c) { return RpcAction{AcceptedReply(c.xid, Words({70000}))}; }, kErrorIo},
      {"garbage", [](const RpcCall&) { return RpcAction{Record({9, 9})}; }, kErrorIo},
      {"closes at once", [](const RpcCall&) { return RpcAction{"", true}; }, kErrorConnLost},
      {"never answers", [](const RpcCall&) { return RpcAction{}; }, kErrorTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRpcServer portmapper(c.reply);
    LinkAddress address;
    address.host = "127.0.0.1";
    address.portmapperPort = portmapper.port();
    std::unique_ptr<Vxi11Link> link;
    EXPECT_EQ(Vxi11Link::Open(address, kShortMs, &link), c.expected);
    // Open fills in the link only as its last step, so a failure must leave the pointer null.
    EXPECT_EQ(link, nullptr);
  }
}

TEST(Vxi11LinkHostile, APortmapperThatAcceptsAndNeverReadsTimesOut) {
  // Connections wait in the listener's backlog: connected, never answered.
  simvisa::testing::LoopbackListener silent;
  LinkAddress address;
  address.host = "127.0.0.1";
  address.portmapperPort = static_cast<uint16_t>(silent.port());
  // Taken after the listener exists, so that its descriptor is in both sets and only what Open
  // leaves behind can differ.
  const std::set<int> before = zu::testing::OpenDescriptors();
  std::unique_ptr<Vxi11Link> link;
  EXPECT_EQ(Vxi11Link::Open(address, kShortMs, &link), kErrorTimeout);
  EXPECT_EQ(zu::testing::OpenDescriptors(), before) << "a failed open left a descriptor open";
}

TEST(Vxi11LinkHostile, NothingListeningIsResourceNotFound) {
  LinkAddress address;
  address.host = "127.0.0.1";
  // A refused connection is told apart from a silent one: it means there is no such resource, and
  // it does not use up the time-out.
  address.portmapperPort = static_cast<uint16_t>(simvisa::testing::UnusedLoopbackPort());
  std::unique_ptr<Vxi11Link> link;
  EXPECT_EQ(Vxi11Link::Open(address, kShortMs, &link), kErrorRsrcNotFound);
}

TEST(Vxi11LinkHostile, CreateLinkFaultsAreErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> results;
    ViStatus expected;
  };
  // The first four set a device error, which decides the status whatever the other words hold. The
  // last two report no error and fail on their content: a zero maxRecvSize, and two words where
  // four are due.
  const std::vector<Case> cases = {
      {"device not accessible", Words({3, 0, 0, 0}), kErrorRsrcNotFound},
      {"device locked", Words({11, 0, 0, 0}), kErrorRsrcLocked},
      {"out of resources", Words({9, 0, 0, 0}), kErrorAlloc},
      {"an unknown error code", Words({99, 0, 0, 0}), kErrorIo},
      {"maxRecvSize 0", Words({0, 1, 0, 0}), kErrorIo},
      {"results cut short", Words({0, 1}), kErrorIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every call gets the same results. That is enough because create_link is the only core call
    // here: no link comes to exist, so no destroy_link follows.
    ScriptedRpcServer core([&c](const RpcCall& call) { return RpcAction{AcceptedReply(call.xid, c.results)}; });
    ScriptedRpcServer portmapper([&core](const RpcCall& call) { return Portmapper(call, core.port()); });
    LinkAddress address;
    address.host = "127.0.0.1";
    address.portmapperPort = portmapper.port();
    std::unique_ptr<Vxi11Link> link;
    EXPECT_EQ(Vxi11Link::Open(address, 2000, &link), c.expected);
  }
}

TEST(Vxi11LinkHostile, AWriteTheInstrumentDoesNotTakeEndsInsteadOfLooping) {
  struct Case {
    const char* name;
    std::vector<uint8_t> results;
    ViStatus expected;
    size_t written;
  };
  // The text is 6 bytes, so a count of 9999 is impossible and must not reach written. Error 15
  // with a count of 3 must give both the time-out and the 3 bytes.
  const std::vector<Case> cases = {
      {"takes nothing, says nothing", Words({0, 0}), kErrorIo, 0},
      {"claims more than was sent", Words({0, 9999}), kErrorIo, 0},
      {"takes part, then times out", Words({15, 3}), kErrorTimeout, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRpcServer core([&c](const RpcCall& call) -> RpcAction {
      if (call.procedure == kProcCreateLink) return {AcceptedReply(call.xid, Words({0, 7, 0, 1024}))};
      if (call.procedure == kProcDestroyLink) return {AcceptedReply(call.xid, Words({0}))};
      // What is left is device_write, the call under test; linking and unlinking above work
      // normally.
      return {AcceptedReply(call.xid, c.results)};
    });
    ScriptedRpcServer portmapper([&core](const RpcCall& call) { return Portmapper(call, core.port()); });
    LinkAddress address;
    address.host = "127.0.0.1";
    address.portmapperPort = portmapper.port();
    std::unique_ptr<Vxi11Link> link;
    ASSERT_EQ(Vxi11Link::Open(address, 2000, &link), kSuccess);
    const std::string text = "*IDN?\n";
    // Starts at a value no case expects, so a Write that failed to set it would show.
    size_t written = 99;
    EXPECT_EQ(link->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, kShortMs, &written), c.expected);
    EXPECT_EQ(written, c.written);
  }
}

TEST(Vxi11LinkHostile, ACancelEndsAWaitingReadAtOnceAndTheLinkIsStillDestroyed) {
  // Fulfilled on the server's thread once the request has arrived, which lets the test cancel a
  // read that is really waiting.
  std::promise<void> readArrived;
  // Atomic because the server's thread sets it and the test's thread reads it.
  std::atomic<bool> destroyed{false};
  ScriptedRpcServer core([&](const RpcCall& call) -> RpcAction {
    switch (call.procedure) {
      case kProcCreateLink: return {AcceptedReply(call.xid, Words({0, 7, 0, 1024}))};
      case kProcDeviceRead:
        // set_value may be called only once, so this test must send a single device_read.
        readArrived.set_value();
        // An empty action sends nothing and keeps the connection open. The request went out whole
        // and no reply has begun, so the cancel falls between records and the channel stays usable
        // for destroy_link.
        return {};  // never answered
      case kProcDestroyLink:
        destroyed = true;
        return {AcceptedReply(call.xid, Words({0}))};
      default: return {AcceptedReply(call.xid, {}, 3)};
    }
  });
  ScriptedRpcServer portmapper([&core](const RpcCall& call) { return Portmapper(call, core.port()); });
  LinkAddress address;
  address.host = "127.0.0.1";
  address.portmapperPort = portmapper.port();
  std::unique_ptr<Vxi11Link> link;
  ASSERT_EQ(Vxi11Link::Open(address, 2000, &link), kSuccess);
  uint8_t buffer[16];
  ReadResult result;
  ViStatus status = kSuccess;
  // A read that would wait for a minute, cancelled once the instrument has its request.
  std::thread reader([&] { status = link->Read(buffer, sizeof buffer, false, 0, 60000, &result); });
  // Without this wait the cancel could come before the read had sent its request, and the test
  // would not cover a call cut off while waiting.
  readArrived.get_future().wait();
  link->Cancel();
  reader.join();
  // status is a plain variable written by the reader thread; the join above makes it safe to read
  // here.
  EXPECT_EQ(status, kErrorAbort);
  size_t written = 0;
  // The long time-out makes a call that did wait stand out.
  EXPECT_EQ(link->Write(buffer, 1, true, 60000, &written), kErrorAbort) << "a later call ends at once too";
  // Runs the destructor, which resumes the channel and waits up to 500 ms for the answer. The
  // server sets destroyed before it replies, so the flag can be checked right after.
  link.reset();
  EXPECT_TRUE(destroyed) << "destroy_link was not sent after the cancel";
}

TEST(Vxi11Status, DeviceErrorsMapToTheirVisaStatus) {
  // Pairs of a device error and the status it must give. The -1 checks that a negative code ends
  // as kErrorIo as well.
  const std::vector<std::pair<int32_t, ViStatus>> table = {
      {0, kSuccess},          {1, kErrorIo},           {3, kErrorRsrcNotFound}, {4, kErrorConnLost},
      {5, kErrorIo},          {6, kErrorIo},           {8, kErrorNsupOper},     {9, kErrorAlloc},
      {11, kErrorRsrcLocked}, {12, kErrorSesnNotLocked}, {15, kErrorTimeout},   {17, kErrorIo},
      {21, kErrorRsrcNotFound}, {23, kErrorAbort},     {29, kErrorIo},          {-1, kErrorIo},
  };
  // EXPECT rather than ASSERT, so one run reports every wrong entry.
  for (const auto& [error, status] : table) EXPECT_EQ(StatusOfDeviceError(error), status) << "error " << error;
}

}  // namespace
}  // namespace simvisa::vxi11
