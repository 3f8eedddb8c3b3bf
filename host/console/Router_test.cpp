// The console's routes without a socket: which paths fit which pattern, and what a request no
// route takes, or a HEAD, is answered.
#include "host/console/Router.h"

#include <gtest/gtest.h>

namespace visasys::serve {
namespace {

// Runs Matches over a table of pattern and path pairs, each traced by name so that a failure shows
// which pair broke.
TEST(ServeRouterTest, PatternsMatchWholeSegments) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    const char* capture;  // "" when none
  };
  const Case cases[] = {
      {"/api", "/api", true, ""},
      {"/api", "/api/", false, ""},
      {"/api", "/apix", false, ""},
      {"/api/items/:name", "/api/items/dmm", true, "dmm"},
      {"/api/items/:name", "/api/items/GPIB0::5::INSTR", true, "GPIB0::5::INSTR"},
      {"/api/items/:name", "/api/items/", false, ""},
      {"/api/items/:name", "/api/items/a/b", false, ""},
      {"/api/items/:name/alias", "/api/items/dmm/alias", true, "dmm"},
      {"/api/items/:name/alias", "/api/items/dmm/serial", false, ""},
      {"*", "//etc/passwd", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    std::vector<std::string> captures;
    EXPECT_EQ(Router::Matches(c.pattern, c.path, &captures), c.matches);
    // Captures are checked only after a match, because a failed one can leave some behind:
    // "/api/items/a/b" has already captured "a" when it fails.
    if (c.matches && *c.capture != '\0') {
      // Two entries: the whole path first, then the one captured segment.
      ASSERT_EQ(captures.size(), 2u);
      EXPECT_EQ(captures[1], c.capture);
    }
  }
}

// Sends requests through one router whose routes overlap, so the answers show which handler ran.
TEST(ServeRouterTest, RoutesAreTriedInOrderHeadIsGetWithoutBodyAndTheRestFallsThrough) {
  Router router;
  router.Get("/api/items/:name", [](const HttpRequest& request, HttpResponse& response) {
    response.SetContent("item " + request.matches[1], "text/plain");
  });
  router.Put("/api/items/:name", [](const HttpRequest&, HttpResponse& response) { response.status = 201; });
  // Added after the item route, which therefore still wins for its own paths although "*" fits
  // them too.
  router.Get("*", [](const HttpRequest&, HttpResponse& response) { response.SetContent("page", "text/plain"); });
  // Leaves the status alone, so the 404 checked below is the one Dispatch sets.
  router.SetFallback([](const HttpRequest&, HttpResponse& response) { response.SetContent("none", "text/plain"); });
  auto dispatch = [&](const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    return router.Dispatch(request);
  };
  EXPECT_EQ(dispatch("GET", "/api/items/dmm").body, "item dmm");
  EXPECT_EQ(dispatch("PUT", "/api/items/dmm").status, 201);
  EXPECT_EQ(dispatch("GET", "/console.js").body, "page");
  // The GET handler runs for HEAD as well: its Content-Type stays and only the body is emptied.
  const HttpResponse head = dispatch("HEAD", "/api/items/dmm");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Header("Content-Type"), "text/plain");
  // The "*" route was added for GET alone, so a DELETE of the same path reaches the fallback.
  const HttpResponse none = dispatch("DELETE", "/console.js");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "none");
}

TEST(ServeRouterTest, QueriesAndEscapesDecode) {
  HttpRequest request;
  // In a value "%2B" decodes to a plus sign and a bare plus to a space, so "ab%2Bc+d" reads "ab+c
  // d".
  request.query = "a=1&token=ab%2Bc+d&empty";
  EXPECT_EQ(request.QueryValue("token"), "ab+c d");
  EXPECT_EQ(request.QueryValue("a"), "1");
  EXPECT_EQ(request.QueryValue("empty"), "");
  // A missing name gives the same empty text as a name without a value.
  EXPECT_EQ(request.QueryValue("missing"), "");
  // Hex digits count in either case; "-" would show up only if decoding failed.
  EXPECT_EQ(PercentDecoded("%2e%2E/x").value_or("-"), "../x");
  // An escape cut short or with digits that are not hexadecimal fails the whole decoding instead
  // of passing through as text.
  EXPECT_FALSE(PercentDecoded("%2"));
  EXPECT_FALSE(PercentDecoded("%zz"));
  EXPECT_TRUE(IsUtf8("caf\xc3\xa9"));
  EXPECT_FALSE(IsUtf8("\xc0\xaf"));          // an overlong '/'
  EXPECT_FALSE(IsUtf8("\xed\xa0\x80"));      // a surrogate
  EXPECT_FALSE(IsUtf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(IsUtf8("ab\xff"));
}

}  // namespace
}  // namespace visasys::serve
