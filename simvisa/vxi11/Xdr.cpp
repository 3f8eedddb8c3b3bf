/*
 * Encodes and decodes big-endian 32-bit words and builds the other types on them. The writer
 * appends to its vector; the reader moves pos_ through a borrowed buffer. A failed check clears
 * ok_, which makes later reads fail too, so callers can chain them.
 */
#include "simvisa/vxi11/Xdr.h"

namespace simvisa::vxi11 {

namespace {
// Size 5 gives 3; size 8 gives 0, because the outer modulo turns 4 into 0.
size_t Padding(size_t size) { return (4 - size % 4) % 4; }
}  // namespace

void XdrWriter::PutUint32(uint32_t value) {
  bytes_.push_back(static_cast<uint8_t>(value >> 24));
  bytes_.push_back(static_cast<uint8_t>(value >> 16));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  bytes_.push_back(static_cast<uint8_t>(value));
}

void XdrWriter::PutOpaque(const uint8_t* data, size_t size) {
  PutUint32(static_cast<uint32_t>(size));
  bytes_.insert(bytes_.end(), data, data + size);
  bytes_.insert(bytes_.end(), Padding(size), 0);
}

void XdrWriter::PutString(const std::string& text) {
  PutOpaque(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool XdrReader::GetUint32(uint32_t* value) {
  if (!ok_ || remaining() < 4) return Fail();
  const uint8_t* p = data_ + pos_;
  *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  pos_ += 4;
  return true;
}

bool XdrReader::GetInt32(int32_t* value) {
  uint32_t raw;
  if (!GetUint32(&raw)) return false;
  *value = static_cast<int32_t>(raw);
  return true;
}

bool XdrReader::GetBool(bool* value) {
  uint32_t raw;
  if (!GetUint32(&raw)) return false;
  if (raw > 1) return Fail();
  *value = raw == 1;
  return true;
}

bool XdrReader::GetOpaque(size_t maxSize, const uint8_t** data, size_t* size) {
  uint32_t length;
  if (!GetUint32(&length)) return false;
  // Checked before rounding up: with a 32-bit size_t, length 0xFFFFFFFF plus 1 byte of padding
  // would wrap to 0 and pass the next test.
  if (length > maxSize || length > remaining()) return Fail();
  const size_t padded = length + Padding(length);
  if (padded > remaining()) return Fail();
  *data = data_ + pos_;
  *size = length;
  pos_ += padded;
  return true;
}

bool XdrReader::Skip(size_t bytes) {
  if (!ok_ || bytes > remaining()) return Fail();
  pos_ += bytes;
  return true;
}

}  // namespace simvisa::vxi11
