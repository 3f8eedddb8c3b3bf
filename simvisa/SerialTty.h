// A serial port reached through a tty device (a real port or a pseudo-terminal): the five
// VISA serial attributes applied with termios and read back from the device, so a value the
// driver does not take (a rate without a termios speed, parity or data bits that a
// pseudo-terminal ignores, DTR/DSR flow control) is refused.
//
// Thread-safety: one thread at a time per object (the session serialises its calls).
// Failure behaviour: a refused value leaves the port as it was and gives
// VI_ERROR_NSUP_ATTR_STATE; a failing termios call gives VI_ERROR_SYSTEM_ERROR.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "simvisa/SimVisaExports.h"

namespace simvisa {

struct SerialSettings {
  int64_t baudRate = 9600, dataBits = 8, parity = 0, stopBits = 10, flowControl = 0;
};

class SerialTty {
 public:
  // Opens path without becoming its controlling terminal and without waiting for carrier.
  // VI_ERROR_RSRC_NFOUND when nothing is there, VI_ERROR_RSRC_BUSY when the device is held
  // exclusively, VI_ERROR_INV_SETUP when it is not a tty.
  static ViStatus Open(const std::string& path, std::unique_ptr<SerialTty>* result);
  ~SerialTty();
  SerialTty(const SerialTty&) = delete;
  SerialTty& operator=(const SerialTty&) = delete;

  ViStatus Read(SerialSettings* settings) const;
  // attr is one of the five VI_ATTR_ASRL_* attributes.
  ViStatus Apply(ViAttr attr, int64_t value);
  // Byte-exact transfers: no line editing, echo, signals or newline translation; the five
  // serial settings stay as they are; VI_ERROR_CONN_LOST when the line's other side is
  // gone. Done before a session's first transfer, so that a
  // session that only reads and sets attributes leaves the line discipline alone.
  ViStatus MakeRaw();
  // Discards what the driver holds: TCIFLUSH, TCOFLUSH or TCIOFLUSH.
  ViStatus DiscardQueued(int queue);
  ViStatus SendBreak();
  // The open tty (non-blocking), for the session's reads and writes.
  int fd() const { return fd_; }

 private:
  explicit SerialTty(int fd) : fd_(fd) {}
  int fd_;  // open tty, owned
};

}  // namespace simvisa
