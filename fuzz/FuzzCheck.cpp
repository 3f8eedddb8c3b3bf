/*
 * Supports the fuzz checks with failure reporting, input splitting, printable text and a canned
 * socket peer. The handler and the tolerance flag are process-wide state that the checks share.
 * InputReader moves one position forward through bytes it does not own, so they must outlive it.
 */
#include "fuzz/FuzzCheck.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zufuzz {
namespace {

FailureHandler handler = nullptr;
bool tolerating = true;

}  // namespace

FailureHandler SetFailureHandler(FailureHandler newHandler) {
  FailureHandler previous = handler;
  handler = newHandler;
  return previous;
}

bool ToleratingOpenFaults() { return tolerating; }
void SetToleratingOpenFaults(bool tolerate) { tolerating = tolerate; }

void Fail(const char* file, int line, const std::string& message) {
  // A handler that throws leaves here; if it returns, the abort below still keeps the noreturn
  // promise.
  if (handler != nullptr) handler(file, line, message);
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, message.c_str());
  std::abort();
}

std::string InputReader::Text() {
  std::string text;
  while (position_ < size_) {
    char c = static_cast<char>(data_[position_++]);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

std::string InputReader::Rest() {
  std::string text(reinterpret_cast<const char*>(data_) + position_, size_ - position_);
  position_ = size_;
  return text;
}

std::string Quoted(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      // Two hex digits, high half first: a newline byte prints as \x0a.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int ServedStream(const uint8_t* data, size_t size, int* farEnd) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  size_t sent = 0;
  while (sent < size) {
    // Nobody reads the near end yet, so a blocking send would hang once the buffer fills;
    // MSG_DONTWAIT makes it fail instead and the loop stops.
    const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);
  *farEnd = pair[1];
  return pair[0];
}

}  // namespace zufuzz
