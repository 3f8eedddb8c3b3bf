/*
 * Implements a bag of typed values keyed by tag, where a mark on an entry says that it was
 * modified. An interface method typically checks its out pointer, enters CallAtBoundary, which
 * turns thrown failures into an HRESULT, takes bagLock, and then works on `values` directly or
 * through the SetValue and GetValue templates. Those templates take no lock themselves, so they
 * must run under the caller's. CopyFrom is the bulk path: it reads another bag through its
 * interface into a separate map and takes bagLock only to put the result in place. Clone is built
 * on CopyFrom, and LockBag and UnlockBag keep the same recursive lock between calls, counted in
 * holdCount.
 */
#include "expert/objmodel/CvqDynamicPropertyBag.h"

#include <set>
#include <utility>

#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "expert/objmodel/Enumerators.h"
#include "expert/objmodel/Timestamp.h"
#include "zuvisa/InterfaceIds.h"

using zu::objmodel::CallAtBoundary;
using zu::objmodel::CheckAllocation;
using zu::objmodel::ThrowIfFailed;

namespace {

// Every tag an enumerator hands out, in its order.
void ReadAllTags(IvqSysEnumPropertyTag* tags, std::set<PropertyTag>* into) {
  // The last batch may be short and come with S_FALSE, so its tags are stored before the result is
  // tested. With 20 tags the first call gives 16 and S_OK, the second 4 and S_FALSE, and the loop
  // ends there. The empty-batch test also ends it for an enumerator that keeps answering S_OK with
  // nothing.
  for (;;) {
    PropertyTag batch[16];
    uint32_t fetched = 0;
    const HRESULT result = ThrowIfFailed(tags->Next(16, batch, &fetched));
    // The count comes from the source's enumerator, so the second bound keeps the loop inside
    // `batch` even if a larger number is reported.
    for (uint32_t i = 0; i < fetched && i < 16; ++i) {
      CheckAllocation();
      into->insert(batch[i]);
    }
    if (result != S_OK || fetched == 0) return;
  }
}

// Makes the value first and the map entry second, with an allocation check before each step, so
// either can fail on its own. A failure at either point leaves the function as an exception.
// `slots` must be the ones `values` was built on, as they are in CopyFrom.
template <class T>
void Insert(ValueSlots* slots, TagValueMap* values, PropertyTag tag, T value) {
  CheckAllocation();
  ValuePtr fresh = slots->Make(std::move(value));
  CheckAllocation();
  values->assign(tag, std::move(fresh));
}

// Copies one value of `source` into `values` by way of its typed getters.
void CopyValue(IvqSysPropertyBag* source, IvqSysPropertyBag2* source2, PropertyTag tag,
               ValueSlots* slots, TagValueMap* values) {
  // The source's own type answer picks the getter. A tag that disappears between being listed and
  // being read therefore makes GetType fail, and with it the whole copy, instead of being skipped.
  int32_t type = 0;
  ThrowIfFailed(source->GetType(tag, &type));
  switch (type) {
    case vqSysPropertyTypeBool: {
      int32_t flag = 0;
      ThrowIfFailed(source->GetBool(tag, &flag));
      // Narrowed to bool, because T selects the stored class: an int32_t here would be stored as a
      // long and GetBool would then report a mismatch.
      Insert(slots, values, tag, flag != 0);
      break;
    }
    case vqSysPropertyTypeLong: {
      int32_t number = 0;
      ThrowIfFailed(source->GetLong(tag, &number));
      Insert(slots, values, tag, number);
      break;
    }
    case vqSysPropertyTypeULong: {
      uint32_t number = 0;
      ThrowIfFailed(source->GetULong(tag, &number));
      Insert(slots, values, tag, number);
      break;
    }
    case vqSysPropertyTypeDouble: {
      double number = 0;
      ThrowIfFailed(source->GetDouble(tag, &number));
      Insert(slots, values, tag, number);
      break;
    }
    case vqSysPropertyTypeGuid: {
      GUID id{};
      ThrowIfFailed(source->GetGuid(tag, &id));
      Insert(slots, values, tag, id);
      break;
    }
    case vqSysPropertyTypeString: {
      CzuBStr text;
      ThrowIfFailed(source->GetString(tag, &text));
      Insert(slots, values, tag, std::move(text));
      break;
    }
    case vqSysPropertyTypeTimestamp: {
      vqSysAttrTimestampUTC stamp{};
      // The direct getter keeps the fraction of a second. A source without IvqSysPropertyBag2
      // offers only calendar fields, so its timestamps arrive as whole seconds.
      if (source2 != nullptr) {
        ThrowIfFailed(source2->GetTimestamp(tag, &stamp));
      } else {
        vqSysTimestampFields fields{};
        ThrowIfFailed(source->GetTimestampFields(tag, &fields));
        // Fields the source could not fill (all -1) or before 1904 give no value.
        if (!zu::objmodel::FieldsToTimestamp(fields, &stamp)) return;
      }
      Insert(slots, values, tag, stamp);
      break;
    }
    default:
      // A type this bag cannot hold: nothing to copy.
      break;
  }
}

}  // namespace

// valueSlots is declared before values and so is already constructed when values is bound to it;
// swapping the two members would break this.
CvqDynamicPropertyBag::CvqDynamicPropertyBag() : values(valueSlots) { bagLock.SetOwner(this); }

CvqDynamicPropertyBag::~CvqDynamicPropertyBag() {
  // A host that released the bag while still holding it from this thread: give the holds
  // back, so the lock is not destroyed while held.
  for (; holdCount > 0; --holdCount) bagLock.Unlock();
  values.clear();
}

const ZUComInterfaceEntry* CvqDynamicPropertyBag::GetInterfaceTable() {
  // One table serves all bags, since it holds nothing that belongs to an instance. The end entry
  // must stay last.
  static const ZUComInterfaceEntry table[] = {
      ZU_COM_INTERFACE_ENTRY(IvqSysPropertyBag4), ZU_COM_INTERFACE_ENTRY(IvqSysPropertyBag3),
      ZU_COM_INTERFACE_ENTRY(IvqSysPropertyBag2), ZU_COM_INTERFACE_ENTRY(IvqSysPropertyBag),
      ZU_COM_INTERFACE_TABLE_END};
  return table;
}

template <class T>
HRESULT CvqDynamicPropertyBag::SetValue(PropertyTag tag, T value) {
  // One search serves both cases: the place found is the hint for a new value.
  const auto found = values.lower_bound(tag);
  // The first set fixes the type of a tag. A later set must use the same T; to change the type,
  // the tag has to be removed first. The caller holds bagLock.
  if (found != values.end() && found->first == tag) {
    auto* typed = dynamic_cast<CvqTemplatePropertyValue<T>*>(found->second);
    // Returns before the value or the mark is touched, so a refused set leaves no trace. A null
    // entry ends here too, because dynamic_cast of null gives null.
    if (typed == nullptr) return VQ_E_PROPERTY_TYPE_MISMATCH;
    typed->value = std::move(value);
    // Marked without comparing old and new: setting 3 over 3 still counts as a modification.
    values.Mark(found);
    return S_OK;
  }
  // The value exists before the map is changed, so running out of memory in either step leaves the
  // bag without a half-made entry. The mark comes last, on the entry just inserted.
  CheckAllocation();
  ValuePtr fresh = valueSlots.Make(std::move(value));
  CheckAllocation();
  values.Mark(values.emplace_hint(found, tag, std::move(fresh)));
  return S_OK;
}

template <class T>
HRESULT CvqDynamicPropertyBag::GetValue(PropertyTag tag, const T** value) const {
  // On success `*value` points into the bag's own storage. It holds only while the caller keeps
  // bagLock, so callers copy from it before their scope ends. On failure the pointer is not
  // written.
  const auto found = values.find(tag);
  if (found == values.end()) return VQ_E_PROPERTY_NOT_FOUND;
  const auto* typed = dynamic_cast<const CvqTemplatePropertyValue<T>*>(found->second);
  if (typed == nullptr) return VQ_E_PROPERTY_TYPE_MISMATCH;
  *value = &typed->value;
  return S_OK;
}

template <class T>
HRESULT CvqDynamicPropertyBag::CopyValueOut(PropertyTag tag, T* out) const {
  // Shared by the getters whose stored type equals the out type. GetBool, GetString and
  // GetTimestampFields convert or allocate, and call GetValue themselves.
  const T* stored = nullptr;
  const HRESULT result = GetValue(tag, &stored);
  if (SUCCEEDED(result)) *out = *stored;  // untouched on failure
  return result;
}

HRESULT CvqDynamicPropertyBag::GetTags(IvqSysEnumPropertyTag** tags) {
  if (tags == nullptr) return E_POINTER;
  *tags = nullptr;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    // The enumerator gets its own copy of the tags, so it can be walked without the lock and is
    // not affected by later changes to the bag.
    PropertyTagSet copy;
    for (const auto& entry : values) {
      CheckAllocation();
      // `values` is walked in ascending order, so the end is the right hint for each insertion.
      copy.insert(copy.end(), entry.first);
    }
    *tags = zu::objmodel::CreatePropertyTagEnumerator(std::move(copy));
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::HasTag(PropertyTag tag) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    // Absence is a success code here, so callers must compare with S_OK; SUCCEEDED is true in both
    // cases.
    return values.count(tag) != 0 ? S_OK : S_FALSE;
  });
}

HRESULT CvqDynamicPropertyBag::GetType(PropertyTag tag, int32_t* type) {
  if (type == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    const auto found = values.find(tag);
    if (found == values.end()) return VQ_E_PROPERTY_NOT_FOUND;
    if (found->second == nullptr) return VQ_E_PROPERTY_TYPE_MISMATCH;
    *type = found->second->type;
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::Remove(PropertyTag tag) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    const auto found = values.find(tag);
    if (found == values.end()) return VQ_E_PROPERTY_NOT_FOUND;
    values.erase(found);  // and its mark
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::Clear() {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    // The marks live on the entries and go with them. Clearing an empty bag also returns S_OK.
    values.clear();
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::SetBool(PropertyTag tag, int32_t value) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    // Any nonzero input is stored as true, so a set of 5 reads back as 1.
    return SetValue<bool>(tag, value != 0);
  });
}

HRESULT CvqDynamicPropertyBag::SetLong(PropertyTag tag, int32_t value) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return SetValue<int32_t>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::SetULong(PropertyTag tag, uint32_t value) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return SetValue<uint32_t>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::SetDouble(PropertyTag tag, double value) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return SetValue<double>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::SetGuid(PropertyTag tag, GUID value) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return SetValue<GUID>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::SetString(PropertyTag tag, const wchar_t* value) {
  return CallAtBoundary([&] {
    // If this allocation fails, the exception leaves before SetValue runs, and an existing string
    // stays as it was.
    CzuBStr copy(value);  // before the lock: the copy may fail without touching the bag
    Pollex::CzuScopedLock lock(&bagLock);
    return SetValue<CzuBStr>(tag, std::move(copy));
  });
}

HRESULT CvqDynamicPropertyBag::SetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC value) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return SetValue<vqSysAttrTimestampUTC>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::Reserved3() { return E_NOTIMPL; }

HRESULT CvqDynamicPropertyBag::GetBool(PropertyTag tag, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  // Unlike the other plain getters, this one writes its out value before the lookup, so the caller
  // sees 0 when the tag is missing or has another type.
  return CallAtBoundary([&] {
    *value = 0;
    Pollex::CzuScopedLock lock(&bagLock);
    const bool* stored = nullptr;
    const HRESULT result = GetValue(tag, &stored);
    if (SUCCEEDED(result)) *value = *stored ? 1 : 0;
    return result;
  });
}


HRESULT CvqDynamicPropertyBag::GetLong(PropertyTag tag, int32_t* value) {
  if (value == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return CopyValueOut<int32_t>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::GetULong(PropertyTag tag, uint32_t* value) {
  if (value == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return CopyValueOut<uint32_t>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::GetDouble(PropertyTag tag, double* value) {
  if (value == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return CopyValueOut<double>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::GetGuid(PropertyTag tag, GUID* value) {
  if (value == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return CopyValueOut<GUID>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::GetTimestamp(PropertyTag tag, vqSysAttrTimestampUTC* value) {
  if (value == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    return CopyValueOut<vqSysAttrTimestampUTC>(tag, value);
  });
}

HRESULT CvqDynamicPropertyBag::GetString(PropertyTag tag, CzuBStr* value) {
  if (value == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    const CzuBStr* stored = nullptr;
    const HRESULT result = GetValue(tag, &stored);
    if (FAILED(result)) return result;
    // Stays null when the stored string is null. That is still a success, and it keeps a null
    // string distinct from an empty one, which gets a real allocation of length 0.
    wchar_t* copy = nullptr;
    if (!stored->IsNull()) {
      // Copied by length and not up to a terminator. `*value` is replaced only after the copy has
      // succeeded, so it keeps its content on each failure path.
      copy = AllocBStrLen(stored->get(), stored->Length());
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    value->SetOut(copy);
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::GetTimestampFields(PropertyTag tag,
                                                  vqSysTimestampFields* fields) {
  if (fields == nullptr) return E_POINTER;
  // Filled before the lookup, so -1 is what the caller finds after any failure past the null
  // check.
  fields->year = fields->month = fields->day = -1;
  fields->hour = fields->minute = fields->second = -1;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    const vqSysAttrTimestampUTC* stored = nullptr;
    const HRESULT result = GetValue(tag, &stored);
    // A stored value that the calendar cannot express leaves the fields at -1 while the call still
    // returns S_OK. Callers have to look at the fields as well as the result.
    if (SUCCEEDED(result)) zu::objmodel::TimestampToFields(*stored, fields);
    return result;
  });
}

HRESULT CvqDynamicPropertyBag::Clone(IvqSysPropertyBag** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  return CallAtBoundary([&] {
    ZUComPtr<CvqDynamicPropertyBag> copy(zu::objmodel::CreatePropertyBag());
    // Held across the copy so that it sees one state of this bag; the new bag is private.
    Pollex::CzuScopedLock lock(&bagLock);
    // CopyFrom reads this bag through its public methods, which take bagLock again. That works
    // only because the lock is recursive and held by this same thread.
    ThrowIfFailed(copy->CopyFrom(this));
    // CopyFrom carries the marks over, since this bag answers IvqSysPropertyBag2; a clone is meant
    // to start without any.
    copy->ClearAllModified();
    *clone = copy.Detach();
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::ClearAllModified() {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    if (values.marked() == 0) return S_FALSE;
    values.UnmarkAll();
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::GetModifiedTags(IvqSysEnumPropertyTag** tags) {
  if (tags == nullptr) return E_POINTER;
  *tags = nullptr;
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    // `*tags` stays null together with this success code, so a caller has to test the pointer
    // before using it, as CopyFrom does.
    if (values.marked() == 0) return S_FALSE;
    CheckAllocation();
    PropertyTagSet copy;
    for (const auto& entry : values) {
      if (entry.modified) copy.insert(copy.end(), entry.first);
    }
    *tags = zu::objmodel::CreatePropertyTagEnumerator(std::move(copy));
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::LockBag() {
  return CallAtBoundary([&] {
    // Taken without a scope object so that it outlasts the call. The count is raised only after
    // the lock is owned, which is what guards it.
    bagLock.Lock();
    ++holdCount;
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::UnlockBag() {
  return CallAtBoundary([&] {
    // A thread without a hold waits here for the holder, then normally finds a count of 0 and gets
    // E_FAIL. For a holder with one hold, the scope brings the level to 2, the Unlock below to 1,
    // and leaving the scope to 0.
    Pollex::CzuScopedLock lock(&bagLock);
    if (holdCount == 0) return E_FAIL;
    --holdCount;
    bagLock.Unlock();  // the hold; the scope's own level follows
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::ClearModified(PropertyTag tag, int32_t* marksRemain) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    HRESULT result = VQ_E_PROPERTY_NOT_FOUND;
    const auto found = values.find(tag);
    if (found != values.end()) result = values.Unmark(found) ? S_OK : S_FALSE;
    // Written for a missing tag too, so the caller learns in the same call whether any marks are
    // left in the bag.
    if (marksRemain != nullptr) *marksRemain = values.marked() == 0 ? 0 : 1;
    return result;
  });
}

HRESULT CvqDynamicPropertyBag::MarkModified(PropertyTag tag) {
  return CallAtBoundary([&] {
    Pollex::CzuScopedLock lock(&bagLock);
    const auto found = values.find(tag);
    if (found == values.end()) return VQ_E_PROPERTY_NOT_FOUND;
    values.Mark(found);
    return S_OK;
  });
}

HRESULT CvqDynamicPropertyBag::CopyFrom(IvqSysPropertyBag* source) {
  if (source == nullptr) return E_POINTER;
  return CallAtBoundary([&] {
    // Built aside and swapped in at the end, so a failure leaves this bag as it was, and a
    // copy from this very bag reads it unchanged. This bag's lock is not held while the
    // source is read, so two bags copied into each other cannot deadlock; for the same
    // reason the new values are made on the heap, not in this bag's slots.
    ValueSlots heap(ValueSlots::Room::kHeapOnly);
    // Declared after `heap`, on which it is built, so it is also destroyed before it.
    ValueMap newValues(heap);
    std::set<PropertyTag> newMarks;

    ZUComPtr<IvqSysPropertyBag2> source2;
    // Not having this interface is no error: source2 stays empty, no tags are marked, and
    // CopyValue reads timestamps through their fields.
    if (FAILED(source->QueryInterface(IID_IvqSysPropertyBag2,
                                      reinterpret_cast<void**>(source2.Receive())))) {
      source2.Reset();
    }
    if (source2) {
      ZUComPtr<IvqSysEnumPropertyTag> marked;
      ThrowIfFailed(source2->GetModifiedTags(marked.Receive()));
      // S_FALSE passes ThrowIfFailed and can come with a null enumerator, which means that nothing
      // is marked.
      if (marked) ReadAllTags(marked.get(), &newMarks);
    }

    // A set drops duplicates and gives the tags in ascending order, whatever order the source's
    // enumerator uses.
    std::set<PropertyTag> tags;
    {
      ZUComPtr<IvqSysEnumPropertyTag> all;
      ThrowIfFailed(source->GetTags(all.Receive()));
      if (all) ReadAllTags(all.get(), &tags);
    }
    for (PropertyTag tag : tags) CopyValue(source, source2.get(), tag, &heap, &newValues);

    // Marks only for tags that arrived with a value.
    for (PropertyTag mark : newMarks) {
      const auto found = newValues.find(mark);
      if (found != newValues.end()) newValues.Mark(found);
    }

    // The first point at which this bag is touched. Everything that can fail in the source has
    // been done by now.
    Pollex::CzuScopedLock lock(&bagLock);
    values.ReplaceWith(newValues);
    return S_OK;
  });
}

namespace zu::objmodel {

CvqDynamicPropertyBag* CreatePropertyBag() {
  // Runs outside CallAtBoundary, so a failure reaches the caller as an exception and not as an
  // HRESULT.
  return CZUComObject<CvqDynamicPropertyBag>::CreateReferenced();
}

}  // namespace zu::objmodel
