// SocketStream: the console's TCP stream for Beast. Each read and write is one recv or send
// made through the programs' system-call table (kit/ProgramSystemCalls.h), so that a test
// can make them fail on a real socket; Asio only says when the socket is ready. Deadlines are
// kept as beast::tcp_stream keeps them: expires_after() bounds every operation pending or
// started until the next expires_*() call, and an operation the deadline ends fails with
// beast::error::timeout.
//
// Thread-safety: one strand; every member is called on the connection's socket thread.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "kit/ProgramSystemCalls.h"

namespace visasys::serve::transport {

class SocketStream {
 public:
  using socket_type = boost::asio::ip::tcp::socket;
  using executor_type = socket_type::executor_type;
  using error_code = boost::system::error_code;

  explicit SocketStream(socket_type socket)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), alive_(std::make_shared<bool>(true)) {}
  // Its pending waits hold its address.
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  socket_type& socket() { return socket_; }
  void close() {
    error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

  void expires_after(std::chrono::steady_clock::duration after) {
    deadline_ = std::chrono::steady_clock::now() + after;
    timedOut_ = false;
    if (waiting_ > 0) Arm();
  }
  void expires_never() {
    deadline_ = std::chrono::steady_clock::time_point::max();
    timedOut_ = false;
    timer_.cancel();
  }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const Buffers& into) {
          Transfer(socket_type::wait_read, std::move(handler), [this, into](std::size_t* done) {
            const boost::asio::mutable_buffer first = boost::asio::buffer_sequence_begin(into) ==
                                                              boost::asio::buffer_sequence_end(into)
                                                          ? boost::asio::mutable_buffer()
                                                          : *boost::asio::buffer_sequence_begin(into);
            const ssize_t got = kit::Sys().recv(socket_.native_handle(), first.data(), first.size(), MSG_DONTWAIT);
            if (got < 0) return errno;
            if (got == 0 && first.size() > 0) return -1;  // the end of the stream
            *done = static_cast<std::size_t>(got);
            return 0;
          });
        },
        token, buffers);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const Buffers& from) {
          Transfer(socket_type::wait_write, std::move(handler), [this, from](std::size_t* done) {
            // The pieces of an answer (head, body, chunk framing) go in one send, not one each;
            // what is left of a large body goes as it lies, without being copied.
            const boost::asio::const_buffer first = FirstBuffer(from);
            const bool large = first.size() >= scratch_.size();
            const size_t length = large ? first.size() : boost::asio::buffer_copy(boost::asio::buffer(scratch_), from);
            const ssize_t sent = kit::Sys().send(socket_.native_handle(), large ? first.data() : scratch_.data(),
                                                 length, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) return errno;
            *done = static_cast<std::size_t>(sent);
            return 0;
          });
        },
        token, buffers);
  }

 private:
  template <typename Buffers>
  static boost::asio::const_buffer FirstBuffer(const Buffers& buffers) {
    const auto begin = boost::asio::buffer_sequence_begin(buffers);
    return begin == boost::asio::buffer_sequence_end(buffers) ? boost::asio::const_buffer() : boost::asio::const_buffer(*begin);
  }

  // Tries `attempt` (0, an errno, or -1 for the end of the stream) until the socket is not
  // busy, waiting for it to be ready in between, then completes `handler` on its executor.
  template <typename Handler, typename Attempt>
  void Transfer(socket_type::wait_type wait, Handler handler, Attempt attempt) {
    std::size_t done = 0;
    int error = timedOut_ ? ETIMEDOUT : attempt(&done);
    while (error == EINTR) error = attempt(&done);
    if (error == EAGAIN || error == EWOULDBLOCK) {
      ++waiting_;
      Arm();
      socket_.async_wait(wait, [this, wait, handler = std::move(handler), attempt](error_code waited) mutable {
        if (--waiting_ == 0) timer_.cancel();
        if (waited) {
          Complete(std::move(handler), timedOut_ ? error_code(boost::beast::error::timeout) : waited, 0);
          return;
        }
        Transfer(wait, std::move(handler), std::move(attempt));
      });
      return;
    }
    error_code result;
    if (error == ETIMEDOUT) result = boost::beast::error::timeout;
    else if (error == -1) result = boost::asio::error::eof;
    else if (error != 0) result.assign(error, boost::system::system_category());
    Complete(std::move(handler), result, done);
  }

  template <typename Handler>
  void Complete(Handler handler, error_code error, std::size_t done) {
    auto executor = boost::asio::get_associated_executor(handler, socket_.get_executor());
    boost::asio::post(executor, [handler = std::move(handler), error, done]() mutable { handler(error, done); });
  }

  // The timer ends the waits at the deadline; it may outlive the stream in Asio's queue.
  void Arm() {
    if (deadline_ == std::chrono::steady_clock::time_point::max()) return;
    timer_.expires_at(deadline_);
    timer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](error_code error) {
      if (error || alive.expired() || std::chrono::steady_clock::now() < deadline_) return;
      timedOut_ = true;
      error_code ignored;
      socket_.cancel(ignored);
    });
  }

  socket_type socket_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool timedOut_ = false;  // the deadline passed: pending and new operations fail
  int waiting_ = 0;        // operations waiting for the socket to be ready
  std::shared_ptr<bool> alive_;
  std::vector<char> scratch_ = std::vector<char>(16 * 1024);  // of the one write pending at a time
};

}  // namespace visasys::serve::transport
