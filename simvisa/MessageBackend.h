// Message-based I/O of a resource session: what viWrite, viRead, viClear, viReadSTB and
// viFlush do on the device behind it (a TCP connection, a tty, a simulated instrument, a
// VXI-11 link). The session keeps the attributes that steer the transfer and hands their
// current values to each call; a backend keeps only what belongs to the device: bytes
// received beyond a read's count, the instrument's queues.
//
// Thread-safety: one thread at a time per backend (the session's I/O mutex); a call may
// block, for at most the time-out it is given. Cancel alone may come from any thread at any
// time. Failure behaviour: VISA status codes; a
// count of bytes moved is exact whatever the status.
#pragma once
#include <cstddef>
#include <cstdint>

#include "simvisa/SimVisaExports.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {

// The attributes of the session that a transfer obeys, as they are when the call starts.
struct TransferSettings {
  uint32_t timeoutMs = 2000;       // VI_ATTR_TMO_VALUE
  uint8_t termChar = '\n';         // VI_ATTR_TERMCHAR
  bool termCharEnabled = false;    // VI_ATTR_TERMCHAR_EN: the term char ends a read
  bool sendEnd = true;             // VI_ATTR_SEND_END_EN: END goes with a write's last byte
  bool suppressEnd = false;        // VI_ATTR_SUPPRESS_END_EN: END does not end a read
  uint16_t asrlEndIn = 2;          // VI_ATTR_ASRL_END_IN (serial only): VI_ASRL_END_*
  uint16_t asrlEndOut = 0;         // VI_ATTR_ASRL_END_OUT (serial only)
  uint16_t dataBits = 8;           // VI_ATTR_ASRL_DATA_BITS, for the last-bit END (serial only)
};

class MessageBackend {
 public:
  virtual ~MessageBackend() = default;

  // Sends count bytes (END with the last one when settings.sendEnd and the transport has an
  // END). *written: the bytes the device took, also on failure. VI_SUCCESS, VI_ERROR_TMO,
  // VI_ERROR_CONN_LOST, VI_ERROR_IO.
  virtual ViStatus Write(const uint8_t* data, size_t count, const TransferSettings& settings,
                         size_t* written) = 0;

  // Reads at most count bytes into buffer. Ends, with its status, at END (VI_SUCCESS, unless
  // settings.suppressEnd), at the term char when enabled (VI_SUCCESS_TERM_CHAR), when count
  // bytes arrived (VI_SUCCESS_MAX_CNT), when settings.timeoutMs passed (VI_ERROR_TMO), or when
  // the peer went away (VI_ERROR_CONN_LOST). *got: the bytes stored, also on failure; bytes
  // beyond count stay for the next read.
  virtual ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                        size_t* got) = 0;

  // viClear: the device's buffers are emptied (and, where the transport has one, a device
  // clear is sent).
  virtual ViStatus Clear(const TransferSettings& settings) = 0;

  // viReadSTB: the service-request status byte; VI_ERROR_NSUP_OPER where the transport has
  // none.
  virtual ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) = 0;

  // viFlush with the mask of VI_READ_BUF, VI_READ_BUF_DISCARD, VI_WRITE_BUF,
  // VI_WRITE_BUF_DISCARD, VI_IO_IN_BUF(_DISCARD), VI_IO_OUT_BUF(_DISCARD).
  virtual ViStatus Flush(uint16_t mask, const TransferSettings& settings) = 0;

  // viLock/viUnlock reaching the device, for transports with a lock of their own (VXI-11
  // device_lock, the HiSLIP async lock). Called after the library's own lock was granted
  // (and before it is released). shared_key is the key of a shared lock, empty for an
  // exclusive one. A backend without a device lock keeps the defaults.
  virtual ViStatus LockDevice(bool exclusive, const char* shared_key, uint32_t timeout_ms) {
    (void)exclusive; (void)shared_key; (void)timeout_ms;
    return VI_SUCCESS;
  }
  virtual ViStatus UnlockDevice() { return VI_SUCCESS; }

  // The session is closing: a transfer waiting now, or started later, ends at once with
  // VI_ERROR_ABORT instead of waiting for its time-out. A backend whose calls never wait
  // need not do anything.
  virtual void Cancel() {}
};

}  // namespace simvisa
