// Why an exchange with an instrument came to nothing: the first failure of its steps, kept
// for the identification's note. The channels of the identifications derive from it.
//
// Thread-safety: one owner.
#pragma once

#include <string>

namespace zu::discovery {

class ExchangeProblem {
 public:
  const std::string& problem() const { return problem_; }
  // Keeps why and returns false, so that a step can end with `return Fail(...)`.
  bool Fail(const std::string& why) {
    problem_ = why;
    return false;
  }

 private:
  std::string problem_;
};

}  // namespace zu::discovery
