// The console's guards: where it listens, who may talk to it, and which requests it takes.
//
// - It listens on 127.0.0.1 unless told otherwise; any other address (127.0.0.2 and ::1
//   included: the one default is the rule) needs a token, given or generated.
// - With a token every request carries it, as "Authorization: Bearer T" or as the cookie
//   the page gets from GET /?token=T; tokens are compared in constant time.
// - Host must name the server itself (its address and port, "localhost" on a loopback
//   address, or an origin given with --origin), and Origin, when sent, too: a page of another
//   site, or of a name that rebinds to this address, is refused.
// - A request that changes state (any method but GET and HEAD) must say
//   Content-Type: application/json, which a cross-site form cannot send.
// - A body must announce its length: one sent in chunks could grow past every limit before
//   it is judged.
// - Host and Origin come once: two of them could be read differently by a proxy and by us.
// Everything here is a pure function of the request's fields, for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace visasys::serve {

inline constexpr const char* kDefaultListen = "127.0.0.1:7080";
inline constexpr const char* kTokenCookie = "visasys_token";

struct ListenAddress {
  std::string host;  // an IP address (IPv6 without brackets)
  int port = 0;      // 0: any free port
  bool ipv6 = false;
  // "127.0.0.1:7080", "[::1]:7080"
  std::string HostPort(int actualPort) const;
  // The address every client of this machine may reach without a token.
  bool IsDefault() const;
  bool IsLoopback() const;
  bool IsWildcard() const;
};

// Parses "ADDR:PORT" ("[V6]:PORT" for IPv6; "localhost" means 127.0.0.1). Throws HostError
// (usage) for anything else.
ListenAddress ParseListen(const std::string& text);

// 32 random bytes from the kernel, as 64 hexadecimal digits. Throws HostError on failure.
std::string NewToken();

// Equality whose time depends on the lengths only, not on where the texts differ.
bool TokensEqual(std::string_view given, std::string_view expected);

// The value of cookie `name` in a Cookie header, or nothing.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

struct RequestFacts {
  std::string method;
  std::string path;
  std::string host;           // Host header
  std::optional<std::string> origin;  // Origin header
  std::string fetchSite;      // Sec-Fetch-Site, "" when absent
  std::string contentType;    // Content-Type, "" when absent
  std::string authorization;  // Authorization header
  std::string cookie;         // Cookie header
  std::string tokenQuery;     // ?token= of the request, "" when absent
  std::string transferEncoding;  // Transfer-Encoding header
  std::string duplicated;        // Host or Origin when the request has it more than once
};

struct Refusal {
  int status;            // HTTP status
  std::string codeName;  // a word for scripts: "FOREIGN_HOST", ...
  std::string message;
};

class RequestGuard {
 public:
  // `token` empty: no token asked for. `origins`: further origins ("https://lab.example")
  // whose requests are the server's own, as behind a proxy.
  RequestGuard(ListenAddress address, int port, std::string token, std::vector<std::string> origins);

  // Nothing when the request may go on.
  std::optional<Refusal> Check(const RequestFacts& request) const;
  bool HostAccepted(std::string_view host) const;
  // An origin given with --origin, or http:// and the server's own address.
  bool OriginAccepted(std::string_view origin) const;
  bool TokenAccepted(const RequestFacts& request) const;
  const std::string& token() const { return token_; }

 private:
  // The server's address and port (or "localhost", or any address when it listens on all).
  bool OwnAddress(const std::string& host, const std::string& port) const;

  ListenAddress address_;
  int port_;
  std::string token_;
  std::vector<std::string> origins_;
};

}  // namespace visasys::serve
