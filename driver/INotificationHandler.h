// INotificationHandler: how the driver tells the expert that resources changed.
//
// The expert implements it and hands it to the driver at construction; it has no IUnknown
// slots and no identifier (it is never obtained with QueryInterface), and it is not deleted
// through this interface. Slots: OnItemsAdded, OnItemsChanged, OnItemsRemoved.
// The driver calls these on the thread of the host call that made the change, after it has
// released its own lock; names are narrow resource names.
#pragma once

#include <string>
#include <vector>

class INotificationHandler {
 public:
  virtual void OnItemsAdded(const std::vector<std::string>& names) = 0;
  virtual void OnItemsChanged(const std::vector<std::string>& names) = 0;
  virtual void OnItemsRemoved(const std::vector<std::string>& names) = 0;

 protected:
  ~INotificationHandler() = default;
};
