// Thompson construction: the pattern becomes a small automaton that is run over the text
// with a set of live states, so hostile patterns such as "(?*)*(?*)*x" cannot blow up.
#include "simvisa/VisaRegex.h"

#include <cctype>

namespace simvisa {

namespace {
unsigned char Fold(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }
}  // namespace

// Recursive-descent parser that emits automaton fragments straight into a VisaRegex.
class VisaRegexCompiler {
 public:
  VisaRegexCompiler(const std::string& pattern, VisaRegex* regex)
      : pattern_(pattern), regex_(regex) {}

  bool Run() {
    Fragment whole;
    if (!ParseAlternation(&whole) || pos_ != pattern_.size()) return false;
    int match = NewState(VisaRegex::Op::kMatch);
    Patch(whole.outs, match);
    regex_->start_ = whole.start;
    return true;
  }

 private:
  // A partly built automaton: its entry state and the dangling exits to be connected.
  struct Fragment {
    int start = -1;
    // (state, true for its second branch): indices, since the state vector grows
    std::vector<std::pair<int, bool>> outs;
  };

  int NewState(VisaRegex::Op op) {
    VisaRegex::State s;
    s.op = op;
    regex_->states_.push_back(s);
    return static_cast<int>(regex_->states_.size()) - 1;
  }

  void Patch(const std::vector<std::pair<int, bool>>& outs, int target) {
    for (const auto& o : outs) {
      if (o.second) regex_->states_[o.first].out2 = target;
      else regex_->states_[o.first].out = target;
    }
  }

  bool AtEnd() const { return pos_ >= pattern_.size(); }
  char Peek() const { return pattern_[pos_]; }

  bool ParseAlternation(Fragment* result) {
    Fragment left;
    if (!ParseSequence(&left)) return false;
    while (!AtEnd() && Peek() == '|') {
      ++pos_;
      Fragment right;
      if (!ParseSequence(&right)) return false;
      int split = NewState(VisaRegex::Op::kSplit);
      regex_->states_[split].out = left.start;
      regex_->states_[split].out2 = right.start;
      Fragment joined;
      joined.start = split;
      joined.outs = left.outs;
      joined.outs.insert(joined.outs.end(), right.outs.begin(), right.outs.end());
      left = joined;
    }
    *result = left;
    return true;
  }

  // One or more quantified atoms; an empty sequence is an error.
  bool ParseSequence(Fragment* result) {
    Fragment seq;
    bool any = false;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') {
      Fragment atom;
      if (!ParseQuantified(&atom)) return false;
      if (!any) {
        seq = atom;
        any = true;
      } else {
        Patch(seq.outs, atom.start);
        seq.outs = atom.outs;
      }
    }
    if (!any) return false;
    *result = seq;
    return true;
  }

  bool ParseQuantified(Fragment* result) {
    Fragment atom;
    if (!ParseAtom(&atom)) return false;
    while (!AtEnd() && (Peek() == '*' || Peek() == '+')) {
      bool star = Peek() == '*';
      ++pos_;
      int split = NewState(VisaRegex::Op::kSplit);
      regex_->states_[split].out = atom.start;
      Patch(atom.outs, split);
      Fragment looped;
      looped.start = star ? split : atom.start;
      looped.outs = {{split, true}};
      atom = looped;
    }
    *result = atom;
    return true;
  }

  bool ParseAtom(Fragment* result) {
    if (AtEnd()) return false;
    char c = Peek();
    if (c == '*' || c == '+') return false;  // nothing to repeat
    if (c == '(') {
      // The parser recurses per group; a bound keeps hostile input off the stack's end.
      if (depth_ >= kMaxDepth) return false;
      ++pos_;
      ++depth_;
      Fragment inner;
      bool ok = ParseAlternation(&inner);
      --depth_;
      if (!ok || AtEnd() || Peek() != ')') return false;
      ++pos_;
      *result = inner;
      return true;
    }
    if (c == '[') return ParseSet(result);
    int s;
    if (c == '?') {
      s = NewState(VisaRegex::Op::kAny);
      ++pos_;
    } else {
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) return false;
        c = Peek();
      }
      ++pos_;
      s = NewState(VisaRegex::Op::kChar);
      regex_->states_[s].ch = Fold(static_cast<unsigned char>(c));
    }
    result->start = s;
    result->outs = {{s, false}};
    return true;
  }

  bool ParseSet(Fragment* result) {
    ++pos_;  // '['
    bool negate = !AtEnd() && Peek() == '^';
    if (negate) ++pos_;
    std::bitset<256> set;
    bool any = false;
    while (true) {
      if (AtEnd()) return false;
      unsigned char c = static_cast<unsigned char>(Peek());
      if (c == ']') break;
      if (!ReadSetChar(&c)) return false;
      unsigned char last = c;
      if (pos_ + 1 < pattern_.size() && Peek() == '-' && pattern_[pos_ + 1] != ']') {
        ++pos_;
        if (!ReadSetChar(&last)) return false;
        if (last < c) return false;
      }
      // The library's own case rule, not the plug-in's (rules/): the stand-in shares none of them.
      for (unsigned v = c; v <= last; ++v) {
        set.set(std::tolower(static_cast<int>(v)) & 0xFF);
        set.set(std::toupper(static_cast<int>(v)) & 0xFF);
      }
      any = true;
    }
    ++pos_;  // ']'
    if (!any) return false;
    if (negate) set.flip();
    regex_->sets_.push_back(set);
    int s = NewState(VisaRegex::Op::kSet);
    regex_->states_[s].set = static_cast<int>(regex_->sets_.size()) - 1;
    result->start = s;
    result->outs = {{s, false}};
    return true;
  }

  bool ReadSetChar(unsigned char* c) {
    if (AtEnd()) return false;
    if (Peek() == '\\') {
      ++pos_;
      if (AtEnd()) return false;
    }
    *c = static_cast<unsigned char>(Peek());
    ++pos_;
    return true;
  }

  static constexpr int kMaxDepth = 64;

  const std::string& pattern_;
  VisaRegex* regex_;
  size_t pos_ = 0;
  int depth_ = 0;
};

bool VisaRegex::Compile(const std::string& pattern, VisaRegex* result) {
  VisaRegex compiled;
  VisaRegexCompiler compiler(pattern, &compiled);
  if (!compiler.Run()) return false;
  *result = std::move(compiled);
  return true;
}

void VisaRegex::AddClosure(int state, std::vector<int>* list, std::vector<unsigned>* mark,
                           unsigned generation) const {
  // Explicit stack: a long chain of splits must not exhaust a small thread stack.
  std::vector<int> pending{state};
  while (!pending.empty()) {
    int s = pending.back();
    pending.pop_back();
    if (s < 0 || (*mark)[s] == generation) continue;
    (*mark)[s] = generation;
    if (states_[s].op == Op::kSplit) {
      pending.push_back(states_[s].out2);
      pending.push_back(states_[s].out);
    } else {
      list->push_back(s);
    }
  }
}

bool VisaRegex::Matches(const std::string& text) const {
  if (start_ < 0) return false;
  std::vector<unsigned> mark(states_.size(), 0);
  unsigned generation = 1;
  std::vector<int> current, next;
  AddClosure(start_, &current, &mark, generation);
  for (unsigned char raw : text) {
    unsigned char folded = Fold(raw);
    next.clear();
    ++generation;
    for (int s : current) {
      const State& st = states_[s];
      bool ok = (st.op == Op::kAny) || (st.op == Op::kChar && st.ch == folded) ||
                (st.op == Op::kSet && sets_[st.set].test(raw));
      if (ok) AddClosure(st.out, &next, &mark, generation);
    }
    current.swap(next);
    if (current.empty()) return false;
  }
  for (int s : current) {
    if (states_[s].op == Op::kMatch) return true;
  }
  return false;
}

}  // namespace simvisa
