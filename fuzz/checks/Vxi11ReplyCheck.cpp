// The VXI-11 client's ONC RPC channel against any bytes a server may send back: the input is
// the whole stream the server writes (record marks included) before it closes. Properties:
// the call ends (the stream's end comes at the latest), with a status of its documented set;
// results on success are within the limit asked for; a channel that a reply broke refuses
// the next call instead of reading on.
#include <unistd.h>

#include <set>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "simvisa/VisaConstants.h"
#include "simvisa/vxi11/RpcChannel.h"

namespace zufuzz {

namespace {
// The first transaction id of the channel: seeds that answer it reach the reply's body.
constexpr uint32_t kFirstXid = 0x01020304;
constexpr size_t kMaxResults = 64;
}  // namespace

void CheckVxi11Reply(const uint8_t* data, size_t size) {
  // The reply is in the socket before the call, and its end after it: nothing can wait.
  int farEnd = -1;
  const int nearEnd = ServedStream(data, size, &farEnd);
  if (nearEnd < 0) return;
  simvisa::vxi11::RpcChannel channel(nearEnd, 0x0607AF, 1, kFirstXid);
  using simvisa::vxi11::DeadlineAfter;
  std::vector<uint8_t> results;
  const ViStatus status = channel.Call(12, {0, 0, 0, 7}, kMaxResults, DeadlineAfter(-1), &results);
  const std::set<ViStatus> documented = {simvisa::kSuccess, simvisa::kErrorIo, simvisa::kErrorConnLost,
                                         simvisa::kErrorNsupOper, simvisa::kErrorSystemError};
  FUZZ_CHECK(documented.count(status) == 1, "undocumented status " + std::to_string(status));
  if (status == simvisa::kSuccess) FUZZ_CHECK(results.size() <= kMaxResults, "results beyond the limit");
  if (channel.broken()) {
    const ViStatus next = channel.Call(12, {}, kMaxResults, DeadlineAfter(-1), &results);
    FUZZ_CHECK(next == simvisa::kErrorConnLost, "a broken channel made another call");
  }
  ::close(farEnd);
}

}  // namespace zufuzz
