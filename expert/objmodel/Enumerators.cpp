/*
 * Builds enumerators that own their items. Each constructor moves its list or set into a shared
 * const container and starts at the first item, with no owner object set. Clone passes on the same
 * shared pointer, so the items themselves are not duplicated.
 */
#include "expert/objmodel/Enumerators.h"

#include <new>
#include <utility>

#include "expert/objmodel/AllocationFaults.h"

namespace {

template <class Container>
std::shared_ptr<const Container> Share(Container&& items) {
  zu::objmodel::CheckAllocation();
  return std::make_shared<const Container>(std::move(items));
}

}  // namespace

CvqSysEnumItemNamesSTL::CvqSysEnumItemNamesSTL(ItemNameList names) {
  std::shared_ptr<const ItemNameList> shared = Share(std::move(names));
  // The raw pointer is read before shared is moved from; the move leaves the container at the same
  // address, so pointer and iterator stay valid.
  const ItemNameList* container = shared.get();
  Init(nullptr, std::move(shared), container, container->begin());
}

CvqSysEnumPropertyTagsSTL::CvqSysEnumPropertyTagsSTL(PropertyTagSet tags) {
  std::shared_ptr<const PropertyTagSet> shared = Share(std::move(tags));
  const PropertyTagSet* container = shared.get();
  Init(nullptr, std::move(shared), container, container->begin());
}

namespace zu::objmodel {

IvqSysEnumStringList* CreateItemNameEnumerator(ItemNameList names) {
  return CZUComObject<CvqSysEnumItemNamesSTL>::CreateReferenced(std::move(names));
}

IvqSysEnumPropertyTag* CreatePropertyTagEnumerator(PropertyTagSet tags) {
  return CZUComObject<CvqSysEnumPropertyTagsSTL>::CreateReferenced(std::move(tags));
}

}  // namespace zu::objmodel
