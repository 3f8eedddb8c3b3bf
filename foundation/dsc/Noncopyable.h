// Noncopyable: base class for objects that own a resource which cannot be duplicated
// (a mutex, a thread, a COM-style object). Derive privately or publicly; copying and
// assignment of the derived class then fail to compile.
#pragma once

namespace zu::dsc {

class Noncopyable {
 public:
  Noncopyable(const Noncopyable&) = delete;
  Noncopyable& operator=(const Noncopyable&) = delete;

 protected:
  Noncopyable() = default;
  ~Noncopyable() = default;
};

}  // namespace zu::dsc
