// jsonz text builder: a random program of insertions into a buffer of random size. After
// every step the text parses as JSON (nlohmann-json) and equals a model built alongside; a
// refused insertion leaves the text unchanged; the end marker of the buffer stays in place.
// The root scanner also gets the raw input and must stay inside it.
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/jsonz/TextBuilder.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"

namespace zufuzz {
namespace {

using Json = nlohmann::ordered_json;

// The builder copies bytes above 127 unchanged, so its callers hand it UTF-8; bytes that do
// not form UTF-8 are replaced here.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = length > 0 && i + length <= text.size();
    for (size_t k = 1; ok && k < length; ++k) {
      ok = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    }
    if (ok && length > 1) {
      // Reject overlong forms, surrogates and values above U+10FFFF.
      uint32_t cp = c & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
      const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= least[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(text, i, length);
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

struct Level {
  char* position;  // where the next member goes: the container's closing bracket
  Json* model;
};

void CheckRootScanner(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const char* end = jsonz::FindRootEnd(text.data());
  if (end != nullptr) {
    FUZZ_CHECK(end >= text.data() && end < text.data() + std::strlen(text.data()),
               "root end outside the text");
    FUZZ_CHECK(*end == '}', "root end is not a brace");
  }
}

}  // namespace

namespace {

uint64_t ReadBits64(InputReader& in) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = (bits << 16) | in.Word();
  return bits;
}

// One insertion of a value (ops 0 to 9) at `at` under key `k` (null in an array): where the
// builder left its position, or null when it refused, and the value the model gets.
struct Insertion {
  char* next = nullptr;
  Json value;
};

Insertion InsertNumber(uint8_t op, InputReader& in, char* at, const char* k) {
  switch (op) {
    case 1: {
      int v = static_cast<int>(in.Word() | (in.Word() << 16));
      return {jsonz::AddInt(at, k, v), v};
    }
    case 2: {
      unsigned v = in.Word() | (static_cast<unsigned>(in.Word()) << 16);
      return {jsonz::AddUnsigned(at, k, v), v};
    }
    case 3: {
      long long v = static_cast<long long>(ReadBits64(in));
      return {jsonz::AddInt64(at, k, v), v};
    }
    case 4: {
      unsigned long long v = ReadBits64(in);
      return {jsonz::AddUInt64(at, k, v), v};
    }
    default: {
      const uint64_t bits = ReadBits64(in);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      char* next = jsonz::AddDouble(at, k, v);
      if (v != v || v - v != 0) return {next, nullptr};  // NaN and infinities are written as null
      return {next, v};
    }
  }
}

Insertion Insert(uint8_t op, InputReader& in, char* at, const char* k) {
  switch (op) {
    case 0: {
      std::string s = ValidUtf8(in.Text());
      return {jsonz::AddString(at, k, s.c_str()), s};
    }
    case 6: {
      bool v = in.Byte() & 1;
      return {jsonz::AddBool(at, k, v), v};
    }
    case 7: return {jsonz::AddNull(at, k), nullptr};
    case 8: return {jsonz::AddObject(at, k), Json::object()};
    case 9: return {jsonz::AddArray(at, k), Json::array()};
    default: return InsertNumber(op, in, at, k);
  }
}

// The text still parses to the model after an insertion the builder took.
void CheckTextIsModel(const std::string& text, const Json& root) {
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const std::exception& e) {
    Fail(__FILE__, __LINE__, std::string("not JSON (") + e.what() + "): " + Quoted(text));
  }
  FUZZ_CHECK(parsed == root, "text " + Quoted(text) + " model " + Quoted(root.dump()));
}

}  // namespace

void CheckJsonzBuilder(const uint8_t* data, size_t size) {
  CheckRootScanner(data, size);

  InputReader in(data, size);
  const size_t capacity = 8 + in.Byte() * 4u;
  std::vector<char> buffer(capacity, '\x55');
  FUZZ_CHECK(jsonz::PrepareBuffer(buffer.data(), buffer.size(), "{}"), "prepare");
  Json root = Json::object();
  std::vector<Level> stack{{jsonz::FindRootEnd(buffer.data()), &root}};
  FUZZ_CHECK(stack.back().position != nullptr, "no root");
  int serial = 0;

  while (!in.Empty()) {
    const uint8_t op = in.Byte() % 12;
    Level& level = stack.back();
    const bool inObject = level.model->is_object();
    std::string key = ValidUtf8(in.Text()) + "#" + std::to_string(serial++);
    if (op == 10) {
      if (stack.size() > 1) {
        char* after = level.position + 1;  // past the closing bracket
        stack.pop_back();
        stack.back().position = after;
      }
      continue;
    }
    if (op == 11) {
      stack.resize(1);
      stack.back().position = jsonz::FindRootEnd(buffer.data());
      FUZZ_CHECK(stack.back().position != nullptr, "root lost");
      continue;
    }
    const std::string before = buffer.data();
    Insertion insertion = Insert(op, in, level.position, inObject ? key.c_str() : nullptr);
    FUZZ_CHECK(buffer.back() == 'J', "end marker overwritten");
    const std::string text = buffer.data();
    if (insertion.next == nullptr) {
      FUZZ_CHECK(text == before, "refused insertion changed the text");
      continue;
    }
    FUZZ_CHECK(text.size() + 1 < capacity, "text fills the buffer");
    Json* added;
    if (inObject) {
      (*level.model)[key] = std::move(insertion.value);
      added = &(*level.model)[key];
    } else {
      level.model->push_back(std::move(insertion.value));
      added = &level.model->back();
    }
    if (op == 8 || op == 9) {
      FUZZ_CHECK(*insertion.next == (op == 8 ? '}' : ']'), "container position");
      stack.push_back({insertion.next, added});
    } else {
      stack.back().position = insertion.next;
    }
    CheckTextIsModel(text, root);
  }
  const char* end = jsonz::FindRootEnd(buffer.data());
  FUZZ_CHECK(end == buffer.data() + std::strlen(buffer.data()) - 1, "root end not the last brace");
}

}  // namespace zufuzz
