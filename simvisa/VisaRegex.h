// The regular-expression language of viFindRsrc: '?' any one character, '\' makes the next
// character ordinary, [list] and [^list] with ranges, postfix '*' and '+' on the preceding
// character or group, '|' between whole alternatives, '(' ')' for grouping. Every other
// character stands for itself, letters compared without regard to case. A pattern matches
// only a whole resource name.
//
// Thread-safety: a compiled VisaRegex is immutable; Matches may be called from any thread.
// Matching runs in time proportional to pattern length times text length (no backtracking).
#pragma once
#include <bitset>
#include <string>
#include <vector>

namespace simvisa {

class VisaRegex {
 public:
  // Compiles pattern into *result. Returns false (and leaves *result unchanged) when the
  // pattern is not well formed: unbalanced parentheses or brackets, an empty list, group or
  // alternative, a quantifier with nothing before it, a trailing backslash, or groups nested
  // more than 64 deep.
  static bool Compile(const std::string& pattern, VisaRegex* result);

  bool Matches(const std::string& text) const;

 private:
  enum class Op { kChar, kAny, kSet, kSplit, kMatch };
  struct State {
    Op op;
    unsigned char ch = 0;    // kChar: lower-case letter or other byte
    int set = -1;            // kSet: index into sets_
    int out = -1;            // next state
    int out2 = -1;           // kSplit: second branch
  };
  friend class VisaRegexCompiler;

  void AddClosure(int state, std::vector<int>* list, std::vector<unsigned>* mark,
                  unsigned generation) const;

  std::vector<State> states_;
  std::vector<std::bitset<256>> sets_;
  int start_ = -1;
};

}  // namespace simvisa
