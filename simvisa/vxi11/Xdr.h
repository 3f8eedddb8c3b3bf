// XDR (RFC 4506) encoding of the few types ONC RPC and the VXI-11 core channel use: unsigned
// and signed 32-bit integers, booleans and variable-length opaque data padded to four bytes.
//
// XdrWriter appends to a growing buffer. XdrReader reads from a buffer it does not own and
// never reads past its end: every Get returns false once the data runs short or a length
// exceeds the caller's limit, and the reader then stays failed.
//
// Thread-safety: one thread at a time per object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simvisa::vxi11 {

class XdrWriter {
 public:
  void PutUint32(uint32_t value);
  void PutInt32(int32_t value) { PutUint32(static_cast<uint32_t>(value)); }
  void PutBool(bool value) { PutUint32(value ? 1u : 0u); }
  // Length, bytes, then zero bytes up to a multiple of four.
  void PutOpaque(const uint8_t* data, size_t size);
  void PutString(const std::string& text);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Release() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

class XdrReader {
 public:
  XdrReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool GetUint32(uint32_t* value);
  bool GetInt32(int32_t* value);
  // Only 0 and 1 are booleans; anything else fails the reader.
  bool GetBool(bool* value);
  // An opaque of at most maxSize bytes; its bytes stay in the reader's buffer (*data points
  // into it). Its padding must be present.
  bool GetOpaque(size_t maxSize, const uint8_t** data, size_t* size);
  bool Skip(size_t bytes);

  bool ok() const { return ok_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  bool Fail() { ok_ = false; return false; }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace simvisa::vxi11
