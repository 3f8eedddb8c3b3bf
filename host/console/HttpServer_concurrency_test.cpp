// The console's HTTP transport on its own, with a service of the test's and short deadlines,
// driven from raw loopback sockets: what a connection's bytes can make of the guards, heads
// that never end, bounds on connections, streams, and a prompt stop.
#include "host/console/HttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "host/client/Errors.h"
#include "foundation/testing/StandardErrorCapture.h"
#include "host/testing/RawPeer.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/testing/ProgramFaults.h"

namespace visasys::serve {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using visasys::testing::RawAnswer;
using visasys::testing::RawPeer;

// The longest a test waits for something that should happen almost at once. The timed waits return
// false when it runs out, so a broken transport shows as a failed expectation instead of an
// endless wait.
constexpr auto kBound = std::chrono::seconds(30);

// A stream the test feeds.
class FedStream : public ResponseStream {
 public:
  // Only stores the waker. Text fed before this call wakes nobody and stays queued until the next
  // Take().
  void Watch(std::function<void()> waker) override {
    std::lock_guard<std::mutex> hold(mutex_);
    waker_ = std::move(waker);
  }
  std::optional<std::string> Take() override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The end wins over queued text: whatever was fed but not yet taken when End() runs is
    // dropped. A test therefore reads what it fed before it ends the stream.
    if (ended_) return std::nullopt;
    std::string text;
    // Swapping under the lock empties the queue, so each piece of text is handed out once. With
    // nothing queued the result is an empty string, which means "nothing yet" and not the end.
    text.swap(queued_);
    return text;
  }
  void Cancel() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      cancelled_ = true;
    }
    cancelledChanged_.notify_all();
  }
  // An hour, far longer than any test, so that no heartbeat text turns up among the bytes the
  // tests compare.
  std::chrono::milliseconds heartbeat() const override { return std::chrono::hours(1); }
  std::string heartbeatText() const override { return ":\n"; }

  void Feed(const std::string& text) { Change([&] { queued_ += text; }); }
  void End() { Change([&] { ended_ = true; }); }
  bool cancelled() {
    std::lock_guard<std::mutex> hold(mutex_);
    return cancelled_;
  }
  // Returns true at once when Cancel() came first, because the predicate is checked before
  // waiting; false means kBound passed without a cancel.
  bool WaitForCancel() {
    std::unique_lock<std::mutex> hold(mutex_);
    return cancelledChanged_.wait_for(hold, kBound, [this] { return cancelled_; });
  }

 private:
  // Runs the edit under the mutex but calls a copy of the waker after releasing it. The waker may
  // lead straight to Take(), which locks the same non-recursive mutex and would deadlock if it
  // were still held here.
  template <typename Edit>
  void Change(Edit edit) {
    std::function<void()> waker;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      edit();
      waker = waker_;
    }
    // Empty until the transport has called Watch(); calling an empty std::function would throw.
    if (waker) waker();
  }
  std::mutex mutex_;
  std::condition_variable cancelledChanged_;
  std::function<void()> waker_;
  std::string queued_;
  bool ended_ = false;
  bool cancelled_ = false;
};

// Refuses /refuse by its head; answers every other request with "METHOD PATH BODYSIZE";
// /hold waits until the test releases it, /throw throws, /stream streams.
class TestService : public HttpService {
 public:
  // Called on the socket thread while handlers may be inside Answer(). It reads only its argument
  // and touches no member, so it needs no lock.
  std::optional<HttpResponse> CheckHead(const HttpRequest& head) override {
    if (head.path != "/refuse") return std::nullopt;
    HttpResponse refusal;
    refusal.status = 403;
    refusal.SetContent("refused\n", "text/plain");
    return refusal;
  }

  // Handler threads enter here concurrently, and the mutex guards the record and the counters. The
  // request is recorded before anything else happens to it, so /hold and /throw count as answered
  // too.
  HttpResponse Answer(HttpRequest& request) override {
    std::unique_lock<std::mutex> hold(mutex_);
    answered_.push_back(request.method + " " + request.path);
    if (request.path == "/hold") {
      ++holding_;
      changed_.notify_all();
      // Waiting gives up the mutex, so other handlers can answer while this one is held. released_
      // is not set back, so after Release() a later /hold passes straight through.
      changed_.wait_for(hold, kBound, [this] { return released_; });
    }
    if (request.path == "/throw") throw std::runtime_error("the library's own words");
    HttpResponse response;
    if (request.path == "/stream") {
      response.SetHeader("Content-Type", "text/event-stream");
      // Every /stream request of one service gets this same stream object, so a test opens only
      // one stream on each Transport.
      response.stream = stream_;
      return response;
    }
    // The body size in the answer shows that the whole body reached the handler: a POST to /two
    // with "abc" gives "POST /two 3".
    response.SetContent(request.method + " " + request.path + " " + std::to_string(request.body.size()), "text/plain");
    return response;
  }

  // The reason becomes the body unchanged, and the status is whatever the transport chose, so a
  // test sees the transport's own verdict.
  HttpResponse Refusal(int status, const std::string&, const std::string& reason) override {
    HttpResponse response;
    response.status = status;
    response.SetContent(reason, "text/plain");
    return response;
  }

  std::vector<std::string> answered() {
    std::lock_guard<std::mutex> hold(mutex_);
    return answered_;
  }
  // holding_ counts arrivals at /hold and is not lowered when they leave, so this tells that at
  // least `count` requests have got there, not that they are still held.
  bool WaitForHolders(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, kBound, [&] { return holding_ >= count; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Needs no lock: the pointer is set at construction and not changed afterwards, and FedStream
  // guards its own state.
  const std::shared_ptr<FedStream>& stream() const { return stream_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> answered_;
  size_t holding_ = 0;
  bool released_ = false;
  std::shared_ptr<FedStream> stream_ = std::make_shared<FedStream>();
};

// Limits small enough to be crossed quickly. The sizes matter to the refusal cases: an announced
// body of 5000 bytes exceeds 4096, and a header of 3000 bytes exceeds 2048. A test that needs idle
// connections to stay open must raise headerDeadline, since 300 ms also bounds the wait for a next
// request.
HttpLimits ShortLimits() {
  HttpLimits limits;
  limits.bodyBytes = 4096;
  limits.headerBytes = 2048;
  limits.headerDeadline = std::chrono::milliseconds(300);
  limits.bodyDeadline = std::chrono::milliseconds(300);
  limits.writeDeadline = std::chrono::milliseconds(2000);
  limits.lingerDeadline = std::chrono::milliseconds(300);
  limits.handlerThreads = 2;
  return limits;
}

class Transport {
 public:
  explicit Transport(HttpLimits limits = ShortLimits())
      : server_(limits, service_, {{"X-Common", "yes"}}) {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // Listen() returns the one chosen.
    port_ = server_.Listen("127.0.0.1", 0);
    server_.Start();
  }
  ~Transport() {
    // Release comes before Stop(), which joins the handler threads: a handler still waiting in
    // /hold would otherwise keep it there for up to kBound.
    service_.Release();
    server_.Stop();
  }
  // The server counts connections by remote address, so different loopback source addresses let
  // one test act as several peers.
  std::unique_ptr<RawPeer> Peer(const std::string& source = "") {
    return std::make_unique<RawPeer>("127.0.0.1", port_, source);
  }
  TestService& service() { return service_; }
  HttpServer& server() { return server_; }

 private:
  // Declared before server_, so it is built first and destroyed last. The server keeps a reference
  // to it and its threads call it until Stop() has joined them.
  TestService service_;
  HttpServer server_;
  int port_ = 0;
};

// `extra` must consist of whole header lines, each with its own CRLF, because the blank line that
// ends the head follows it directly.
std::string Get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A complete, well-formed request with its own two-byte body. If the server parsed anything after
// a refused head, this would be answered and recorded as "PUT /smuggled".
const std::string kSmuggled = "PUT /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";

// Looks for a substring in the "METHOD PATH" records as they stand now. A false result is
// conclusive only once the connection in question has been answered or closed.
bool WasAnswered(TestService& service, const std::string& what) {
  for (const std::string& answered : service.answered()) {
    if (answered.find(what) != std::string::npos) return true;
  }
  return false;
}

TEST(HttpTransportTest, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  Transport transport;
  auto peer = transport.Peer();
  // All three requests leave in one send. The body "abc" must be consumed exactly: one byte more
  // or less and the third request would start at the wrong place.
  ASSERT_TRUE(peer->Send(Get("/one") + "POST /two HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc" +
                         Get("/three")));
  const std::vector<RawAnswer> answers = peer->ReadAnswers(3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].body, "GET /one 0");
  EXPECT_EQ(answers[1].body, "POST /two 3");
  EXPECT_EQ(answers[2].body, "GET /three 0");
  EXPECT_TRUE(answers[0].HasHeader("X-Common"));
  EXPECT_FALSE(peer->closed());
  // A client that asks for the continuation gets it before it sends the body.
  ASSERT_TRUE(peer->Send("POST /four HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n"));
  // The body is withheld until the interim answer is seen, so a server that waited for the body
  // first would fail here.
  const std::string interim = peer->ReadUntil([](const std::string& bytes) { return bytes.find("100 Continue") != std::string::npos; });
  ASSERT_THAT(interim, HasSubstr("HTTP/1.1 100 Continue\r\n\r\n"));
  // "xy" completes /four and the next request follows in the same send. Its "Connection: close"
  // makes the server end the connection, which is what lets ReadToEnd() finish.
  ASSERT_TRUE(peer->Send("xy" + Get("/five", "Connection: close\r\n")));
  peer->ReadToEnd();
  EXPECT_TRUE(peer->closed());
  EXPECT_EQ(transport.service().answered(),
            (std::vector<std::string>{"GET /one", "POST /two", "GET /three", "POST /four", "GET /five"}));
}

// Whatever follows a refused head (its body, or anything sent after the answer) is never
// read as a request: one answer, then the end of the connection.
TEST(HttpTransportTest, ARefusedRequestEndsItsConnectionAndNothingAfterItsHeadIsARequest) {
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  // The length of exactly one smuggled request. In the first case one copy is thus the refused
  // request's declared body and the second lies beyond it; neither may be parsed.
  const std::string length = "Content-Length: " + std::to_string(kSmuggled.size()) + "\r\n";
  const Case cases[] = {
      {"refused by the service", "POST /refuse HTTP/1.1\r\nHost: 127.0.0.1\r\n" + length + "\r\n", 403},
      {"refused in chunks", "POST /refuse HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", 403},
      {"larger than the limit", "POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n", 413},
      {"malformed", "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"a head too large", "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(3000, 'a') + "\r\n\r\n", 431},
  };
  // Both timings matter: the extra bytes may already sit in the server's read buffer when it
  // refuses, or arrive while it is discarding input before the close.
  for (const bool afterTheAnswer : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (afterTheAnswer ? ", the rest sent after the answer" : ", sent whole"));
      Transport transport;
      auto peer = transport.Peer();
      ASSERT_TRUE(peer->Send(afterTheAnswer ? c.head : c.head + kSmuggled + kSmuggled));
      if (afterTheAnswer) {
        ASSERT_EQ(peer->ReadAnswers(1).size(), 1u);
        peer->Send(kSmuggled + kSmuggled);  // may fail: the server is free to reset by now
      }
      // The peer keeps all it has received, so the single answer expected below includes the one
      // already read above.
      const std::vector<RawAnswer> answers = visasys::testing::SplitAnswers(peer->ReadToEnd());
      EXPECT_TRUE(peer->closed());
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].status, c.status);
      EXPECT_TRUE(answers[0].HasHeader("Connection")) << answers[0].head;
      EXPECT_FALSE(WasAnswered(transport.service(), "/smuggled"));
    }
  }
}

TEST(HttpTransportTest, ABodyAnnouncedOverTheLimitIsRefusedBeforeItIsSent) {
  Transport transport;
  auto peer = transport.Peer();
  // Announces 1 GiB against a limit of 4096 bytes and sends none of it, so an answer can only come
  // from judging the head.
  ASSERT_TRUE(peer->Send("PUT /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n"));
  const std::vector<RawAnswer> answers = peer->ReadAnswers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 413);
  EXPECT_FALSE(WasAnswered(transport.service(), "/big"));
}

// Heads that come slowly hold no thread: the others are served meanwhile, and each slow one
// is cut at the head deadline.
TEST(HttpTransportTest, PeersThatTrickleTheirHeadsAreCutAtTheDeadlineAndHoldUpNobody) {
  Transport transport;
  std::vector<std::unique_ptr<RawPeer>> slow;
  // Twenty unfinished heads against two handler threads: if a head occupied a handler, /other
  // below would have to wait. Twenty is also well under the default of 64 connections for one
  // peer.
  for (int i = 0; i < 20; ++i) {
    slow.push_back(transport.Peer());
    ASSERT_TRUE(slow.back()->Send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  auto other = transport.Peer();
  ASSERT_TRUE(other->Send(Get("/other")));
  const std::vector<RawAnswer> served = other->ReadAnswers(1);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].body, "GET /other 0");

  // One header line at a time never makes a head that ends: the connection is cut.
  auto trickling = transport.Peer();
  ASSERT_TRUE(trickling->Send("GET /trickled HTTP/1.1\r\n"));
  // The deadline covers the whole head, so a new line does not extend it. At about one short line
  // every 50 ms, the 300 ms run out long before the 2048 bytes of headerBytes do. The 600 rounds
  // only cap the loop, at roughly 30 seconds.
  for (int line = 0; line < 600 && !trickling->closed(); ++line) {
    // A failed send means the server has already closed the connection, which is the outcome
    // wanted, so it ends the loop and not the test.
    if (!trickling->Send("X-Line: " + std::to_string(line) + "\r\n")) break;
    trickling->ReadToEnd(std::chrono::milliseconds(50));
  }
  trickling->ReadToEnd();
  EXPECT_TRUE(trickling->closed());
  for (auto& peer : slow) {
    // An empty read shows that a late head is cut without any answer.
    EXPECT_EQ(peer->ReadToEnd(), "");
    EXPECT_TRUE(peer->closed());
  }
  EXPECT_FALSE(WasAnswered(transport.service(), "/slow"));
  EXPECT_FALSE(WasAnswered(transport.service(), "/trickled"));
}

TEST(HttpTransportTest, ABodyThatDoesNotArriveIsCutAtItsDeadline) {
  Transport transport;
  auto peer = transport.Peer();
  // Sends 3 of the 100 bytes announced. The head is complete and acceptable, so the body deadline
  // is what ends this, and the service must not see the partial body.
  ASSERT_TRUE(peer->Send("POST /late HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc"));
  peer->ReadToEnd();
  EXPECT_TRUE(peer->closed());
  EXPECT_FALSE(WasAnswered(transport.service(), "/late"));
}

TEST(HttpTransportTest, ConnectionsAreBoundedInAllAndPerPeerAndAnIdleOneGivesWay) {
  HttpLimits limits = ShortLimits();
  limits.connections = 3;
  limits.connectionsPerPeer = 2;
  limits.headerDeadline = std::chrono::seconds(20);  // idle ones stay unless made to give way
  // Two handlers will be stuck in /hold; with the usual two there would be none left to answer
  // /other and /fourth.
  limits.handlerThreads = 4;
  Transport transport(limits);

  // Two of one peer, both busy: a third of that peer is refused, one of another peer is not.
  auto first = transport.Peer("127.0.0.1");
  auto second = transport.Peer("127.0.0.1");
  ASSERT_TRUE(first->Send(Get("/hold")));
  ASSERT_TRUE(second->Send(Get("/hold")));
  // Both requests must be in Answer() before the third peer connects. A connection still waiting
  // for its request could be closed to make room, and the third would then be admitted.
  ASSERT_TRUE(transport.service().WaitForHolders(2));
  auto third = transport.Peer("127.0.0.1");
  // The result is ignored because the server refuses at accept time and may have closed the
  // connection before this is sent.
  third->Send(Get("/third"));
  std::vector<RawAnswer> refused = visasys::testing::SplitAnswers(third->ReadToEnd());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 503);
  EXPECT_TRUE(third->closed());

  auto other = transport.Peer("127.0.0.2");
  ASSERT_TRUE(other->Send(Get("/other")));
  // Once its answer is read, this connection is idle, the only one of the three that can give way.
  ASSERT_EQ(other->ReadAnswers(1).size(), 1u);
  // Three open now, all in all: a fourth, of a third peer, takes the place of the one idle.
  auto fourth = transport.Peer("127.0.0.3");
  ASSERT_TRUE(fourth->Send(Get("/fourth")));
  const std::vector<RawAnswer> admitted = fourth->ReadAnswers(1);
  ASSERT_EQ(admitted.size(), 1u);
  EXPECT_EQ(admitted[0].body, "GET /fourth 0");
  other->ReadToEnd();
  EXPECT_TRUE(other->closed());

  transport.service().Release();
  EXPECT_EQ(first->ReadAnswers(1).size(), 1u);
  EXPECT_EQ(second->ReadAnswers(1).size(), 1u);
  EXPECT_FALSE(WasAnswered(transport.service(), "/third"));
}

TEST(HttpTransportTest, AStreamIsSentInChunksUntilItEnds) {
  Transport transport;
  auto peer = transport.Peer();
  ASSERT_TRUE(peer->Send(Get("/stream")));
  const auto has = [](const std::string& text) {
    // Captures the text by value, since the returned predicate outlives the reference parameter.
    return [text](const std::string& bytes) { return bytes.find(text) != std::string::npos; };
  };
  EXPECT_THAT(peer->ReadUntil(has("\r\n\r\n")), HasSubstr("Transfer-Encoding: chunked"));
  transport.service().stream()->Feed("first");
  // The chunk size is in hexadecimal. Waiting for each chunk before feeding the next keeps them
  // apart; fed together, the two texts could leave as one chunk of 11 bytes, headed "b".
  EXPECT_THAT(peer->ReadUntil(has("5\r\nfirst\r\n")), HasSubstr("5\r\nfirst\r\n"));
  transport.service().stream()->Feed("second");
  EXPECT_THAT(peer->ReadUntil(has("6\r\nsecond\r\n")), HasSubstr("6\r\nsecond\r\n"));
  transport.service().stream()->End();
  // The zero-length chunk marks a complete body, so a client can tell an ended stream from a
  // broken connection.
  EXPECT_THAT(peer->ReadToEnd(), HasSubstr("\r\n0\r\n\r\n"));
  EXPECT_TRUE(peer->closed());
}

// A client that goes away ends its stream at once, not at the next write.
TEST(HttpTransportTest, AStreamWhoseClientClosesIsCancelled) {
  Transport transport;
  auto peer = transport.Peer();
  ASSERT_TRUE(peer->Send(Get("/stream")));
  peer->ReadUntil([](const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; });
  // Closes the client's socket. Nothing is fed and the heartbeat is an hour away, so no write
  // could reveal the loss; the server has to notice it by reading.
  peer.reset();
  EXPECT_TRUE(transport.service().stream()->WaitForCancel());
}

// The table of system calls as the transport's socket calls see it: the accepted descriptors,
// the sends made on each, and a setsockopt that fails with `failure` when that is set.
class SocketCallLog {
 public:
  // Installs the table for the lifetime of the log and resets the static record, which would
  // otherwise carry over from the previous log. Only one log may exist at a time.
  explicit SocketCallLog(int failure = 0) : scope_(table_) {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_ = failure;
    accepted_.clear();
    sends_.clear();
  }
  std::vector<int> accepted() {
    std::lock_guard<std::mutex> hold(mutex_);
    return accepted_;
  }
  int sends(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    return sends_[fd];
  }

 private:
  // The replacements are lambdas without captures, so what they record has to be static. Calls not
  // replaced here keep the entries of the table in force.
  static kit::ProgramSystemCalls Table() {
    kit::ProgramSystemCalls table = kit::Sys();
    table.accept4 = [](int fd, sockaddr* address, socklen_t* length, int flags) {
      // Goes to the real table and not to kit::Sys(), which is this very table while the log is
      // installed and would call itself without end.
      const int accepted = kit::RealProgramSystemCalls().accept4(fd, address, length, flags);
      std::lock_guard<std::mutex> hold(mutex_);
      if (accepted >= 0) accepted_.push_back(accepted);
      return accepted;
    };
    table.send = [](int fd, const void* buffer, size_t count, int flags) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        ++sends_[fd];
      }
      return kit::RealProgramSystemCalls().send(fd, buffer, count, flags);
    };
    table.setsockopt = [](int fd, int level, int name, const void* value, socklen_t length) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (failure_ != 0) {
          // Fails the way the system call does, with -1 and errno, because the transport builds
          // its message from errno.
          errno = failure_;
          return -1;
        }
      }
      return kit::RealProgramSystemCalls().setsockopt(fd, level, name, value, length);
    };
    return table;
  }

  static inline std::mutex mutex_;
  static inline int failure_ = 0;
  static inline std::vector<int> accepted_;
  static inline std::map<int, int> sends_;
  // Must stay above scope_: members are initialised in declaration order, and the scope is given
  // this table.
  kit::ProgramSystemCalls table_ = Table();
  kit::ScopedProgramSystemCalls scope_;
};

// Every accepted socket sends at once (TCP_NODELAY, set through the table), and an answer's
// head and body leave in one send: a kept-alive connection never waits for the peer's delayed
// acknowledgement between the two. When the option cannot be set, that is said, and the
// connection is served all the same.
TEST(HttpTransportTest, AcceptedSocketsSendAtOnceAndAnAnswerGoesInOneSend) {
  for (const int failure : {0, ENOPROTOOPT}) {
    SCOPED_TRACE(failure);
    zu::testing::StandardErrorCapture errors;
    // Created before the Transport and so destroyed after it: the server's threads have been
    // joined by the time the table is put back.
    SocketCallLog log(failure);
    Transport transport;
    auto peer = transport.Peer();
    const std::string paths[] = {"/first", "/second"};
    for (size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(peer->Send(Get(paths[i])));
      // Answers are counted from the start of the connection, hence i + 1: the second round reads
      // two and checks the last.
      const std::vector<RawAnswer> answers = peer->ReadAnswers(i + 1);
      ASSERT_EQ(answers.size(), i + 1);
      EXPECT_EQ(answers[i].body, "GET " + paths[i] + " 0");
    }
    const std::vector<int> accepted = log.accepted();
    ASSERT_EQ(accepted.size(), 1u);
    int on = 0;
    socklen_t length = sizeof on;
    ASSERT_EQ(getsockopt(accepted[0], IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
    EXPECT_EQ(on != 0, failure == 0);
    // Two answers, two sends. Sending head and body separately would make four.
    EXPECT_EQ(log.sends(accepted[0]), 2);
    if (failure == 0) {
      EXPECT_THAT(errors.Text(), Not(HasSubstr("TCP_NODELAY")));
    } else {
      EXPECT_THAT(errors.Text(), HasSubstr("cannot make the connection of 127.0.0.1 send at once (TCP_NODELAY: "
                                           "Protocol not available)"));
    }
  }
}

// Slow, idle and streaming peers all end with Stop(), which returns without them.
TEST(HttpTransportTest, StopEndsEveryConnectionWhateverThePeersDo) {
  auto transport = std::make_unique<Transport>();
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 10; ++i) {
    peers.push_back(transport->Peer());
    // Even peers stop after the request line, odd ones send a whole request and then stay idle, so
    // Stop() meets both kinds besides the stream.
    ASSERT_TRUE(peers.back()->Send(i % 2 == 0 ? "GET /slow HTTP/1.1\r\n" : Get("/idle")));
  }
  peers.push_back(transport->Peer());
  ASSERT_TRUE(peers.back()->Send(Get("/stream")));
  // Waits for the head of the answer, so that the stream is attached to its connection before
  // Stop() runs and there is something to cancel.
  peers.back()->ReadUntil([](const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; });
  // Runs apart so that the wait can be timed. The later Stop() in the Transport's destructor
  // returns at once, as the server is already stopped.
  std::future<void> stopped = std::async(std::launch::async, [&] { transport->server().Stop(); });
  ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready) << "Stop() waits for its peers";
  for (auto& peer : peers) {
    peer->ReadToEnd();
    EXPECT_TRUE(peer->closed());
  }
  EXPECT_TRUE(transport->service().stream()->cancelled());
}

TEST(HttpTransportTest, MalformedRequestsAre400AndNoExceptionTextIsSent) {
  Transport transport;
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // The NUL case passes its length, 29, because a string built from a plain literal would end at
  // the NUL: 16 bytes of request line, 9 of the Host header and 4 of line ends.
  const Case cases[] = {
      {"NUL in the path", Get("/a%00b"), 400},
      {"not UTF-8 in the path", Get("/a%ffb"), 400},
      {"a broken escape", Get("/a%zz"), 400},
      {"NUL in a header", std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29), 400},
      {"no path", "GET * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"an exception", Get("/throw"), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection for each case, since a refusal closes the one it was sent on; the server
    // itself is shared and must survive them all.
    auto peer = transport.Peer();
    ASSERT_TRUE(peer->Send(c.request));
    const std::vector<RawAnswer> answers = peer->ReadAnswers(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    EXPECT_FALSE(answers[0].HasHeader("EXCEPTION_WHAT"));
    EXPECT_THAT(answers[0].head + answers[0].body, Not(HasSubstr("the library's own words")));
  }
}

TEST(HttpTransportTest, AThreadThatCannotStartIsAnErrorAndNoneIsLeftRunning) {
  // Three threads are started in all: the two handlers first, then the socket thread. Values 0 and
  // 1 fail within the pool, and 2 fails after the whole pool is running, which Start() must then
  // take down.
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    int started = 0;
    const ThreadStart start = [&](std::function<void()> run) {
      if (started++ == failing) throw std::system_error(EAGAIN, std::generic_category(), "cannot start");
      return std::thread(std::move(run));
    };
    HttpLimits limits = ShortLimits();
    TestService service;
    HttpServer server(limits, service, {}, start);
    server.Listen("127.0.0.1", 0);
    try {
      server.Start();
      ADD_FAILURE() << "started";
    } catch (const HostError& error) {
      EXPECT_EQ(error.status(), kExitRefused);
      EXPECT_THAT(error.Line(), HasSubstr("starting the console's threads"));
    }
  }
}

// The socket calls of the transport made to fail on real loopback connections: a failed
// accept is reported and tried again, a failed read or write of one connection is reported
// and closes that connection only; the next peer is answered as ever.
TEST(HttpTransportTest, AFailedAcceptReadOrWriteIsReportedAndTheServerGoesOnServing) {
  using namespace kit::testing;
  struct Case {
    const char* what;
    uint32_t kind;
    int error;
    bool firstAnswered;  // the peer that met the failure still gets its answer
    const char* report;
  } cases[] = {
      {"accept", kCallAccept, EMFILE, true, "cannot accept a connection (Too many open files); trying again"},
      {"read", kCallRecv, EIO, false, "reading from 127.0.0.1 failed (Input/output error); that connection is closed"},
      {"write", kCallSend, EIO, false, "answering 127.0.0.1 failed (Input/output error); that connection is closed"},
  };
  for (const Case& c : cases) {
    zu::testing::StandardErrorCapture errors;
    // Set before the Transport exists, so that the first call of this kind on the server's side
    // meets the failure.
    ProgramFaults faults(c.kind, 1, c.error);
    Transport transport;
    auto first = transport.Peer();
    ASSERT_TRUE(first->Send(Get("/first")));
    // In the accept case the peer waits in the listen queue through the 100 ms pause and is then
    // served. Its connection stays open after the answer until the 300 ms head deadline closes it,
    // which ends this read well within 5 seconds.
    const std::vector<RawAnswer> firstAnswers = visasys::testing::SplitAnswers(first->ReadToEnd(std::chrono::seconds(5)));
    if (c.firstAnswered) {
      ASSERT_EQ(firstAnswers.size(), 1u) << c.what;
      EXPECT_EQ(firstAnswers[0].body, "GET /first 0") << c.what;
    } else {
      EXPECT_TRUE(firstAnswers.empty()) << c.what;
      EXPECT_TRUE(first->closed()) << c.what;
    }
    auto second = transport.Peer();
    ASSERT_TRUE(second->Send(Get("/second")));
    const std::vector<RawAnswer> answers = second->ReadAnswers(1);
    ASSERT_EQ(answers.size(), 1u) << c.what;
    EXPECT_EQ(answers[0].status, 200) << c.what;
    EXPECT_EQ(answers[0].body, "GET /second 0") << c.what;
    // Exactly one failure was injected, so the first peer met it and the second was served by
    // calls that worked.
    EXPECT_EQ(faults.Injected(), 1) << c.what;
    EXPECT_THAT(errors.Text(), HasSubstr(c.report)) << c.what;
  }
}

}  // namespace
}  // namespace visasys::serve
