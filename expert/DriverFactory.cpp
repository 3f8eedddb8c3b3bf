/*
 * Picks the driver implementation for a new expert from one process-wide factory slot, which is
 * empty unless a ScopedDriverFactory has filled it. One mutex guards the reads and writes of the
 * slot.
 */
#include "expert/DriverFactory.h"

#include <mutex>
#include <utility>

#include "driver/CVisaSysExpertDriver.h"

namespace zu::expert {
namespace {

std::unique_ptr<IVisaSysExpertImpl> CreateVisaDriver(INotificationHandler* handler,
                                                     HRESULT* result) {
  return std::make_unique<CVisaSysExpertDriver>(handler, result);
}

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

DriverFactory& Factory() {
  static DriverFactory factory;  // empty: the VISA driver
  return factory;
}

}  // namespace

std::unique_ptr<IVisaSysExpertImpl> CreateDriver(INotificationHandler* handler, HRESULT* result) {
  // The factory is copied under the lock and called after its release, so a driver's construction
  // never runs with the mutex held.
  DriverFactory factory;
  {
    std::lock_guard<std::mutex> hold(FactoryMutex());
    factory = Factory();
  }
  if (!factory) return CreateVisaDriver(handler, result);
  return factory(handler, result);
}

ScopedDriverFactory::ScopedDriverFactory(DriverFactory factory) {
  std::lock_guard<std::mutex> hold(FactoryMutex());
  // The earlier factory is kept for the destructor, so nested scopes must end in reverse order to
  // restore the right one.
  previous_ = std::exchange(Factory(), std::move(factory));
}

ScopedDriverFactory::~ScopedDriverFactory() {
  std::lock_guard<std::mutex> hold(FactoryMutex());
  Factory() = std::move(previous_);
}

}  // namespace zu::expert
