/*
 * Decides which address the console listens on and which requests it takes. ParseListen turns the
 * option's text into a ListenAddress, and NewToken makes a random token. RequestGuard combines an
 * address, the port, a token and extra origins; its Check tests a request in a fixed order
 * (duplicate headers, host, origin, token, body form) and returns the first Refusal, or nothing
 * when the request may go on. Host and Origin share one rule for the server's own names,
 * OwnAddress.
 */
#include "host/console/Security.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "rules/CaseRules.h"

namespace visasys::serve {

namespace {

// Schemes, host names and media types are ASCII words whatever the locale.
using zu::rules::ToLowerAscii;

// inet_pton takes only the full dotted form with four numbers, so a short form such as "127.1" is
// no address here.
bool IsIpv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIpv6(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// Splits "name:port" or "[v6]:port"; false when there is no port.
bool SplitHostPort(std::string_view text, std::string* host, std::string* port) {
  // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:7080" gives "::1"
  // and "7080", "[::1]" leaves the port empty, and "[::1]x" fails.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(text.substr(1, close - 1));
    if (close + 1 == text.size()) {
      port->clear();
      return true;
    }
    if (text[close + 1] != ':') return false;
    *port = std::string(text.substr(close + 2));
    return true;
  }
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    *host = std::string(text);
    port->clear();
    return true;
  }
  if (text.find(':') != colon) return false;  // a bare IPv6 address
  *host = std::string(text.substr(0, colon));
  *port = std::string(text.substr(colon + 1));
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Takes the port as an argument because the address may hold 0, which asks for any free port.
std::string ListenAddress::HostPort(int actualPort) const {
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(actualPort);
}

bool ListenAddress::IsDefault() const { return host == "127.0.0.1"; }

bool ListenAddress::IsLoopback() const { return ipv6 ? host == "::1" : StartsWith(host, "127."); }

bool ListenAddress::IsWildcard() const { return host == "0.0.0.0" || host == "::"; }

ListenAddress ParseListen(const std::string& text) {
  std::string host, port;
  if (!SplitHostPort(text, &host, &port) || port.empty()) {
    throw HostError(kExitUsage, "--listen '" + text + "': give ADDR:PORT, e.g. 127.0.0.1:7080 or [::1]:7080");
  }
  // Turned into an address here, since the checks below accept only numeric ones.
  if (ToLowerAscii(host) == "localhost") host = "127.0.0.1";
  ListenAddress address;
  address.host = host;
  address.ipv6 = IsIpv6(host);
  if (!address.ipv6 && !IsIpv4(host)) {
    throw HostError(kExitUsage, "--listen '" + text + "': " + host + " is no IP address");
  }
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(port.c_str(), &end, 10);
  // strtol would also take leading spaces or a sign, so the first character must be a digit: "+80"
  // is refused. port[0] exists because an empty port was turned away above.
  if (*end != '\0' || errno != 0 || number < 0 || number > 65535 || !std::isdigit(static_cast<unsigned char>(port[0]))) {
    throw HostError(kExitUsage, "--listen '" + text + "': the port must be 0 to 65535 (0: any free port)");
  }
  address.port = static_cast<int>(number);
  return address;
}

std::string NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until all
  // 32 are filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw HostError(kExitRefused, "making a token", kit::ErrnoText(errno));
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  // Each byte becomes two digits, high half first: 0xa7 gives "a7", so the token has 64
  // characters.
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

bool TokensEqual(std::string_view given, std::string_view expected) {
  // Every byte of the expected token is looked at, whatever the given one holds.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  // Differences are gathered with OR and there is no early exit, so the time taken does not tell
  // where the first wrong byte is. A given token that is too short is compared as if filled up
  // with zeros; the length bit set above already makes it fail.
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= a ^ static_cast<unsigned char>(expected[i]);
  }
  // An empty expected token equals nothing, not even an empty given one.
  return difference == 0 && !expected.empty();
}

// The first pair with exactly this name wins. Only the first '=' splits a pair, so in "a=1; b=x=y"
// the value of b is "x=y".
std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(start, end - start);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

RequestGuard::RequestGuard(ListenAddress address, int port, std::string token, std::vector<std::string> origins)
    : address_(std::move(address)), port_(port), token_(std::move(token)) {
  for (const std::string& origin : origins) {
    std::string o = ToLowerAscii(origin);
    while (!o.empty() && o.back() == '/') o.pop_back();
    origins_.push_back(o);
  }
}

bool RequestGuard::HostAccepted(std::string_view hostHeader) const {
  std::string host, port;
  if (hostHeader.empty() || !SplitHostPort(hostHeader, &host, &port)) return false;
  // Behind a proxy the Host is the proxy's public name.
  for (const std::string& origin : origins_) {
    const size_t scheme = origin.find("://");
    if (scheme != std::string::npos && origin.substr(scheme + 3) == ToLowerAscii(hostHeader)) return true;
  }
  return OwnAddress(ToLowerAscii(host), port);
}

// Expects host in lower case, as both callers pass it.
bool RequestGuard::OwnAddress(const std::string& host, const std::string& port) const {
  const std::string ownPort = std::to_string(port_);
  if (port.empty() ? port_ != 80 : port != ownPort) return false;
  if (host == address_.host) return true;
  if (address_.IsLoopback()) return host == "localhost";
  // Any address of this machine may name it; a name may not, unless given with --origin:
  // that is what keeps a rebinding name out.
  if (address_.IsWildcard()) return IsIpv4(host) || IsIpv6(host);
  return false;
}

bool RequestGuard::OriginAccepted(std::string_view origin) const {
  const std::string o = ToLowerAscii(origin);
  for (const std::string& own : origins_) {
    if (o == own) return true;
  }
  // The scheme counts: http:// of a proxy's https:// name is another origin, a page served
  // without TLS by whoever answers for that name on port 80.
  if (!StartsWith(o, "http://")) return false;
  std::string host, port;
  return SplitHostPort(std::string_view(o).substr(7), &host, &port) && OwnAddress(host, port);
}

bool RequestGuard::TokenAccepted(const RequestFacts& request) const {
  // An empty token switches this check off.
  if (token_.empty()) return true;
  // The scheme's name has no letter case (RFC 9110, 11.1).
  const std::string_view authorization = request.authorization;
  // The prefix "bearer " is 7 characters long, and something must follow it. A wrong token here is
  // not final: the cookie is still tried.
  if (authorization.size() > 7 && ToLowerAscii(authorization.substr(0, 7)) == "bearer ") {
    std::string_view given = authorization.substr(7);
    while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
    if (TokensEqual(given, token_)) return true;
  }
  const std::optional<std::string> cookie = CookieValue(request.cookie, kTokenCookie);
  return cookie && TokensEqual(*cookie, token_);
}

std::optional<Refusal> RequestGuard::Check(const RequestFacts& request) const {
  // Comes first, because the later checks look at a single value of each header.
  if (!request.duplicated.empty()) {
    return Refusal{400, "DUPLICATE_HEADER", "the request has more than one " + request.duplicated + " header"};
  }
  if (!HostAccepted(request.host)) {
    return Refusal{403, "FOREIGN_HOST",
                   "the Host '" + request.host + "' does not name this server; open it by its address"};
  }
  // An empty Origin is no origin of ours either: it is refused, not taken for none.
  if (request.origin && !OriginAccepted(*request.origin)) {
    return Refusal{403, "FOREIGN_ORIGIN", "requests from pages of '" + *request.origin + "' are refused"};
  }
  // Browsers can leave Origin out, for example when a link is followed, so the fetch-site value is
  // consulted in that case.
  if (!request.origin && request.fetchSite == "cross-site") {
    return Refusal{403, "FOREIGN_ORIGIN", "cross-site requests are refused"};
  }
  // On a first visit the browser has no cookie yet, so GET / with a token in its query passes
  // without TokenAccepted. Check does not compare that query value.
  const bool login = request.method == "GET" && request.path == "/" && !request.tokenQuery.empty();
  if (!login && !TokenAccepted(request)) {
    return Refusal{401, "TOKEN_REQUIRED",
                   "this server needs its token: open the address printed at its start (…/?token=…), "
                   "or send 'Authorization: Bearer TOKEN'"};
  }
  if (!request.transferEncoding.empty()) {
    return Refusal{411, "LENGTH_REQUIRED", "a request body must be sent with its Content-Length, not in chunks"};
  }
  // Applies to every other method, even without a body. An HTML form cannot send this media type,
  // and a script of another origin has to ask by a CORS preflight first.
  if (request.method != "GET" && request.method != "HEAD") {
    // Parameters are cut off before comparing: "application/json ; charset=utf-8" leaves
    // "application/json " and the loop below drops the space.
    const std::string type = ToLowerAscii(request.contentType.substr(0, request.contentType.find(';')));
    std::string trimmed = type;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (trimmed != "application/json") {
      return Refusal{415, "JSON_REQUIRED", "a request that changes something must be sent as application/json"};
    }
  }
  return std::nullopt;
}

}  // namespace visasys::serve
