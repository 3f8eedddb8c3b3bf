/*
 * Looks up headers and query values in HTTP messages and decodes the text a client sends. Header
 * searches ignore ASCII case and walk the list in order, so the first match wins. Query values
 * stay encoded until QueryValue is asked for one; it relies on PercentDecoded, which returns
 * nothing for a malformed escape and leaves the caller to decide what that means.
 */
#include "host/console/HttpMessage.h"

#include "rules/CaseRules.h"
#include "rules/WideText.h"

#include <cstdint>

namespace visasys::serve {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Header names are ASCII words of the protocol, not text of any locale's.
bool HeaderNameEquals(std::string_view a, std::string_view b) { return zu::rules::EqualNoCaseAscii(a, b); }

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (HeaderNameEquals(key, name)) return value;
  }
  return std::nullopt;
}

std::string HttpRequest::HeaderOr(std::string_view name, std::string fallback) const {
  return Header(name).value_or(std::move(fallback));
}

// Reveals repeated headers, which Header hides by returning the first.
size_t HttpRequest::HeaderCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& header : headers) count += HeaderNameEquals(header.first, name) ? 1 : 0;
  return count;
}

std::string HttpRequest::QueryValue(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const size_t equals = pair.find('=');
    // The name is compared undecoded, so a key sent as "a%62" does not match "ab".
    if (pair.substr(0, equals) == name) {
      if (equals == std::string_view::npos) return {};
      std::string value(pair.substr(equals + 1));
      // Plus signs must become spaces before the escapes are decoded: "a+b%2Bc" gives "a b+c",
      // keeping the escaped plus.
      for (char& c : value) {
        if (c == '+') c = ' ';
      }
      // A malformed value reads as empty, just like an absent one.
      return PercentDecoded(value).value_or("");
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

void HttpResponse::SetContent(std::string content, const std::string& contentType) {
  body = std::move(content);
  SetHeader("Content-Type", contentType);
}

void HttpResponse::SetHeader(const std::string& name, const std::string& value) {
  for (auto& header : headers) {
    if (HeaderNameEquals(header.first, name)) {
      // Replaces the value in place; the name keeps its earlier spelling.
      header.second = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (HeaderNameEquals(key, name)) return value;
  }
  return {};
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be present: "%4" has size 2, and 0 + 2 >= 2 refuses it.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%C3" gives 12 * 16 + 3 = 195, one raw byte; the result may hold NUL or invalid UTF-8.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool IsUtf8(std::string_view text) { return zu::rules::IsValidUtf8(text.data(), text.size()); }

}  // namespace visasys::serve
