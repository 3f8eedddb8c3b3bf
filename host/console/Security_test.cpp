// The console's guards as pure functions: which addresses need a token, which Host and Origin
// headers name the server itself, and which requests are refused before any route runs.
#include "host/console/Security.h"

#include <gtest/gtest.h>

#include "host/client/Errors.h"

namespace visasys::serve {
namespace {

// Parses each accepted text and checks the parts and the two judgements made from them. Every
// rejected text must throw HostError with the usage status.
TEST(ServeListenTest, AddressesParseAndOnlyTheDefaultGoesWithoutAToken) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool isDefault;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:7080", "127.0.0.1", 7080, true, true},
      {"localhost:0", "127.0.0.1", 0, true, true},
      {"127.0.0.2:8000", "127.0.0.2", 8000, false, true},
      {"[::1]:7080", "::1", 7080, false, true},
      {"0.0.0.0:80", "0.0.0.0", 80, false, false},
      {"192.168.1.5:65535", "192.168.1.5", 65535, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ListenAddress address = ParseListen(c.text);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.IsDefault(), c.isDefault);
    EXPECT_EQ(address.IsLoopback(), c.loopback);
  }
  // 70000 lies above the highest port, 65535; "::1:80" lacks the brackets that separate an IPv6
  // address from its port; "[::1]80" lacks the colon after them; and a name other than localhost
  // is not accepted as an address.
  for (const char* bad : {"", "7080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:70000", "127.0.0.1:-1", "127.0.0.1:8x",
                          "lab.example:80", "::1:80", "[::1]", "[::1]80"}) {
    SCOPED_TRACE(bad);
    // Caught by hand because the status matters as well as the type. ADD_FAILURE does not end the
    // test, so the remaining texts are still tried.
    try {
      ParseListen(bad);
      ADD_FAILURE() << "accepted";
    } catch (const HostError& error) {
      EXPECT_EQ(error.status(), kExitUsage);
    }
  }
}

// 32 random bytes at two hexadecimal digits each give the 64 characters checked here.
TEST(ServeTokenTest, TokensAreRandomHexAndCompareOnlyWhenEqual) {
  const std::string a = NewToken(), b = NewToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(TokensEqual(a, a));
  EXPECT_FALSE(TokensEqual(b, a));
  // One digit too few and one too many: a shared prefix of 63 or 64 characters must not count as a
  // match.
  EXPECT_FALSE(TokensEqual(a.substr(0, 63), a));
  EXPECT_FALSE(TokensEqual(a + "0", a));
  EXPECT_FALSE(TokensEqual("", a));
  EXPECT_FALSE(TokensEqual("", ""));  // no token is never a match
}

TEST(ServeTokenTest, CookiesAreFoundByExactName) {
  // The "-" stands for a missing cookie, so a failed lookup shows up as a wrong value instead of
  // an access to an empty optional.
  EXPECT_EQ(CookieValue("visasys_token=abc", kTokenCookie).value_or("-"), "abc");
  EXPECT_EQ(CookieValue("a=1; visasys_token=abc; b=2", kTokenCookie).value_or("-"), "abc");
  // The wanted name is only the tail of this cookie's name; a plain substring search would wrongly
  // find it.
  EXPECT_FALSE(CookieValue("xvisasys_token=abc", kTokenCookie));
  EXPECT_FALSE(CookieValue("", kTokenCookie));
}

// Builds the barest request: the origin stays unset and the other fields empty, so each case adds
// just what it tests. The default path is not "/", which matters for the cases with a token in the
// query.
RequestFacts Get(const std::string& host, const std::string& path = "/api/items") {
  RequestFacts facts;
  facts.method = "GET";
  facts.path = path;
  facts.host = host;
  return facts;
}

// Calls HostAccepted directly, so tokens and the other request fields have no influence on the
// result.
TEST(ServeGuardTest, HostMustNameTheServerItself) {
  const RequestGuard loopback(ParseListen("127.0.0.1:7080"), 7080, "", {});
  const RequestGuard wildcard(ParseListen("0.0.0.0:7080"), 7080, "t", {});
  const RequestGuard proxied(ParseListen("127.0.0.1:7080"), 7080, "", {"https://lab.example"});
  struct Case {
    const RequestGuard* guard;
    const char* host;
    bool accepted;
  };
  // The port must match too: 7081 and a missing port are refused on 7080. The wildcard guard takes
  // any address literal but no unknown name, since rebinding needs a name. The proxied guard takes
  // its origin's host without a port, and still its own address.
  const Case cases[] = {
      {&loopback, "127.0.0.1:7080", true},
      {&loopback, "localhost:7080", true},
      {&loopback, "LOCALHOST:7080", true},
      {&loopback, "127.0.0.1:7081", false},
      {&loopback, "127.0.0.1", false},
      {&loopback, "evil.example:7080", false},  // a name that rebinds to 127.0.0.1
      {&loopback, "", false},
      {&wildcard, "192.168.1.5:7080", true},
      {&wildcard, "[fe80::1]:7080", true},
      {&wildcard, "lab-controller:7080", false},
      {&proxied, "lab.example", true},
      {&proxied, "127.0.0.1:7080", true},
      {&proxied, "other.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.guard->HostAccepted(c.host), c.accepted);
  }
}

TEST(ServeGuardTest, RequestsAreRefusedForTheirOriginTokenAndContentType) {
  const RequestGuard open(ParseListen("127.0.0.1:7080"), 7080, "", {"https://lab.example"});
  const RequestGuard tokened(ParseListen("127.0.0.2:7080"), 7080, "s3cret", {});
  // Takes the facts by value, so a change for one case never reaches the shared requests below.
  auto with = [](RequestFacts facts, auto change) {
    change(facts);
    return facts;
  };
  const RequestFacts get = Get("127.0.0.1:7080");
  // Names the address of the guard with the token; with the other Host a case would fail on that
  // instead of reaching the token check.
  const RequestFacts getB = Get("127.0.0.2:7080");
  struct Case {
    const char* what;
    const RequestGuard* guard;
    RequestFacts facts;
    int status;  // 0: let through
  };
  const Case cases[] = {
      {"plain GET", &open, get, 0},
      {"own origin", &open, with(get, [](RequestFacts& f) { f.origin = "http://127.0.0.1:7080"; }), 0},
      {"proxy origin", &open, with(get, [](RequestFacts& f) { f.origin = "https://lab.example"; }), 0},
      {"foreign origin", &open, with(get, [](RequestFacts& f) { f.origin = "http://evil.example"; }), 403},
      {"null origin", &open, with(get, [](RequestFacts& f) { f.origin = "null"; }), 403},
      {"empty origin", &open, with(get, [](RequestFacts& f) { f.origin = ""; }), 403},
      {"the proxy's name without TLS", &open, with(Get("lab.example"), [](RequestFacts& f) { f.origin = "http://lab.example"; }), 403},
      {"the proxy's origin", &open, with(Get("lab.example"), [](RequestFacts& f) { f.origin = "https://lab.example"; }), 0},
      {"two Hosts", &open, with(get, [](RequestFacts& f) { f.duplicated = "Host"; }), 400},
      {"two Origins", &open, with(get, [](RequestFacts& f) { f.duplicated = "Origin"; }), 400},
      {"cross-site fetch", &open, with(get, [](RequestFacts& f) { f.fetchSite = "cross-site"; }), 403},
      {"foreign host", &open, Get("evil.example:7080"), 403},
      {"POST as a form", &open, with(get, [](RequestFacts& f) {
         f.method = "POST";
         f.contentType = "application/x-www-form-urlencoded";
       }), 415},
      {"PUT without a type", &open, with(get, [](RequestFacts& f) { f.method = "PUT"; }), 415},
      {"DELETE as JSON", &open, with(get, [](RequestFacts& f) {
         // DELETE needs the JSON type even without a body; the type is matched regardless of case
         // and of the charset parameter.
         f.method = "DELETE";
         f.contentType = "Application/JSON; charset=utf-8";
       }), 0},
      {"body in chunks", &open, with(get, [](RequestFacts& f) {
         f.method = "POST";
         // The type is valid here, so that the chunked encoding alone causes the 411.
         f.contentType = "application/json";
         f.transferEncoding = "chunked";
       }), 411},
      {"no token", &tokened, getB, 401},
      {"wrong token", &tokened, with(getB, [](RequestFacts& f) { f.authorization = "Bearer s3cre"; }), 401},
      {"header token", &tokened, with(getB, [](RequestFacts& f) { f.authorization = "Bearer s3cret"; }), 0},
      {"scheme in lower case", &tokened, with(getB, [](RequestFacts& f) { f.authorization = "bearer s3cret"; }), 0},
      {"another scheme", &tokened, with(getB, [](RequestFacts& f) { f.authorization = "Basic s3cret"; }), 401},
      {"no token after the scheme", &tokened, with(getB, [](RequestFacts& f) { f.authorization = "Bearer "; }), 401},
      {"cookie token", &tokened, with(getB, [](RequestFacts& f) { f.cookie = "visasys_token=s3cret"; }), 0},
      {"login address", &tokened, with(Get("127.0.0.2:7080", "/"), [](RequestFacts& f) { f.tokenQuery = "x"; }), 0},
      {"token in another query", &tokened, with(getB, [](RequestFacts& f) { f.tokenQuery = "s3cret"; }), 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Refusal> refusal = c.guard->Check(c.facts);
    // A missing refusal counts as 0, the table's value for a request let through; on a mismatch
    // the refusal's message is printed.
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << (refusal ? refusal->message : "");
  }
}

}  // namespace
}  // namespace visasys::serve
