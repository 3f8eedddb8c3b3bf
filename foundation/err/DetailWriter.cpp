/*
 * Every member goes through Apply(), which runs one jsonz insertion at the current place and, when
 * that returns null, grows the status's buffer and tries again. The pointer a successful insertion
 * returns becomes the place for the next member, which is what makes chained calls work. Once
 * growing fails, ok_ stays false and later calls do nothing.
 */
#include "foundation/err/DetailWriter.h"

#include <climits>
#include <cstdint>

#include "foundation/jsonz/TextBuilder.h"

namespace zuerr {

// `position` must point into the current buffer, so take it after any growth. The status is held
// by reference and must outlive the writer.
DetailWriter::DetailWriter(ErrorStatus& status, char* position)
    : status_(status),
      offset_(position != nullptr && status.json() != nullptr
                  ? static_cast<size_t>(position - status.json())
                  : 0),
      ok_(position != nullptr && status.json() != nullptr) {}

template <typename Insert>
DetailWriter& DetailWriter::Apply(Insert insert) {
  while (ok_) {
    // The address is worked out anew in each round because Grow() may have moved the buffer.
    // `insert` can run several times, so it must leave the text unchanged when it returns null.
    char* after = insert(const_cast<char*>(status_.json()) + offset_);
    if (after != nullptr) {
      offset_ = static_cast<size_t>(after - status_.json());
      break;
    }
    const unsigned capacity = status_.capacity();
    // Capacity 512 asks for 1022, which the default reallocate rounds up to 1024. The 64-bit type
    // keeps the doubling from wrapping.
    uint64_t wanted = 2 * static_cast<uint64_t>(capacity);
    wanted = wanted > 2 ? wanted - 2 : 0;
    // Matters for capacities 0 to 2, where doubling less 2 gives no growth: 2 would ask for 2
    // again, so 3 is asked for.
    if (wanted <= capacity) wanted = static_cast<uint64_t>(capacity) + 1;
    // A reallocate that claims success without growing would loop for ever.
    if (wanted > INT_MAX || !status_.Grow(static_cast<unsigned>(wanted)) ||
        status_.capacity() <= capacity) {
      ok_ = false;
    }
  }
  return *this;
}

// No method leads back out of an object or array; a member beside it needs another writer.
DetailWriter& DetailWriter::Object(const char* key) {
  return Apply([&](char* p) { return jsonz::AddObject(p, key); });
}
DetailWriter& DetailWriter::Array(const char* key) {
  return Apply([&](char* p) { return jsonz::AddArray(p, key); });
}
DetailWriter& DetailWriter::String(const char* key, const char* value) {
  return Apply([&](char* p) { return jsonz::AddString(p, key, value); });
}
DetailWriter& DetailWriter::Int(const char* key, int value) {
  return Apply([&](char* p) { return jsonz::AddInt(p, key, value); });
}
DetailWriter& DetailWriter::Unsigned(const char* key, unsigned value) {
  return Apply([&](char* p) { return jsonz::AddUnsigned(p, key, value); });
}
DetailWriter& DetailWriter::Int64(const char* key, long long value) {
  return Apply([&](char* p) { return jsonz::AddInt64(p, key, value); });
}
DetailWriter& DetailWriter::UInt64(const char* key, unsigned long long value) {
  return Apply([&](char* p) { return jsonz::AddUInt64(p, key, value); });
}
DetailWriter& DetailWriter::Double(const char* key, double value) {
  return Apply([&](char* p) { return jsonz::AddDouble(p, key, value); });
}
DetailWriter& DetailWriter::Bool(const char* key, bool value) {
  return Apply([&](char* p) { return jsonz::AddBool(p, key, value); });
}
DetailWriter& DetailWriter::Null(const char* key) {
  return Apply([&](char* p) { return jsonz::AddNull(p, key); });
}

}  // namespace zuerr
