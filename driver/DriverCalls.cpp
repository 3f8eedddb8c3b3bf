#include "driver/DriverCalls.h"

#include <atomic>

namespace zu::driver {

namespace {

const DriverCalls kReal = {
    .viOpenDefaultRM = ::viOpenDefaultRM,
    .viFindRsrc = ::viFindRsrc,
    .viFindNext = ::viFindNext,
    .viParseRsrcEx = ::viParseRsrcEx,
    .viOpen = ::viOpen,
    .viClose = ::viClose,
    .viGetAttribute = ::viGetAttribute,
    .viSetAttribute = ::viSetAttribute,
    .getaddrinfo_a = ::getaddrinfo_a,
    .gai_suspend = ::gai_suspend,
    .gai_error = ::gai_error,
    .gai_cancel = ::gai_cancel,
};

std::atomic<const DriverCalls*> current{&kReal};

}  // namespace

const DriverCalls& RealDriverCalls() { return kReal; }

const DriverCalls& Calls() { return *current.load(std::memory_order_acquire); }

ScopedDriverCalls::ScopedDriverCalls(const DriverCalls& calls)
    : previous_(current.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedDriverCalls::~ScopedDriverCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace zu::driver
