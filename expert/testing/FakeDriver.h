// FakeDriver: a scripted implementation of the driver contract, for tests of the expert
// without the VISA library. Test support only (header-only).
//
// The test keeps a FakeDriverState and installs FakeDriverFactory; every driver the expert
// makes shares that state, so the test can script answers before and read calls after.
// Thread-safety: the state is guarded by its mutex; scripting happens before the calls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "driver/IVisaSysExpertImpl.h"
#include "driver/INotificationHandler.h"
#include "driver/PropertyTags.h"
#include "expert/DriverFactory.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "rules/CaseRules.h"
#include "rules/WideText.h"

namespace zu::testing {

// A test scripts its items and result codes in the shared state, the driver methods answer from
// that script, and each operation logs its name there before doing anything else. A FakeItem is
// the unit of the script: its name is what lookups match, and all three fields are copied into a
// property bag whenever the expert enumerates items or asks for one. An item given only a name
// counts as present and as USB. Methods that change something leave the scripted items and aliases
// as they are, so later reads still answer from the script.
struct FakeItem {
  std::wstring name;
  int32_t present = 1;
  uint32_t kind = kInterfaceKindUsb;
};

struct FakeDriverState {
  std::mutex mutex;
  // Script.
  HRESULT constructResult = S_OK;
  HRESULT enumerateResult = S_OK;  // also of EnumerateItemNames
  std::vector<FakeItem> items;
  std::map<std::wstring, std::wstring> aliases;
  HRESULT aliasFailure = S_OK;  // GetItemAlias throws it as the real driver does
  HRESULT serialResult = S_OK;
  // Not owned: the text must stay alive for as long as ApplySerialSettings may be called.
  const wchar_t* serialMessage = nullptr;
  // Record.
  int alive = 0;
  // Never goes down, unlike alive: after two drivers are made and one is destroyed, created is 2
  // and alive is 1.
  int created = 0;
  // Not owned, and overwritten each time the factory makes a driver, so it belongs to the latest
  // one.
  INotificationHandler* handler = nullptr;
  bool notifyEnabled = false;
  std::vector<std::string> calls;  // operation names, in order
  std::wstring lastRsrcName;       // TestItemAccess
  std::wstring lastAlias;          // SetItemAlias

  // Takes the mutex itself and frees it on return. The mutex is not recursive, so a caller must
  // not hold it already; that is why the driver methods call this before taking their own lock.
  void Record(const char* call) {
    std::lock_guard<std::mutex> hold(mutex);
    calls.push_back(call);
  }
  size_t Count(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex);
    size_t n = 0;
    // The comparison adds 1 or 0: for CreateItem, DeleteItem, CreateItem, the count of
    // "CreateItem" is 2.
    for (const std::string& c : calls) n += c == call;
    return n;
  }
};

class FakeDriver : public IVisaSysExpertImpl {
 public:
  explicit FakeDriver(std::shared_ptr<FakeDriverState> state) : state_(std::move(state)) {
    // Goes through the member, because the parameter has been moved from and is null by now.
    std::lock_guard<std::mutex> hold(state_->mutex);
    ++state_->alive;
    ++state_->created;
  }
  ~FakeDriver() override {
    std::lock_guard<std::mutex> hold(state_->mutex);
    --state_->alive;
  }

  HRESULT EnumerateItems(std::vector<IvqSysPropertyBag4*>& items) override {
    state_->Record("EnumerateItems");
    // A scripted failure returns before the caller's list is touched.
    if (FAILED(state_->enumerateResult)) return state_->enumerateResult;
    return zu::objmodel::CallAtBoundary([&] {
      for (const FakeItem& item : state_->items) {
        IvqSysPropertyBag4* bag = zu::objmodel::CreatePropertyBag();
        // Listed before it is filled, so when Fill fails the caller's list already holds this bag
        // and the ones before it.
        items.push_back(bag);
        const HRESULT filled = Fill(item, bag);
        if (FAILED(filled)) return filled;
      }
      // Judges the caller's whole list, not the script: with no scripted items, a list that came
      // in with one entry still gives S_OK.
      return items.empty() ? S_FALSE : S_OK;
    });
  }
  HRESULT EnumerateItemNames(std::vector<std::wstring>& names) override {
    state_->Record("EnumerateItemNames");
    if (FAILED(state_->enumerateResult)) return state_->enumerateResult;
    for (const FakeItem& item : state_->items) names.push_back(item.name);
    return names.empty() ? S_FALSE : S_OK;
  }
  HRESULT GetItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) override {
    state_->Record("GetItemProperties");
    for (const FakeItem& item : state_->items) {
      // The first scripted item that matches without regard to case wins.
      if (zu::text::EqualNoCaseWide(item.name, name)) return Fill(item, bag);
    }
    return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  }
  HRESULT CompleteItemProperties(const wchar_t*, IvqSysPropertyBag4*) override {
    state_->Record("CompleteItemProperties");
    return S_OK;
  }
  HRESULT EnableChangeNotification() override {
    state_->Record("EnableChangeNotification");
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->notifyEnabled = true;
    return S_OK;
  }
  HRESULT DisableChangeNotification() override {
    state_->Record("DisableChangeNotification");
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->notifyEnabled = false;
    return S_OK;
  }
  HRESULT SetItemAlias(const wchar_t*, const wchar_t* alias, uint32_t, int32_t* takenOver,
                       CzuBStr* otherResource) override {
    state_->Record("SetItemAlias");
    std::lock_guard<std::mutex> hold(state_->mutex);
    // Only recorded: GetItemAlias keeps answering from the scripted aliases. The alias must not be
    // null, since it is assigned to a std::wstring.
    state_->lastAlias = alias;
    *takenOver = 0;
    otherResource->ClearOut();
    return S_OK;
  }
  HRESULT ApplySerialSettings(const wchar_t*, IvqSysPropertyBag*, CzuBStr* message) override {
    state_->Record("ApplySerialSettings");
    // The message does not depend on serialResult, so a test can script a text together with a
    // success code.
    if (message != nullptr && state_->serialMessage != nullptr) {
      message->SetOut(AllocBStr(state_->serialMessage));
    }
    return state_->serialResult;
  }
  HRESULT TestItemAccess(const wchar_t*, const wchar_t* rsrcName, CzuBStr*) override {
    state_->Record("TestItemAccess");
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->lastRsrcName = rsrcName;
    return S_OK;
  }
  HRESULT ModifyItem(const wchar_t* name, IvqSysPropertyBag*, int32_t* result) override {
    state_->Record("ModifyItem");
    *result = 0;
    // As the real driver: a notice after the change, on the caller's thread.
    if (state_->notifyEnabled && state_->handler != nullptr) {
      // Called without the mutex held; a handler that calls back into the driver would otherwise
      // deadlock in Record.
      state_->handler->OnItemsChanged({zu::dsc::Narrow(name)});
    }
    return S_OK;
  }
  // Leaves both out parameters unwritten, so the caller must initialize them.
  HRESULT ValidateNewItem(IvqSysPropertyBag*, IvqSysEnumPropertyTag**, int32_t*) override {
    state_->Record("ValidateNewItem");
    return S_OK;
  }
  HRESULT CreateItem(IvqSysPropertyBag*, IvqSysPropertyBag4** item) override {
    state_->Record("CreateItem");
    return zu::objmodel::CallAtBoundary([&] {
      *item = zu::objmodel::CreatePropertyBag();
      return S_OK;
    });
  }
  HRESULT DeleteItem(const wchar_t*, int32_t) override {
    state_->Record("DeleteItem");
    return S_OK;
  }
  std::wstring GetItemAlias(const wchar_t* name) override {
    state_->Record("GetItemAlias");
    zu::objmodel::ThrowIfFailed(state_->aliasFailure);
    // Scans instead of using find, because the map's own ordering is case-sensitive.
    for (const auto& [rsrc, alias] : state_->aliases) {
      if (zu::text::EqualNoCaseWide(rsrc, name)) return alias;
    }
    return L"";
  }
  HRESULT PrepareImportItem(IvqSysPropertyBag*, int32_t* result) override {
    state_->Record("PrepareImportItem");
    *result = 0;
    return S_OK;
  }

 private:
  // Stops at the first setter that fails and returns its code; properties set before that stay in
  // the bag.
  static HRESULT Fill(const FakeItem& item, IvqSysPropertyBag4* bag) {
    HRESULT result = bag->SetString(TagResourceName, item.name.c_str());
    if (SUCCEEDED(result)) result = bag->SetLong(TagPresent, item.present);
    if (SUCCEEDED(result)) result = bag->SetULong(TagInterfaceKind, item.kind);
    return result;
  }

  std::shared_ptr<FakeDriverState> state_;
};

// Makes the expert's drivers FakeDrivers over `state` for the lifetime of the object.
class FakeDriverFactory {
 public:
  explicit FakeDriverFactory(std::shared_ptr<FakeDriverState> state)
      : scope_([state](INotificationHandler* handler, HRESULT* result) {
          {
            // The lock must end with this block, because the FakeDriver constructor takes the same
            // mutex.
            std::lock_guard<std::mutex> hold(state->mutex);
            state->handler = handler;
            *result = state->constructResult;
          }
          // A driver is returned even when constructResult is a failure, so created and alive
          // count it too.
          return std::unique_ptr<IVisaSysExpertImpl>(new FakeDriver(state));
        }) {}

 private:
  zu::expert::ScopedDriverFactory scope_;
};

}  // namespace zu::testing
