// One line per request an instrument receives ("NAME TRANSPORT PEER: request -> answer"),
// to standard error or to a file opened for appending. Lines are written whole and flushed.
//
// Thread-safety: one thread (zu-siminstr's event loop).
#pragma once
#include <cstdio>
#include <string>

namespace siminstr {

class RequestLog {
 public:
  RequestLog() : out_(stderr) {}
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Throws SimInstrError when path cannot be opened.
  void OpenFile(const std::string& path);
  void Line(const std::string& text);

 private:
  FILE* out_;
};

}  // namespace siminstr
