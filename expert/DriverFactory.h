// How the expert makes its driver: CVisaSysExpertDriver, unless a test has put another
// implementation of the driver contract in its place.
//
// Thread-safety: CreateDriver may be called from any thread. ScopedDriverFactory is for tests:
// install it while no expert is being initialised.
#pragma once

#include <functional>
#include <memory>

#include "driver/INotificationHandler.h"
#include "driver/IVisaSysExpertImpl.h"
#include "zuvisa/Result.h"

namespace zu::expert {

// Makes a driver that reports to `handler`; the driver's construction stores its result in
// *result (a failure means the caller deletes the driver again). Throws std::bad_alloc.
using DriverFactory =
    std::function<std::unique_ptr<IVisaSysExpertImpl>(INotificationHandler* handler,
                                                      HRESULT* result)>;

// A new driver from the factory in force. Throws what the factory throws.
std::unique_ptr<IVisaSysExpertImpl> CreateDriver(INotificationHandler* handler, HRESULT* result);

// Replaces the factory for its lifetime (test support).
class ScopedDriverFactory {
 public:
  explicit ScopedDriverFactory(DriverFactory factory);
  ~ScopedDriverFactory();
  ScopedDriverFactory(const ScopedDriverFactory&) = delete;
  ScopedDriverFactory& operator=(const ScopedDriverFactory&) = delete;

 private:
  DriverFactory previous_;
};

}  // namespace zu::expert
