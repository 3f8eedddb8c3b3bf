/*
 * Turns link operations into calls on one RpcChannel. Open finds the core port, connects, makes
 * create_link and hands the channel to the new link; each operation then encodes its arguments in
 * XDR order, calls under a deadline and refuses results with missing or leftover bytes. Write and
 * Read repeat their call until the data is through, with one deadline over all the pieces. A null
 * channel_ marks a link that has ended: DestroyLink resets it, and its callers check it first.
 */
#include "simvisa/vxi11/Vxi11Link.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "simvisa/TcpConnector.h"
#include "simvisa/vxi11/Portmapper.h"
#include "simvisa/vxi11/Vxi11Protocol.h"
#include "simvisa/vxi11/Vxi11Status.h"
#include "simvisa/vxi11/Xdr.h"

namespace simvisa::vxi11 {

namespace {

// The bound of the destroy_link that the destructor sends.
constexpr int64_t kDestroyOnDeleteMs = 500;
constexpr uint32_t kInfiniteIoTimeout = 0xFFFFFFFFu;

// The instrument's own wait: the time-out, or "no bound".
uint32_t IoTimeout(int64_t timeoutMs) {
  if (timeoutMs < 0) return kInfiniteIoTimeout;
  // The largest value means "no bound", so a long finite time-out stops one below it:
  // 5,000,000,000 ms goes out as 4,294,967,294.
  return static_cast<uint32_t>(std::min<int64_t>(timeoutMs, kInfiniteIoTimeout - 1));
}

// Ours: the instrument's wait plus the network's.
Clock::time_point CallDeadline(int64_t timeoutMs) {
  // A negative time-out is passed on as -1 without the margin; -1 + 1000 would turn "no bound"
  // into a deadline 999 ms away.
  return DeadlineAfter(timeoutMs < 0 ? -1 : timeoutMs + kRpcMarginMs);
}

// XDR carries no field names, so the order of these four words is the protocol. Lock and Unlock
// take other argument lists and write their own.
void PutGenericParameters(XdrWriter* out, int32_t linkId, int64_t timeoutMs) {
  out->PutInt32(linkId);
  out->PutUint32(0);  // flags: no wait for a lock
  out->PutUint32(IoTimeout(timeoutMs));  // lock_timeout
  out->PutUint32(IoTimeout(timeoutMs));  // io_timeout
}

// Decodes a reply that is exactly a Device_ErrorCode.
ViStatus DeviceErrorReply(const std::vector<uint8_t>& results) {
  XdrReader in(results.data(), results.size());
  int32_t error;
  if (!in.GetInt32(&error) || in.remaining() != 0) return kErrorIo;
  return StatusOfDeviceError(error);
}

}  // namespace

ViStatus Vxi11Link::Open(const LinkAddress& address, int64_t timeoutMs, std::unique_ptr<Vxi11Link>* link) {
  // One deadline covers both connections and both calls, and no kRpcMarginMs is added here, unlike
  // in CallDeadline.
  const Clock::time_point deadline = DeadlineAfter(timeoutMs);
  uint16_t corePort = 0;
  ViStatus status = PortmapperGetPort(address.host, address.portmapperPort, kCoreProgram, kCoreVersion,
                                      deadline, &corePort);
  if (status != kSuccess) return status;
  // A portmapper answers 0 for a program that is not registered.
  if (corePort == 0) return kErrorRsrcNotFound;
  TcpConnection connection;
  status = ConnectRpcStream(address.host, corePort, deadline, &connection);
  if (status != kSuccess) return status;
  // The channel owns the descriptor from here on, so the error returns below also close the
  // connection.
  auto channel = std::make_unique<RpcChannel>(connection.fd, kCoreProgram, kCoreVersion);

  XdrWriter parameters;
  parameters.PutInt32(static_cast<int32_t>(::getpid()));  // clientId, for the server's logs
  parameters.PutBool(false);                              // lockDevice
  parameters.PutUint32(0);                                // lock_timeout
  parameters.PutString(address.device);
  std::vector<uint8_t> results;
  // 16 bytes is four words: error, link id, abort port and maxRecvSize.
  status = channel->Call(kProcCreateLink, parameters.bytes(), 16, deadline, &results);
  if (status != kSuccess) return status;
  XdrReader in(results.data(), results.size());
  int32_t error, linkId;
  uint32_t abortPort, maxRecvSize;
  // The error is decoded on its own first, so a reply that holds nothing but an error code still
  // gives that error's status.
  if (!in.GetInt32(&error)) return kErrorIo;
  if (error != kDeviceNoError) return StatusOfDeviceError(error);
  // A maxRecvSize of 0 must not get through: Write would cut chunks of 0 bytes, and its check for
  // an instrument that takes nothing exempts empty chunks.
  if (!in.GetInt32(&linkId) || !in.GetUint32(&abortPort) || !in.GetUint32(&maxRecvSize) ||
      in.remaining() != 0 || maxRecvSize == 0) {
    return kErrorIo;
  }
  // The constructor is private, so make_unique cannot reach it. *link is set only here; a failed
  // Open leaves it as it was.
  link->reset(new Vxi11Link(std::move(channel), linkId, maxRecvSize, corePort, connection.peerAddress));
  return kSuccess;
}

Vxi11Link::~Vxi11Link() {
  if (!channel_) return;
  // No transfer waits any more: the instrument is told the link is gone, briefly.
  channel_->Resume();
  // The status is dropped, as a destructor has no way to report it. Without the Resume before it,
  // a cancelled channel would refuse this call too.
  DestroyLink(DeadlineAfter(kDestroyOnDeleteMs));
}

void Vxi11Link::Cancel() {
  // Reads channel_ without a lock, so it must not overlap DestroyLink, which resets that pointer.
  if (channel_) channel_->Cancel();
}

ViStatus Vxi11Link::Write(const uint8_t* data, size_t size, bool end, int64_t timeoutMs, size_t* written) {
  *written = 0;
  if (!channel_) return kErrorConnLost;
  const Clock::time_point deadline = CallDeadline(timeoutMs);
  const size_t chunkMax = std::min(maxRecvSize_, kMaxChunkBytes);
  // The test comes last so that a write of 0 bytes still makes one call, which can carry END
  // alone.
  do {
    const size_t chunk = std::min(size - *written, chunkMax);
    // With size 2500 and maxRecvSize 1024 the chunks are 1024, 1024 and 452, and only the third
    // carries END. If the instrument takes less than a chunk, the next one starts at the first
    // byte not taken.
    const bool last = *written + chunk == size;
    XdrWriter parameters;
    parameters.PutInt32(linkId_);
    parameters.PutUint32(IoTimeout(timeoutMs));
    parameters.PutUint32(IoTimeout(timeoutMs));
    parameters.PutUint32(end && last ? kFlagEnd : 0);
    parameters.PutOpaque(data + *written, chunk);
    std::vector<uint8_t> results;
    ViStatus status = channel_->Call(kProcDeviceWrite, parameters.bytes(), 8, deadline, &results);
    if (status != kSuccess) return status;
    XdrReader in(results.data(), results.size());
    int32_t error;
    uint32_t taken;
    // A count above chunk would push *written past size, and size - *written would then wrap to a
    // huge value.
    if (!in.GetInt32(&error) || !in.GetUint32(&taken) || in.remaining() != 0 || taken > chunk) {
      return kErrorIo;
    }
    *written += taken;
    // Checked after the count is added, so that bytes taken before an error are reported along
    // with it.
    if (error != kDeviceNoError) return StatusOfDeviceError(error);
    // An instrument that takes nothing and reports no error would keep us here forever.
    if (taken == 0 && chunk != 0) return kErrorIo;
  } while (*written < size);
  return kSuccess;
}

ViStatus Vxi11Link::Read(uint8_t* buffer, size_t capacity, bool termCharEnabled, uint8_t termChar,
                         int64_t timeoutMs, ReadResult* result) {
  *result = ReadResult{};
  if (!channel_) return kErrorConnLost;
  const Clock::time_point deadline = CallDeadline(timeoutMs);
  while (result->count < capacity) {
    // A capacity of 2,500,000 is asked for as 1,048,576, 1,048,576 and 402,848 bytes, if each call
    // fills its request.
    const uint32_t request = static_cast<uint32_t>(std::min<size_t>(capacity - result->count, kMaxChunkBytes));
    XdrWriter parameters;
    parameters.PutInt32(linkId_);
    parameters.PutUint32(request);
    parameters.PutUint32(IoTimeout(timeoutMs));
    parameters.PutUint32(IoTimeout(timeoutMs));
    parameters.PutUint32(termCharEnabled ? kFlagTermCharSet : 0);
    parameters.PutUint32(termChar);
    // error, reason, length, data and its padding.
    const size_t maxResults = 12 + size_t{request} + 3;
    // The results stay in reply_, and data below points into its record, so they must be copied
    // out before the next call reuses it.
    ViStatus status = channel_->Call(kProcDeviceRead, parameters.bytes(), maxResults, deadline, &reply_);
    if (status != kSuccess) return status;
    XdrReader in(reply_.results(), reply_.size());
    int32_t error;
    uint32_t reason;
    const uint8_t* data = nullptr;
    size_t size = 0;
    // More data than asked for breaks the protocol: refused, never stored.
    if (!in.GetInt32(&error) || !in.GetUint32(&reason) || !in.GetOpaque(request, &data, &size) ||
        in.remaining() != 0) {
      return kErrorIo;
    }
    // GetOpaque was limited to request, which is at most capacity - count, so the copy fits.
    if (size != 0) std::memcpy(buffer + result->count, data, size);
    result->count += size;
    result->reason = reason;
    // Bytes that came with an error are already stored and counted at this point.
    if (error != kDeviceNoError) return StatusOfDeviceError(error);
    // A reason of request count alone does not end the read: the piece was full, but the caller's
    // buffer may have room left.
    if ((reason & (kReasonEnd | kReasonTermChar)) != 0) return kSuccess;
    // Nothing and no reason: an answer that says nothing would keep us here forever.
    if (size == 0 && reason == 0) return kErrorIo;
  }
  // Reached when the buffer is full, or at once for a capacity of 0, without END or a term
  // character in the last reply.
  result->reason |= kReasonRequestCount;
  return kSuccess;
}

ViStatus Vxi11Link::Clear(int64_t timeoutMs) {
  if (!channel_) return kErrorConnLost;
  XdrWriter parameters;
  PutGenericParameters(&parameters, linkId_, timeoutMs);
  std::vector<uint8_t> results;
  ViStatus status = channel_->Call(kProcDeviceClear, parameters.bytes(), 4, CallDeadline(timeoutMs), &results);
  if (status != kSuccess) return status;
  return DeviceErrorReply(results);
}

ViStatus Vxi11Link::ReadStatusByte(int64_t timeoutMs, uint8_t* statusByte) {
  if (!channel_) return kErrorConnLost;
  XdrWriter parameters;
  PutGenericParameters(&parameters, linkId_, timeoutMs);
  std::vector<uint8_t> results;
  ViStatus status = channel_->Call(kProcDeviceReadStb, parameters.bytes(), 8, CallDeadline(timeoutMs), &results);
  if (status != kSuccess) return status;
  XdrReader in(results.data(), results.size());
  int32_t error;
  uint32_t stb;
  // Both words are required even when error is set, and a status above 0xFF is refused instead of
  // being cut to its low byte.
  if (!in.GetInt32(&error) || !in.GetUint32(&stb) || in.remaining() != 0 || stb > 0xFF) return kErrorIo;
  if (error != kDeviceNoError) return StatusOfDeviceError(error);
  *statusByte = static_cast<uint8_t>(stb);
  return kSuccess;
}

ViStatus Vxi11Link::Lock(int64_t timeoutMs) {
  if (!channel_) return kErrorConnLost;
  XdrWriter parameters;
  parameters.PutInt32(linkId_);
  // The instrument holds this call until the lock is free or lock_timeout ends. For 2000 ms our
  // own deadline is 3000 ms, which leaves time for its "locked" answer to arrive.
  parameters.PutUint32(kFlagWaitLock);
  parameters.PutUint32(IoTimeout(timeoutMs));  // lock_timeout
  std::vector<uint8_t> results;
  ViStatus status = channel_->Call(kProcDeviceLock, parameters.bytes(), 4, CallDeadline(timeoutMs), &results);
  if (status != kSuccess) return status;
  return DeviceErrorReply(results);
}

ViStatus Vxi11Link::Unlock(int64_t timeoutMs) {
  if (!channel_) return kErrorConnLost;
  XdrWriter parameters;
  parameters.PutInt32(linkId_);
  std::vector<uint8_t> results;
  // The time-out is not sent for this procedure; it only sets our deadline.
  ViStatus status = channel_->Call(kProcDeviceUnlock, parameters.bytes(), 4, CallDeadline(timeoutMs), &results);
  if (status != kSuccess) return status;
  return DeviceErrorReply(results);
}

// The caller must have checked channel_. The connection is closed even when the call fails, and
// results is a local copy, so it can still be decoded after the reset.
ViStatus Vxi11Link::DestroyLink(Clock::time_point deadline) {
  XdrWriter parameters;
  parameters.PutInt32(linkId_);
  std::vector<uint8_t> results;
  ViStatus status = channel_->Call(kProcDestroyLink, parameters.bytes(), 4, deadline, &results);
  channel_.reset();  // closes the connection
  if (status != kSuccess) return status;
  return DeviceErrorReply(results);
}

ViStatus Vxi11Link::Close(int64_t timeoutMs) {
  if (!channel_) return kErrorConnLost;
  return DestroyLink(CallDeadline(timeoutMs));
}

}  // namespace simvisa::vxi11
