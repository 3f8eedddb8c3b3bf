// SCPI over a byte stream: a TCP listener whose every connection is a session of the same
// instrument, and a pseudo-terminal whose slave side a symbolic link names (a serial
// instrument). Each newline-ended message gets its answer, if any, followed by a newline.
//
// Start throws SimInstrError (tools/siminstr/SimInstrError.h) when the socket or the terminal cannot be made (the
// message names the address or the path). Destruction closes every descriptor and removes
// the link if it still names this terminal.
//
// Thread-safety: one thread (the event loop's).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kit/UniqueFd.h"
#include "tools/siminstr/EventLoop.h"
#include "tools/siminstr/MessageSplitter.h"
#include "tools/siminstr/RequestLog.h"
#include "tools/siminstr/ScpiDevice.h"

namespace siminstr {

class TcpEndpoint {
 public:
  TcpEndpoint(ScpiDevice& device, EventLoop& loop, RequestLog& log) : device_(device), loop_(loop), log_(log) {}
  ~TcpEndpoint();
  TcpEndpoint(const TcpEndpoint&) = delete;
  TcpEndpoint& operator=(const TcpEndpoint&) = delete;

  void Start();
  uint16_t port() const { return port_; }

 private:
  void Accept();
  void Receive(int fd);
  void Drop(int fd);

  ScpiDevice& device_;
  EventLoop& loop_;
  RequestLog& log_;
  kit::UniqueFd listener_;
  uint16_t port_ = 0;
  struct Connection {
    kit::UniqueFd fd;
    std::string peer;
    MessageSplitter splitter;
  };
  std::map<int, Connection> connections_;
};

class PtyEndpoint {
 public:
  PtyEndpoint(ScpiDevice& device, EventLoop& loop, RequestLog& log) : device_(device), loop_(loop), log_(log) {}
  ~PtyEndpoint();
  PtyEndpoint(const PtyEndpoint&) = delete;
  PtyEndpoint& operator=(const PtyEndpoint&) = delete;

  void Start();
  const std::string& slavePath() const { return slavePath_; }

 private:
  void Receive();

  ScpiDevice& device_;
  EventLoop& loop_;
  RequestLog& log_;
  kit::UniqueFd master_;
  kit::UniqueFd slave_;  // held open so the master never reads end-of-file between clients
  std::string slavePath_;
  bool linked_ = false;
  MessageSplitter splitter_;
};

// Answers one message of a stream session and logs it; the bytes to send back ("" for none).
std::string AnswerMessage(ScpiDevice& device, RequestLog& log, const std::string& peer, const std::string& message);

}  // namespace siminstr
