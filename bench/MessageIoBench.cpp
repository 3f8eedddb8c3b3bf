// A 1 MB read through the stand-in VISA library's message I/O beside a bare recv() loop on the
// same server: a TCPIP SOCKET session (TcpSocketBackend) against a loopback peer in this
// process, a VXI-11 link (Vxi11InstrBackend) and a HiSLIP session (HislipBackend, also with
// *IDN?) against zu-siminstr. The floor sends the same request and receives the same bytes
// with nothing on top. Wall-clock time: the waiting is the point.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/testing/LoopbackListener.h"
#include "protocol/HislipMessage.h"
#include "simvisa/HislipBackend.h"
#include "simvisa/TcpConnector.h"
#include "simvisa/TcpSocketBackend.h"
#include "simvisa/Vxi11InstrBackend.h"
#include "simvisa/vxi11/Vxi11Link.h"
#include "simvisa/vxi11/Xdr.h"

namespace {

constexpr size_t kMessageBytes = 1u << 20;  // the answer, its newline included
const std::string kQuery = "DATA?\n";

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// The answer: kMessageBytes - 1 bytes of data and a newline.
std::string Answer() { return std::string(kMessageBytes - 1, 'x') + "\n"; }

int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
  return fd;
}

void SendAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) Fail("send");
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void ReceiveExactly(int fd, uint8_t* into, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, into, size, 0);
    if (n <= 0) Fail("recv");
    into += n;
    size -= static_cast<size_t>(n);
  }
}

// Answers every newline-ended request on one connection with the 1 MB message until the
// client closes it; the destructor waits for that.
class AnsweringPeer {
 public:
  explicit AnsweringPeer(int fd) : fd_(fd), answer_(Answer()) {
    if (fd_ < 0) Fail("accept");
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnsweringPeer() {
    thread_.join();
    ::close(fd_);
  }

 private:
  void Serve() {
    char chunk[256];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (chunk[i] == '\n' && ::send(fd_, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  int fd_;
  std::string answer_;
  std::thread thread_;
};

// Rounds of the query and a read of the whole answer (answerBytes), which must end with `ending`.
void QueryAndRead(benchmark::State& state, simvisa::MessageBackend& device, ViStatus ending,
                  const std::string& query = kQuery, size_t answerBytes = kMessageBytes) {
  simvisa::TransferSettings settings;
  settings.termCharEnabled = true;
  std::vector<uint8_t> buffer(answerBytes);
  for (auto _ : state) {
    size_t written = 0, got = 0;
    if (device.Write(reinterpret_cast<const uint8_t*>(query.data()), query.size(), settings, &written) !=
            simvisa::kSuccess ||
        device.Read(buffer.data(), buffer.size(), settings, &got) != ending || got != answerBytes) {
      state.SkipWithError("the query or the read of the answer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answerBytes));
}

void BM_SocketRead1MB_Ours(benchmark::State& state) {
  zu::testing::LoopbackListener listener;
  simvisa::TcpConnection connection;
  if (simvisa::ConnectTcp("127.0.0.1", static_cast<uint16_t>(listener.port()), 2000, &connection) != simvisa::kSuccess) {
    Fail("ConnectTcp");
  }
  AnsweringPeer peer(listener.Accept(5000));
  simvisa::TcpSocketBackend socket(connection.fd);  // closed before the peer is waited for
  QueryAndRead(state, socket, simvisa::kSuccessTermChar);
}

void BM_SocketRead1MB_BareRecv(benchmark::State& state) {
  zu::testing::LoopbackListener listener;
  const int fd = ConnectLoopback(static_cast<uint16_t>(listener.port()));
  AnsweringPeer peer(listener.Accept(5000));
  std::vector<uint8_t> buffer(kMessageBytes);
  for (auto _ : state) {
    SendAll(fd, kQuery.data(), kQuery.size());
    ReceiveExactly(fd, buffer.data(), buffer.size());
  }
  ::close(fd);  // before the peer is waited for
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageBytes));
}

// zu-siminstr with one instrument of `serve` kind (VXI-11: its portmapper on a free port of
// loopback) whose answer to DATA? is the 1 MB message. Stopped with SIGTERM at exit.
class SimInstr {
 public:
  explicit SimInstr(const std::string& serve) {
    char dir[] = "/dev/shm/zu-bench-messageio-XXXXXX";
    if (::mkdtemp(dir) == nullptr) Fail("mkdtemp");
    dir_ = dir;
    const std::string description = dir_ + "/instruments.yaml";
    std::ofstream(description) << "instruments:\n  - name: big\n    serve: " << serve
                               << (serve == "vxi11" ? "\n    portmapper_port: 0\n    max_recv_size: 4096" : "")
                               << "\n    idn: Quendrix,DSO-7104,Q7104A,2.1\n    dialogues:\n      - q: 'DATA?'\n        r: '"
                               << Answer().substr(0, kMessageBytes - 1) << "'\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) Fail("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string log = dir_ + "/requests.log";
    const char* argv[] = {ZU_SIMINSTR_PROGRAM, "--log", log.c_str(), description.c_str(), nullptr};
    const int rc = ::posix_spawn(&pid_, ZU_SIMINSTR_PROGRAM, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) Fail("cannot start " ZU_SIMINSTR_PROGRAM);
    ReadReadyLines(out[0]);
    ::close(out[0]);
  }
  ~SimInstr() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::remove((dir_ + "/instruments.yaml").c_str());
    std::remove((dir_ + "/requests.log").c_str());
    ::rmdir(dir_.c_str());
  }
  uint16_t corePort() const { return corePort_; }  // HiSLIP: its port
  uint16_t portmapperPort() const { return portmapperPort_; }

 private:
  // "instrument big vxi11 ADDRESS DEVICE CORE-PORT PORTMAPPER-PORT" or
  // "instrument big hislip ADDRESS PORT", then "ready".
  void ReadReadyLines(int fd) {
    std::string text;
    char chunk[256];
    while (text.find("ready\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) Fail("zu-siminstr is not ready");
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) Fail("zu-siminstr ended before it was ready");
      text.append(chunk, static_cast<size_t>(n));
    }
    std::istringstream in(text);
    std::string word, name, transport, address, device;
    in >> word >> name >> transport >> address;
    if (transport == "vxi11") in >> device >> corePort_ >> portmapperPort_;
    else in >> corePort_;
    if (word != "instrument" || corePort_ == 0 || (transport == "vxi11" && portmapperPort_ == 0)) {
      Fail("zu-siminstr said: " + text);
    }
  }

  std::string dir_;
  pid_t pid_ = -1;
  uint16_t corePort_ = 0;
  uint16_t portmapperPort_ = 0;
};

SimInstr& Instrument() {
  static SimInstr instrument("vxi11");
  return instrument;
}

SimInstr& HislipInstrument() {
  static SimInstr instrument("hislip");
  return instrument;
}

void BM_Vxi11Read1MB_Ours(benchmark::State& state) {
  simvisa::vxi11::LinkAddress address;
  address.host = "127.0.0.1";
  address.portmapperPort = Instrument().portmapperPort();
  std::unique_ptr<simvisa::vxi11::Vxi11Link> link;
  if (simvisa::vxi11::Vxi11Link::Open(address, 5000, &link) != simvisa::kSuccess) Fail("Vxi11Link::Open");
  simvisa::Vxi11InstrBackend instrument(std::move(link));
  QueryAndRead(state, instrument, simvisa::kSuccess);
}

// One ONC RPC call of the core channel, record mark included, encoded once.
std::vector<uint8_t> CoreCall(uint32_t xid, uint32_t procedure, const std::vector<uint8_t>& arguments) {
  simvisa::vxi11::XdrWriter call;
  for (uint32_t word : {0u, xid, 0u, 2u, 0x0607AFu, 1u, procedure, 0u, 0u, 0u, 0u}) call.PutUint32(word);
  std::vector<uint8_t> bytes = call.Release();
  bytes.insert(bytes.end(), arguments.begin(), arguments.end());
  const uint32_t mark = 0x80000000u | static_cast<uint32_t>(bytes.size() - 4);
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(mark >> (24 - 8 * i));
  return bytes;
}

// Receives one whole reply record (all its fragments) into buffer; returns its size.
size_t ReceiveRecord(int fd, std::vector<uint8_t>* buffer) {
  size_t size = 0;
  for (;;) {
    uint8_t mark[4];
    ReceiveExactly(fd, mark, sizeof mark);
    const uint32_t word = (uint32_t{mark[0]} << 24) | (uint32_t{mark[1]} << 16) | (uint32_t{mark[2]} << 8) | mark[3];
    const size_t length = word & 0x7FFFFFFFu;
    if (buffer->size() < size + length) buffer->resize(size + length);
    ReceiveExactly(fd, buffer->data() + size, length);
    size += length;
    if ((word & 0x80000000u) != 0) return size;
  }
}

// The floor: create_link once, then per round the same device_write and device_read calls,
// sent pre-encoded and their replies received with nothing decoded but the record marks.
void BM_Vxi11Read1MB_BareRecv(benchmark::State& state) {
  const int fd = ConnectLoopback(Instrument().corePort());
  simvisa::vxi11::XdrWriter link;
  link.PutInt32(1);
  link.PutBool(false);
  link.PutUint32(0);
  link.PutString("inst0");
  const std::vector<uint8_t> create = CoreCall(1, 10, link.bytes());
  SendAll(fd, create.data(), create.size());
  std::vector<uint8_t> reply(kMessageBytes + 64);
  if (ReceiveRecord(fd, &reply) != 40) Fail("create_link");
  const std::vector<uint8_t> linkId(reply.begin() + 28, reply.begin() + 32);  // after error
  simvisa::vxi11::XdrWriter write;
  write.PutUint32(0);  // link id, copied below
  for (uint32_t word : {2000u, 2000u, 8u}) write.PutUint32(word);
  write.PutString(kQuery);
  std::vector<uint8_t> writeArguments = write.Release();
  std::copy(linkId.begin(), linkId.end(), writeArguments.begin());
  simvisa::vxi11::XdrWriter read;
  read.PutUint32(0);
  for (uint32_t word : {static_cast<uint32_t>(kMessageBytes), 2000u, 2000u, 0x80u, uint32_t{10}}) read.PutUint32(word);
  std::vector<uint8_t> readArguments = read.Release();
  std::copy(linkId.begin(), linkId.end(), readArguments.begin());
  const std::vector<uint8_t> writeCall = CoreCall(2, 11, writeArguments);
  const std::vector<uint8_t> readCall = CoreCall(3, 12, readArguments);
  for (auto _ : state) {
    SendAll(fd, writeCall.data(), writeCall.size());
    ReceiveRecord(fd, &reply);
    SendAll(fd, readCall.data(), readCall.size());
    // xid, reply, accepted, verifier, success, error, reason, length: 36 bytes, then the data.
    if (ReceiveRecord(fd, &reply) != 36 + kMessageBytes) {
      state.SkipWithError("device_read did not give the whole message");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageBytes));
}


const std::string kIdnQuery = "*IDN?\n";
const std::string kIdnAnswer = "Quendrix,DSO-7104,Q7104A,2.1\n";

std::unique_ptr<simvisa::HislipBackend> OpenHislip() {
  simvisa::HislipAddress address;
  address.host = "127.0.0.1";
  address.port = HislipInstrument().corePort();
  std::unique_ptr<simvisa::HislipSession> session;
  if (simvisa::HislipSession::Open(address, 5000, &session) != simvisa::kSuccess) Fail("HislipSession::Open");
  return std::make_unique<simvisa::HislipBackend>(std::move(session));
}

void BM_HislipIdn_Ours(benchmark::State& state) {
  std::unique_ptr<simvisa::HislipBackend> instrument = OpenHislip();
  QueryAndRead(state, *instrument, simvisa::kSuccess, kIdnQuery, kIdnAnswer.size());
}

void BM_HislipRead1MB_Ours(benchmark::State& state) {
  std::unique_ptr<simvisa::HislipBackend> instrument = OpenHislip();
  QueryAndRead(state, *instrument, simvisa::kSuccess);
}

std::vector<uint8_t> HislipMessage(zu::hislip::MessageType type, uint32_t parameter, const std::string& payload = "") {
  return zu::hislip::EncodeMessage(type, 0, parameter, payload.data(), payload.size());
}

// Receives one message into buffer (grown as needed); its header.
zu::hislip::Header ReceiveHislip(int fd, std::vector<uint8_t>* buffer) {
  uint8_t bytes[zu::hislip::kHeaderBytes];
  ReceiveExactly(fd, bytes, sizeof bytes);
  zu::hislip::Header header;
  if (zu::hislip::DecodeHeader(bytes, uint64_t{1} << 24, &header) != zu::hislip::DecodeStatus::kOk) Fail("header");
  if (buffer->size() < header.payloadLength) buffer->resize(header.payloadLength);
  ReceiveExactly(fd, buffer->data(), header.payloadLength);
  return header;
}

// The floor: both channels opened by hand, then per round the query sent pre-encoded and
// messages received up to the DataEnd, nothing decoded but their headers.
void HislipBare(benchmark::State& state, const std::string& query, size_t answerBytes) {
  const int sync = ConnectLoopback(HislipInstrument().corePort());
  const int on = 1;
  ::setsockopt(sync, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<uint8_t> buffer(answerBytes);
  const std::vector<uint8_t> initialize = HislipMessage(zu::hislip::MessageType::kInitialize,
                                                        zu::hislip::InitializeParameter(0x0100, "ZU"), "hislip0");
  SendAll(sync, initialize.data(), initialize.size());
  const uint16_t session = zu::hislip::LowHalf(ReceiveHislip(sync, &buffer).parameter);
  const int async = ConnectLoopback(HislipInstrument().corePort());
  const std::vector<uint8_t> asyncInitialize = HislipMessage(zu::hislip::MessageType::kAsyncInitialize, session);
  SendAll(async, asyncInitialize.data(), asyncInitialize.size());
  ReceiveHislip(async, &buffer);
  const std::vector<uint8_t> request = HislipMessage(zu::hislip::MessageType::kDataEnd, zu::hislip::kFirstMessageId, query);
  for (auto _ : state) {
    SendAll(sync, request.data(), request.size());
    size_t got = 0;
    for (;;) {
      const zu::hislip::Header header = ReceiveHislip(sync, &buffer);
      got += header.payloadLength;
      if (header.type == static_cast<uint8_t>(zu::hislip::MessageType::kDataEnd)) break;
    }
    if (got != answerBytes) {
      state.SkipWithError("the answer is not what was asked for");
      break;
    }
  }
  ::close(async);
  ::close(sync);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answerBytes));
}

void BM_HislipIdn_BareRecv(benchmark::State& state) { HislipBare(state, kIdnQuery, kIdnAnswer.size()); }
void BM_HislipRead1MB_BareRecv(benchmark::State& state) { HislipBare(state, kQuery, kMessageBytes); }

BENCHMARK(BM_SocketRead1MB_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocketRead1MB_BareRecv)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vxi11Read1MB_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vxi11Read1MB_BareRecv)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HislipIdn_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HislipIdn_BareRecv)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HislipRead1MB_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HislipRead1MB_BareRecv)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
