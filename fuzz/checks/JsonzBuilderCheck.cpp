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
    const char* k = inObject ? key.c_str() : nullptr;
    auto place = [&](Json value) -> Json* {
      if (inObject) {
        (*level.model)[key] = std::move(value);
        return &(*level.model)[key];
      }
      level.model->push_back(std::move(value));
      return &level.model->back();
    };
    const std::string before = buffer.data();
    char* next = nullptr;
    Json* added = nullptr;
    Json value;
    switch (op) {
      case 0: {
        std::string s = ValidUtf8(in.Text());
        next = jsonz::AddString(level.position, k, s.c_str());
        value = s;
        break;
      }
      case 1: {
        int v = static_cast<int>(in.Word() | (in.Word() << 16));
        next = jsonz::AddInt(level.position, k, v);
        value = v;
        break;
      }
      case 2: {
        unsigned v = in.Word() | (static_cast<unsigned>(in.Word()) << 16);
        next = jsonz::AddUnsigned(level.position, k, v);
        value = v;
        break;
      }
      case 3: {
        uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 16) | in.Word();
        long long v = static_cast<long long>(bits);
        next = jsonz::AddInt64(level.position, k, v);
        value = v;
        break;
      }
      case 4: {
        unsigned long long v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 16) | in.Word();
        next = jsonz::AddUInt64(level.position, k, v);
        value = v;
        break;
      }
      case 5: {
        uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 16) | in.Word();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        next = jsonz::AddDouble(level.position, k, v);
        if (v != v || v - v != 0) {
          value = nullptr;  // NaN and infinities are written as null
        } else {
          value = v;
        }
        break;
      }
      case 6: {
        bool v = in.Byte() & 1;
        next = jsonz::AddBool(level.position, k, v);
        value = v;
        break;
      }
      case 7:
        next = jsonz::AddNull(level.position, k);
        value = nullptr;
        break;
      case 8:
        next = jsonz::AddObject(level.position, k);
        value = Json::object();
        break;
      case 9:
        next = jsonz::AddArray(level.position, k);
        value = Json::array();
        break;
      case 10:
        if (stack.size() > 1) {
          char* after = level.position + 1;  // past the closing bracket
          stack.pop_back();
          stack.back().position = after;
        }
        continue;
      default:
        stack.resize(1);
        stack.back().position = jsonz::FindRootEnd(buffer.data());
        FUZZ_CHECK(stack.back().position != nullptr, "root lost");
        continue;
    }
    FUZZ_CHECK(buffer.back() == 'J', "end marker overwritten");
    const std::string text = buffer.data();
    if (next == nullptr) {
      FUZZ_CHECK(text == before, "refused insertion changed the text");
      continue;
    }
    FUZZ_CHECK(text.size() + 1 < capacity, "text fills the buffer");
    added = place(std::move(value));
    if (op == 8 || op == 9) {
      FUZZ_CHECK(*next == (op == 8 ? '}' : ']'), "container position");
      stack.push_back({next, added});
    } else {
      stack.back().position = next;
    }
    Json parsed;
    try {
      parsed = Json::parse(text);
    } catch (const std::exception& e) {
      Fail(__FILE__, __LINE__, std::string("not JSON (") + e.what() + "): " + Quoted(text));
    }
    FUZZ_CHECK(parsed == root, "text " + Quoted(text) + " model " + Quoted(root.dump()));
  }
  const char* end = jsonz::FindRootEnd(buffer.data());
  FUZZ_CHECK(end == buffer.data() + std::strlen(buffer.data()) - 1, "root end not the last brace");
}

}  // namespace zufuzz
