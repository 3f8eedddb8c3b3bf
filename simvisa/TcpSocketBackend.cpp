/*
 * Runs message I/O and the connection options of a TCP session over one connected descriptor.
 * Transfers pass through the stream channel, while the options go straight to the same descriptor
 * with setsockopt. Choosing the I/O protocol only changes stored state, which a later status-byte
 * read checks before it sends its query and parses the answer line.
 */
#include "simvisa/TcpSocketBackend.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "simvisa/VisaConstants.h"

namespace simvisa {

// Leaves *status untouched on failure. For " +016\r\n" the blanks and the plus sign are skipped
// and three digits give 16; "256" passes the length check but fails the range check.
bool ParseStatusByte(const std::string& line, uint16_t* status) {
  size_t begin = line.find_first_not_of(" \t\r\n");
  size_t end = line.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  if (line[begin] == '+') ++begin;
  // A lone "+" leaves begin one past end. Testing that first keeps the unsigned subtraction from
  // wrapping.
  if (begin > end || end - begin >= 3) return false;  // at most "255"
  unsigned value = 0;
  for (size_t i = begin; i <= end; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(line[i] - '0');
  }
  if (value > 0xFF) return false;
  *status = static_cast<uint16_t>(value);
  return true;
}

TcpSocketBackend::~TcpSocketBackend() { ::close(fd_); }

ViStatus TcpSocketBackend::Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) {
  if (attr == kAttrIoProt) {
    if (value != kProtNormal && value != kProt4882Strings) return kErrorNsupAttrState;
    protocol_ = static_cast<uint16_t>(value);
    (*values)[attr] = AttrValue::Number(value);
    return kSuccess;
  }
  int level, option;
  if (attr == kAttrTcpipNodelay) {
    level = IPPROTO_TCP;
    option = TCP_NODELAY;
  } else if (attr == kAttrTcpipKeepalive) {
    level = SOL_SOCKET;
    option = SO_KEEPALIVE;
  } else {
    return kErrorNsupAttr;
  }
  // Any nonzero value becomes 1, so the table holds what the socket was given. It is updated only
  // after setsockopt has succeeded.
  int on = value ? 1 : 0;
  if (::setsockopt(fd_, level, option, &on, sizeof on) != 0) return kErrorSystemError;
  (*values)[attr] = AttrValue::Number(on);
  return kSuccess;
}

ViStatus TcpSocketBackend::Write(const uint8_t* data, size_t count,
                                 const TransferSettings& settings, size_t* written) {
  return channel_.Write(data, count, settings.timeoutMs, written);
}

ViStatus TcpSocketBackend::Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                                size_t* got) {
  return channel_.Read(buffer, count, settings, EndMarker(), got);
}

ViStatus TcpSocketBackend::Clear(const TransferSettings&) { return channel_.DiscardInput(); }

ViStatus TcpSocketBackend::ReadStb(const TransferSettings& settings, uint16_t* status) {
  *status = 0;
  if (protocol_ != kProt4882Strings) return kErrorNsupOper;
  static const uint8_t kQuery[] = {'*', 'S', 'T', 'B', '?', '\n'};
  size_t written = 0;
  ViStatus result = channel_.Write(kQuery, sizeof kQuery, settings.timeoutMs, &written);
  if (result != kSuccess) return result;
  // The answer is one line; a status byte needs few characters, so a longer line is no answer.
  TransferSettings line = settings;
  // Only this copy gets the newline terminator; the caller's settings stay as they were.
  line.termChar = '\n';
  line.termCharEnabled = true;
  uint8_t answer[64];
  size_t got = 0;
  result = channel_.Read(answer, sizeof answer, line, EndMarker(), &got);
  if (result == kSuccessMaxCount) return kErrorIo;
  // Other endings, such as a time-out, go back unchanged, with *status still 0.
  if (result != kSuccessTermChar) return result;
  return ParseStatusByte(std::string(reinterpret_cast<const char*>(answer), got), status) ? kSuccess : kErrorIo;
}

ViStatus TcpSocketBackend::Flush(uint16_t mask, const TransferSettings&) {
  return channel_.Flush(mask);
}

}  // namespace simvisa
