// The HiSLIP client (HislipBackend) against any bytes a server may send back. The input:
// one byte of read settings (term char enabled, the read count), two bytes giving the length
// of what the asynchronous channel carries, those bytes, and then what the synchronous channel
// carries, each stream ended by the server's close. Properties: every call ends (the streams'
// ends come at the latest) with a status of its documented set; a read stores no more than
// its count and reports exactly what it stored; a session whose stream lost its place refuses
// the next read instead of reading on.
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "simvisa/HislipBackend.h"
#include "simvisa/VisaConstants.h"

namespace zufuzz {

namespace {

const std::set<ViStatus> kReadStatuses = {simvisa::kSuccess,      simvisa::kSuccessTermChar, simvisa::kSuccessMaxCount,
                                          simvisa::kErrorConnLost, simvisa::kErrorIo,         simvisa::kErrorSystemError};

}  // namespace

void CheckHislipReply(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const uint8_t flags = data[0];
  const size_t asyncLength = std::min<size_t>(size - 3, size_t{data[1]} << 8 | data[2]);
  int syncFar = -1, asyncFar = -1;
  const int async = ServedStream(data + 3, asyncLength, &asyncFar);
  const int sync = ServedStream(data + 3 + asyncLength, size - 3 - asyncLength, &syncFar);
  if (async < 0 || sync < 0) return;
  simvisa::HislipBackend backend(simvisa::HislipSession::Adopt(sync, async, 4096));
  simvisa::TransferSettings settings;
  settings.timeoutMs = simvisa::kTimeoutInfinite;
  settings.termCharEnabled = (flags & 0x80) != 0;
  settings.termChar = '\n';
  const size_t count = 1 + (flags & 0x3f);
  for (int reads = 0; reads < 4; ++reads) {
    std::vector<uint8_t> buffer(count);  // exactly count: a byte past it is a sanitizer's fault
    size_t got = 12345;
    const ViStatus status = backend.Read(buffer.data(), count, settings, &got);
    FUZZ_CHECK(kReadStatuses.count(status) == 1, "undocumented read status " + std::to_string(status));
    FUZZ_CHECK(got <= count, "a read reported more than its count");
    if (status == simvisa::kErrorConnLost) break;
    if (backend.session().sync().broken()) {
      FUZZ_CHECK(backend.Read(buffer.data(), count, settings, &got) == simvisa::kErrorConnLost,
                 "a session that lost its place read on");
      break;
    }
  }
  uint16_t stb = 0;
  const ViStatus stbStatus = backend.ReadStb(settings, &stb);
  FUZZ_CHECK(kReadStatuses.count(stbStatus) == 1, "undocumented status of the status query " + std::to_string(stbStatus));
  FUZZ_CHECK(stb <= 0xff, "a status byte above 255");
  const ViStatus clearStatus = backend.Clear(settings);
  FUZZ_CHECK(kReadStatuses.count(clearStatus) == 1, "undocumented status of the clear " + std::to_string(clearStatus));
  ::close(syncFar);
  ::close(asyncFar);
}

}  // namespace zufuzz
