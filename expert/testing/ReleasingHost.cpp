// releasing-host: a host program for tests of what happens when a host process ends. It loads
// the plug-in as a host does (dlopen, createSysApiExpert, Initialize), registers a change sink
// of its own (a heap object that deletes itself at its last release), rewrites the cache file
// so that the cache thread delivers a notice, drops its references in the order it is told,
// and returns from main, unloading the plug-in first only when told to. It knows the plug-in
// through the public headers alone and does not link the VISA library: the plug-in brings it,
// as in a real host.
//
// Usage: releasing-host PLUGIN CACHE-FILE ORDER ENDING
//   ORDER   host-last: the host's release is the last, after the notice ended;
//           sink-last: the sink holds a reference and drops it, the last one, inside the
//                      notice on the cache thread;
//           sink-last-then-create: as sink-last, then one more expert is created and released.
//   ENDING  exit: return from main with the plug-in loaded; unload: dlclose it first.
// Exit status 0 when every step worked; otherwise 2 and a line on standard error that names
// the step. Every wait is bounded.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "zuvisa/zuvisa.h"
#include "foundation/testing/OneShotSignal.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(60);

enum class Order { kHostLast, kSinkLast, kSinkLastThenCreate };

int Fail(const std::string& step) {
  std::fprintf(stderr, "releasing-host: %s\n", step.c_str());
  return 2;
}

using Signal = zu::testing::OneShotSignal;

// The host's change sink. Inside the first notice it tells the main thread; with
// `holdExpert` it takes a reference to the expert there, waits until the host has dropped
// its own and drops it, the last one.
class Sink final : public ItemChangeSink {
 public:
  explicit Sink(bool holdExpert) : holdExpert_(holdExpert) {}

  HRESULT QueryInterface(const IID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT OnItemsChange(IvqSysExpert2* expert, int32_t, IvqSysEnumStringList*) override {
    if (first_.exchange(false)) {
      if (holdExpert_) expert->AddRef();
      noticeBegun.Raise();
      if (holdExpert_) {
        hostReleased_ = hostReleased.WaitFor(kPatience);
        expert->Release();
      }
      noticeEnded.Raise();
    }
    return S_OK;
  }

  bool HostReleaseSeen() const { return !holdExpert_ || hostReleased_; }

  Signal noticeBegun, hostReleased, noticeEnded;

 private:
  ~Sink() = default;

  const bool holdExpert_;
  std::atomic<uint32_t> references_{1};
  std::atomic<bool> first_{true};
  bool hostReleased_ = false;  // written in the notice, read after noticeEnded
};

// Replaces the cache file with one that lists a single new instrument, by a rename, as its
// maintainer does: every name the cache knew is removed and one is added.
bool RewriteCacheFile(const std::string& path) {
  static const char kDocument[] =
      "<Root><Interfaces><Interface Name=\"GPIB7\"><Resource Name=\"GPIB7::1::INSTR\"/>"
      "</Interface></Interfaces></Root>\n";
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const ssize_t size = static_cast<ssize_t>(sizeof kDocument - 1);
  const bool written = ::write(fd, kDocument, sizeof kDocument - 1) == size;
  const bool closed = ::close(fd) == 0;
  return written && closed && ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: releasing-host PLUGIN CACHE-FILE ORDER exit|unload");
  const std::string orderWord = argv[3], ending = argv[4];
  Order order;
  if (orderWord == "host-last") {
    order = Order::kHostLast;
  } else if (orderWord == "sink-last") {
    order = Order::kSinkLast;
  } else if (orderWord == "sink-last-then-create") {
    order = Order::kSinkLastThenCreate;
  } else {
    return Fail("unknown order " + orderWord);
  }
  if (ending != "exit" && ending != "unload") return Fail("unknown ending " + ending);

  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(std::string("dlopen: ") + ::dlerror());
  auto create =
      reinterpret_cast<CreateSysApiExpertFunction>(::dlsym(library, kCreateSysApiExpertSymbol));
  if (create == nullptr) return Fail("no entry point");
  IvqSysExpert2* expert = nullptr;
  if (create(&expert) != S_OK) return Fail("createSysApiExpert");
  if (expert->Initialize() != S_OK) return Fail("Initialize");
  void* plugPlayOut = nullptr;
  if (expert->QueryInterface(IID_IvqSysExpertPlugPlay, &plugPlayOut) != S_OK) {
    return Fail("no plug-and-play interface");
  }
  auto* plugPlay = static_cast<IvqSysExpertPlugPlay*>(plugPlayOut);
  Sink* sink = new Sink(order != Order::kHostLast);  // this reference is kept to the end
  if (plugPlay->SetChangeSink(sink) != S_OK) return Fail("SetChangeSink");

  if (!RewriteCacheFile(argv[2])) return Fail(std::string("rewriting the cache file: ") + std::strerror(errno));
  if (!sink->noticeBegun.WaitFor(kPatience)) return Fail("no notice came");
  if (order == Order::kHostLast && !sink->noticeEnded.WaitFor(kPatience)) return Fail("the notice never ended");
  plugPlay->Release();
  expert->Release();
  sink->hostReleased.Raise();
  if (!sink->noticeEnded.WaitFor(kPatience)) return Fail("the notice never ended");
  if (!sink->HostReleaseSeen()) return Fail("the sink did not see the host's release");

  if (order == Order::kSinkLastThenCreate) {
    IvqSysExpert2* next = nullptr;
    if (create(&next) != S_OK) return Fail("the second createSysApiExpert");
    next->Release();
  }
  sink->Release();
  if (ending == "unload" && ::dlclose(library) != 0) return Fail(std::string("dlclose: ") + ::dlerror());
  return 0;
}
