/*
 * Translates between VISA serial values and termios, and owns the descriptor of the port. A change
 * runs through Apply: take the current termios, let Encode alter the bits of one attribute, set
 * it, then Decode a fresh read and compare that attribute with the request. Encode and Decode must
 * therefore mirror each other, or a value the device did take would be rolled back as refused.
 * MakeRaw changes the line discipline separately and leaves the bits that Decode looks at alone.
 */
#include "simvisa/SerialTty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

struct Speed {
  int64_t rate;
  speed_t code;
};
// Serves both directions: Encode looks up by rate, Decode by code. A rate missing here is refused
// by Encode and reads back as 0.
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Retries when a signal interrupts the call, so callers see only real failures, with errno still
// set.
int GetAttr(int fd, termios* t) {
  int rc;
  do {
    rc = ::tcgetattr(fd, t);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// TCSANOW applies the change at once, without waiting for queued output to drain.
int SetAttr(int fd, const termios& t) {
  int rc;
  do {
    rc = ::tcsetattr(fd, TCSANOW, &t);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

SerialSettings Decode(const termios& t) {
  SerialSettings s;
  // Replaces the struct's default of 9600, so that a speed missing from the table is not reported
  // as a real rate.
  s.baudRate = 0;
  speed_t code = ::cfgetospeed(&t);
  for (const Speed& sp : kSpeeds) {
    if (sp.code == code) s.baudRate = sp.rate;
  }
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
  }
  // PARENB decides whether there is parity at all; CMSPAR then turns odd into mark and even into
  // space.
  if (!(t.c_cflag & PARENB)) s.parity = kParityNone;
  else if (t.c_cflag & CMSPAR) s.parity = (t.c_cflag & PARODD) ? kParityMark : kParitySpace;
  else s.parity = (t.c_cflag & PARODD) ? kParityOdd : kParityEven;
  s.stopBits = (t.c_cflag & CSTOPB) ? kStopTwo : kStopOne;
  s.flowControl = 0;
  // XON/XOFF counts only when it works in both directions; IXON or IXOFF alone reads back as off.
  if ((t.c_iflag & IXON) && (t.c_iflag & IXOFF)) s.flowControl |= kFlowXonXoff;
  if (t.c_cflag & CRTSCTS) s.flowControl |= kFlowRtsCts;
  return s;
}

// Writes the request into t; false when termios has no way to express it.
bool Encode(ViAttr attr, int64_t value, termios* t) {
  switch (attr) {
    case kAttrAsrlBaud:
      for (const Speed& sp : kSpeeds) {
        if (sp.rate == value) {
          // Input and output get the same speed; Decode looks at the output speed only.
          return ::cfsetispeed(t, sp.code) == 0 && ::cfsetospeed(t, sp.code) == 0;
        }
      }
      return false;
    case kAttrAsrlDataBits: {
      static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
      if (value < 5 || value > 8) return false;
      // The size bits are a field, not flags, so the old size is cleared first. Example: 7 picks
      // kSizes[2], which is CS7.
      t->c_cflag = (t->c_cflag & ~CSIZE) | kSizes[value - 5];
      return true;
    }
    case kAttrAsrlParity:
      // Clears all three bits first, so that going from mark to even, say, leaves no CMSPAR or
      // PARODD behind.
      t->c_cflag &= ~(PARENB | PARODD | CMSPAR);
      switch (value) {
        case kParityNone: return true;
        case kParityOdd: t->c_cflag |= PARENB | PARODD; return true;
        case kParityEven: t->c_cflag |= PARENB; return true;
        case kParityMark: t->c_cflag |= PARENB | CMSPAR | PARODD; return true;
        case kParitySpace: t->c_cflag |= PARENB | CMSPAR; return true;
      }
      return false;
    case kAttrAsrlStopBits:
      // 1.5 stop bits has no termios setting of its own.
      if (value == kStopOne) t->c_cflag &= ~CSTOPB;
      else if (value == kStopTwo) t->c_cflag |= CSTOPB;
      else return false;
      return true;
    case kAttrAsrlFlowCntrl:
      if (value & ~int64_t{kFlowXonXoff | kFlowRtsCts}) return false;  // no DTR/DSR in termios
      t->c_iflag &= ~(IXON | IXOFF);
      t->c_cflag &= ~CRTSCTS;
      if (value & kFlowXonXoff) t->c_iflag |= IXON | IXOFF;
      if (value & kFlowRtsCts) t->c_cflag |= CRTSCTS;
      return true;
  }
  return false;
}

// Picks the one setting that Apply compares; flow control is the default case, so attr must be one
// of the five serial attributes.
int64_t Field(const SerialSettings& s, ViAttr attr) {
  switch (attr) {
    case kAttrAsrlBaud: return s.baudRate;
    case kAttrAsrlDataBits: return s.dataBits;
    case kAttrAsrlParity: return s.parity;
    case kAttrAsrlStopBits: return s.stopBits;
    default: return s.flowControl;
  }
}

}  // namespace

ViStatus SerialTty::Open(const std::string& path, std::unique_ptr<SerialTty>* result) {
  int fd;
  do {
    // O_NONBLOCK stays set on the descriptor after opening, so later reads and writes on fd() do
    // not block either.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV || errno == ENOTDIR) return kErrorRsrcNotFound;
    if (errno == EBUSY) return kErrorRsrcBusy;
    return kErrorSystemError;
  }
  // The object does not exist yet, so this path closes the descriptor itself; from the reset below
  // on, the destructor does. *result is untouched on failure.
  if (!::isatty(fd)) {
    ::close(fd);
    return kErrorInvSetup;
  }
  result->reset(new SerialTty(fd));
  return kSuccess;
}

SerialTty::~SerialTty() { ::close(fd_); }

ViStatus SerialTty::Read(SerialSettings* settings) const {
  termios t;
  if (GetAttr(fd_, &t) != 0) return kErrorSystemError;
  *settings = Decode(t);
  return kSuccess;
}

ViStatus SerialTty::Apply(ViAttr attr, int64_t value) {
  termios before, wanted, after;
  if (GetAttr(fd_, &before) != 0) return kErrorSystemError;
  // Starting from the current state keeps the other settings, and before stays intact for the
  // rollback.
  wanted = before;
  if (!Encode(attr, value, &wanted)) return kErrorNsupAttrState;
  // tcsetattr succeeds when any part was taken, so only the read-back tells.
  if (SetAttr(fd_, wanted) != 0) return errno == EINVAL ? kErrorNsupAttrState : kErrorSystemError;
  if (GetAttr(fd_, &after) != 0) return kErrorSystemError;
  // A driver may accept the call and ignore the value: if 7 data bits read back as 8, the old
  // termios is put back and the value refused.
  if (Field(Decode(after), attr) != value) {
    SetAttr(fd_, before);
    return kErrorNsupAttrState;
  }
  return kSuccess;
}

ViStatus SerialTty::MakeRaw() {
  // A line whose other side went away (a pseudo-terminal's master closed) fails with EIO.
  auto failure = [] { return errno == EIO ? kErrorConnLost : kErrorSystemError; };
  termios t;
  if (GetAttr(fd_, &t) != 0) return failure();
  // Flow control (IXON, IXOFF, CRTSCTS) and the character format belong to the settings.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so a missing carrier does
  // not hang up the port.
  t.c_cflag |= CREAD | CLOCAL;
  // One byte is enough to satisfy a read, and no inter-byte timer runs in the driver.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return SetAttr(fd_, t) == 0 ? kSuccess : failure();
}

ViStatus SerialTty::DiscardQueued(int queue) {
  return ::tcflush(fd_, queue) == 0 ? kSuccess : kErrorIo;
}

ViStatus SerialTty::SendBreak() { return ::tcsendbreak(fd_, 0) == 0 ? kSuccess : kErrorIo; }

}  // namespace simvisa
