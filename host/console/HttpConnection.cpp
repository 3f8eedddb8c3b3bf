#include "host/console/HttpConnection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <iostream>
#include <limits>

#include "host/console/HeapMemory.h"

namespace visasys::serve::transport {

namespace {

// The request's head as the routes see it; nothing when its target is no path of ours (or
// decodes to a NUL byte or to text that is not UTF-8, which no name of the system holds).
std::optional<HttpRequest> HeadOf(const http::request<http::string_body>& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  if (request.target.empty() || request.target.front() != '/') return std::nullopt;
  const size_t question = request.target.find('?');
  std::optional<std::string> path = PercentDecoded(std::string_view(request.target).substr(0, question));
  if (!path || path->find('\0') != std::string::npos || !IsUtf8(*path)) return std::nullopt;
  request.path = std::move(*path);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return request;
}

// Bytes read at a time where they are read only to be dropped.
constexpr size_t kDiscardBytes = 16384;

// A failure of the socket itself, not of what the peer sent or of the peer going away.
bool SocketFailed(const beast::error_code& error) {
  return error && error.category() == boost::system::system_category() && error != asio::error::operation_aborted &&
         error != asio::error::connection_reset && error != asio::error::broken_pipe;
}

void ReportSocketFailure(const std::string& what, const std::string& peer, const beast::error_code& error) {
  std::cerr << "visasys: serve: " << what << " " << peer << " failed (" << error.message()
            << "); that connection is closed" << std::endl;
}

bool Expects100Continue(const HttpRequest& request) {
  const std::optional<std::string> expect = request.Header("Expect");
  return expect && HeaderNameEquals(*expect, "100-continue");
}

}  // namespace

Connection::Connection(tcp::socket socket, std::string peer, ConnectionContext& context)
    : context_(context),
      stream_(std::move(socket)),
      peer_(std::move(peer)),
      waitingSince_(std::chrono::steady_clock::now()),
      heartbeat_(stream_.get_executor()) {}

void Connection::Start() { ReadHead(); }

std::string Connection::What() const { return head_ ? head_->method + " " + head_->path : std::string("request"); }

void Connection::Close() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  heartbeat_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
  if (eventStream_) eventStream_->Cancel();
  eventStream_.reset();
  context_.closed(*this);
}

void Connection::ReadHead() {
  state_ = State::kWaiting;
  waitingSince_ = std::chrono::steady_clock::now();
  parser_.emplace();
  head_.reset();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.headerBytes));
  // The body's size is judged once the head has been checked. (Not boost::none: this
  // Beast compares a length with it as "greater than nothing", which is always true.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(context_.limits.headerDeadline);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, size_t) { self->OnHead(error); });
}

void Connection::OnHead(beast::error_code error) {
  if (state_ == State::kClosed) return;
  if (error) {
    RefuseForParse(error);
    return;
  }
  state_ = State::kReading;
  head_ = HeadOf(parser_->get());
  std::optional<HttpRequest>& head = head_;
  if (!head) {
    Refuse(context_.service.Refusal(400, What(), "the request's target is no path of this server"));
    return;
  }
  if (std::optional<HttpResponse> refusal = context_.service.CheckHead(*head)) {
    Refuse(std::move(*refusal));
    return;
  }
  const boost::optional<std::uint64_t> length = parser_->content_length();
  if (length && *length > context_.limits.bodyBytes) {
    Refuse(context_.service.Refusal(413, What(), "the request body is larger than " +
                                             std::to_string(context_.limits.bodyBytes) + " bytes"));
    return;
  }
  parser_->body_limit(context_.limits.bodyBytes);
  if (parser_->is_done() || !Expects100Continue(*head)) {
    ReadBody();
    return;
  }
  static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  stream_.expires_after(context_.limits.writeDeadline);
  asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code failed, size_t) {
    if (failed) {
      self->Close();
      return;
    }
    self->ReadBody();
  });
}

void Connection::ReadBody() {
  if (parser_->is_done()) {
    OnBody({});
    return;
  }
  stream_.expires_after(context_.limits.bodyDeadline);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, size_t) { self->OnBody(error); });
}

void Connection::OnBody(beast::error_code error) {
  if (state_ == State::kClosed) return;
  if (error) {
    RefuseForParse(error);
    return;
  }
  closeAfter_ = !parser_->keep_alive();
  HttpRequest request = std::move(*head_);
  head_.reset();
  request.body = parser_->release().body();
  parser_.reset();
  Handle(std::move(request));
}

void Connection::RefuseForParse(beast::error_code error) {
  // A peer that closed, went quiet or was closed here is let go without an answer.
  if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::operation_aborted ||
      error == asio::error::connection_reset || error == asio::error::eof) {
    Close();
    return;
  }
  if (SocketFailed(error)) {
    ReportSocketFailure("reading from", peer_, error);
    Close();
    return;
  }
  if (error == http::error::header_limit) {
    Refuse(context_.service.Refusal(431, What(), "the request's head is larger than " +
                                             std::to_string(context_.limits.headerBytes) + " bytes"));
  } else if (error == http::error::body_limit) {
    Refuse(context_.service.Refusal(413, What(), "the request body is larger than " +
                                             std::to_string(context_.limits.bodyBytes) + " bytes"));
  } else {
    Refuse(context_.service.Refusal(400, What(), "the request is not well-formed HTTP/1.1 (" + error.message() + ")"));
  }
}

void Connection::Handle(HttpRequest request) {
  state_ = State::kAnswering;
  method_ = request.method;
  stream_.expires_never();
  auto self = shared_from_this();
  context_.handlers->Submit([self, request = std::move(request)]() mutable {
    HttpResponse response;
    try {
      response = self->context_.service.Answer(request);
    } catch (...) {
      // What went wrong stays in the log of whoever threw; never in an answer's header.
      try {
        response = self->context_.service.Refusal(500, "request", "the request could not be answered");
      } catch (...) {
        response = HttpResponse{};
        response.status = 500;
      }
    }
    // What a large answer was made from is freed by now: given back before the answer goes.
    if (response.body.size() >= kLargeAnswerBytes) ReturnFreedMemory();
    asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
      if (self->state_ == State::kClosed) return;
      if (response.stream) {
        self->SendStream(std::move(response));
      } else {
        self->Send(std::move(response), self->closeAfter_);
      }
    });
  });
}

void Connection::Send(HttpResponse response, bool close) {
  answer_ = std::make_shared<http::response<http::string_body>>();
  answer_->version(11);
  answer_->result(static_cast<unsigned>(response.status));
  for (const auto& [name, value] : context_.commonHeaders) answer_->set(name, value);
  for (const auto& [name, value] : response.headers) answer_->set(name, value);
  answer_->body() = std::move(response.body);
  answer_->keep_alive(!close);
  answer_->prepare_payload();
  if (method_ == "HEAD") answer_->body().clear();
  stream_.expires_after(context_.limits.writeDeadline);
  http::async_write(stream_, *answer_, [self = shared_from_this(), close](beast::error_code error, size_t) {
    self->OnSent(error, close);
  });
}

void Connection::OnSent(beast::error_code error, bool close) {
  answer_.reset();
  if (state_ == State::kClosed) return;
  if (error) {
    if (SocketFailed(error)) ReportSocketFailure("answering", peer_, error);
    Close();
  } else if (close) {
    Linger();
  } else {
    ReadHead();
  }
}

void Connection::Refuse(HttpResponse response) {
  state_ = State::kReading;
  method_.clear();
  Send(std::move(response), true);
}

void Connection::Linger() {
  // The peer may still be sending what came after the refused head. Closing with those bytes
  // unread would reset the connection, and a reset can destroy the answer before the peer
  // reads it: so stop sending, and read and drop the rest, within bounds, before closing.
  state_ = State::kLingering;
  buffer_.clear();
  parser_.reset();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (!discard_) discard_.reset(new char[kDiscardBytes]);
  discarded_ = 0;
  stream_.expires_after(context_.limits.lingerDeadline);
  DiscardSome();
}

void Connection::DiscardSome() {
  stream_.async_read_some(asio::buffer(discard_.get(), kDiscardBytes),
                          [self = shared_from_this()](beast::error_code error, size_t got) {
                            if (self->state_ == State::kClosed) return;
                            self->discarded_ += got;
                            if (error || self->discarded_ > self->context_.limits.lingerBytes) {
                              self->Close();
                              return;
                            }
                            self->DiscardSome();
                          });
}

void Connection::SendStream(HttpResponse response) {
  state_ = State::kStreaming;
  eventStream_ = response.stream;
  streamHead_ = std::make_shared<http::response<http::empty_body>>();
  streamHead_->version(11);
  streamHead_->result(static_cast<unsigned>(response.status));
  for (const auto& [name, value] : context_.commonHeaders) streamHead_->set(name, value);
  for (const auto& [name, value] : response.headers) streamHead_->set(name, value);
  // The stream ends the connection: a request after it would wait for the stream's end.
  streamHead_->keep_alive(false);
  streamHead_->chunked(true);
  streamSerializer_ = std::make_shared<http::response_serializer<http::empty_body>>(*streamHead_);
  std::weak_ptr<Connection> weak = weak_from_this();
  auto executor = stream_.get_executor();
  eventStream_->Watch([weak, executor] {
    asio::post(executor, [weak] {
      if (auto self = weak.lock()) self->OnWake();
    });
  });
  stream_.expires_after(context_.limits.writeDeadline);
  http::async_write_header(stream_, *streamSerializer_, [self = shared_from_this()](beast::error_code error, size_t) {
    if (self->state_ == State::kClosed) return;
    if (error) {
      self->Close();
      return;
    }
    self->WatchForClose();
    self->Pump();
  });
}

void Connection::WatchForClose() {
  // A client that goes away ends its stream now, not at the next write that fails; what it
  // sends meanwhile is no request (the stream's answer said the connection closes after it).
  if (!discard_) discard_.reset(new char[kDiscardBytes]);
  stream_.async_read_some(asio::buffer(discard_.get(), kDiscardBytes),
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            if (self->state_ != State::kStreaming) return;
                            if (error) {
                              self->Close();
                              return;
                            }
                            self->WatchForClose();
                          });
}

void Connection::Pump() {
  if (state_ != State::kStreaming || writingChunk_) return;
  std::optional<std::string> text = eventStream_->Take();
  if (!text) {
    // The stream ended (dropped as too slow, or the server stops): the last chunk, then the end.
    chunk_.clear();
    writingChunk_ = true;
    stream_.expires_after(context_.limits.writeDeadline);
    asio::async_write(stream_, http::make_chunk_last(), [self = shared_from_this()](beast::error_code, size_t) {
      self->writingChunk_ = false;
      self->Close();
    });
    return;
  }
  if (!text->empty()) {
    WriteChunk(std::move(*text));
    return;
  }
  stream_.expires_never();
  heartbeat_.expires_after(eventStream_->heartbeat());
  heartbeat_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->state_ != State::kStreaming || self->writingChunk_) return;
    self->WriteChunk(self->eventStream_->heartbeatText());
  });
}

void Connection::WriteChunk(std::string text) {
  heartbeat_.cancel();
  chunk_ = std::move(text);
  writingChunk_ = true;
  stream_.expires_after(context_.limits.writeDeadline);
  asio::async_write(stream_, http::make_chunk(asio::buffer(chunk_)),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      self->writingChunk_ = false;
                      if (self->state_ != State::kStreaming) return;
                      if (error) {
                        self->Close();
                        return;
                      }
                      self->Pump();
                    });
}

void Connection::OnWake() {
  if (state_ != State::kStreaming || writingChunk_) return;
  heartbeat_.cancel();
  Pump();
}

}  // namespace visasys::serve::transport
