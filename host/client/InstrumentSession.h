// InstrumentSession: one open instrument of the VISA library the plug-in uses, for the
// commands that talk to instruments (`query`, `write`, `read`, `shell`). It is opened by
// resource name or alias, as that library resolves them, and closed with the object.
//
// One thread at a time. Failures throw HostError headed "OPERATION 'NAME': CALL" with the
// status by the standard's name and the library's description: kExitNoItem when the library
// knows no such resource or alias, kExitRefused for any other failed call (time-out, lost
// connection, busy resource) and for a malformed or short block.
#pragma once

#include <cstdint>
#include <string>

#include "host/client/BinaryBlock.h"
#include "kit/VisaLibrary.h"

namespace visasys {

class InstrumentSession {
 public:
  // Opens `name` with `timeoutMs` for the open and for each later transfer. `operation`
  // ("query", "write", "shell") heads the failures.
  InstrumentSession(const kit::VisaLibrary& visa, std::string name, std::string operation, uint32_t timeoutMs);
  InstrumentSession(const InstrumentSession&) = delete;
  InstrumentSession& operator=(const InstrumentSession&) = delete;

  const std::string& name() const { return name_; }
  // The resource name the library opened (VI_ATTR_RSRC_NAME; `name` where it cannot say).
  std::string resource() const;

  void SetTimeout(uint32_t timeoutMs);
  // Where a read ends besides END: the last character of `termination` ("\n", "\r",
  // "\r\n"), or END alone for "". Kept for Strip and for blocks.
  void SetTermination(const std::string& termination);
  const std::string& termination() const { return termination_; }

  // Writes the bytes as they are (the caller adds any termination).
  void Write(const std::string& bytes);

  enum class ReadEnd { kEnd, kTermChar, kCount };
  // Reads one answer up to END, the term char (when enabled) or `count` bytes, whichever
  // comes first, handing it to `sink` in pieces.
  ReadEnd Read(const ByteSink& sink, uint64_t count = UINT64_MAX);
  // The same, collected; an answer longer than `limit` without an end fails.
  std::string ReadText(size_t limit);
  // Reads an IEEE 488.2 block (BinaryBlock.h) and hands its data to `sink`: never more
  // than the block is read, then its termination (where it did not end with END).
  void ReadBlock(const ByteSink& sink);

  // The raw attribute calls, for the shell's `attr`.
  kit::ViStatus GetAttribute(kit::ViAttr attribute, void* value) const;
  kit::ViStatus SetAttribute(kit::ViAttr attribute, kit::ViAttrState value) const;
  // Throws for a failed call (status < 0), as every other failure here.
  void Check(const char* call, kit::ViStatus status, const std::string& more = {}) const;
  [[noreturn]] void Fail(const char* call, kit::ViStatus status, const std::string& more = {}) const;
  [[noreturn]] void Refuse(const std::string& what, const std::string& detail) const;

 private:
  // One viRead of at most `count` bytes into `buffer`; returns its (successful) status and
  // the bytes in `got`. A failure names the bytes that came before, `before` in all.
  kit::ViStatus ReadOnce(unsigned char* buffer, uint32_t count, uint32_t* got, uint64_t before);
  void EnableTermChar(bool on);
  // The block's header and data; returns the status of the last read.
  kit::ViStatus ReadBlockData(const ByteSink& sink);
  void ReadBlockTermination(kit::ViStatus last);

  const kit::VisaLibrary& visa_;
  std::string name_, operation_;
  std::string termination_;
  kit::VisaSession rm_;  // declared before vi_, so the session closes first
  kit::VisaSession vi_;
};

// `answer` without `termination` (or, where it ends with its last character alone, without
// that character): the text `query` prints.
std::string StripTermination(std::string answer, const std::string& termination);

}  // namespace visasys
