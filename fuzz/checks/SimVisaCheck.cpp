// The stand-in VISA library's resource names and search patterns.
//
// Names: a name that parses has a canonical form of at most 255 characters that parses to
// itself with the same fields, and letter case changes nothing but the spelling.
// Patterns: the matcher keeps the algebra of its language: grouping changes nothing,
// alternation is the union, concatenation of groups matches concatenated texts, an escaped
// text matches itself, and letters match without regard to case.
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "simvisa/ResourceName.h"
#include "simvisa/VisaRegex.h"

namespace zufuzz {
namespace {

// Checks the name parser and the pattern matcher without a table of expected answers, by comparing
// their results with each other. The name check parses a text, parses the canonical form that came
// out, and then parses the text again in upper and lower case. The pattern check compiles two
// fuzzed patterns, joins them into larger ones and compares the answers on two fuzzed texts. Input
// that the parser or compiler refuses at the start ends the check early, since the rules apply to
// accepted input.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The slashes keep neighbouring numbers apart: without them vendor 1, product 23 would look like
// vendor 12, product 3. A field missing here is not compared, so new fields of ResourceName belong
// in this list; the canonical text is checked separately.
std::string Fields(const simvisa::ResourceName& r) {
  return std::to_string(r.intfType) + "/" + std::to_string(r.board) + "/" + r.rsrcClass + "/" +
         std::to_string(r.gpibPrimary) + "/" + std::to_string(r.gpibSecondary) + "/" +
         std::to_string(r.logicalAddress) + "/" + std::to_string(r.port) + "/" +
         std::to_string(r.usbVendor) + "/" + std::to_string(r.usbProduct) + "/" +
         std::to_string(r.usbInterface) + "/" + std::to_string(r.pxiBus) + "/" +
         std::to_string(r.pxiDevice) + "/" + std::to_string(r.pxiFunction) + "/" +
         std::to_string(r.pxiChassis) + "/" + std::to_string(r.pxiSlot) + "/" +
         (r.serialOverEthernet ? "E" : "-");
}

// The backslash is in the list itself, so one in the text is doubled. "a+b" becomes "a\+b".
// Characters not listed go out bare, so the check relies on the pattern language taking them
// literally.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("?*+|()[]\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

bool Compile(const std::string& pattern, simvisa::VisaRegex* regex) {
  return simvisa::VisaRegex::Compile(pattern, regex);
}

}  // namespace

void CheckSimVisaName(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const std::string text = in.Text();
  simvisa::ResourceName r;
  if (simvisa::ParseResourceName(text, &r) != 0) return;
  FUZZ_CHECK(!r.canonical.empty() && r.canonical.size() <= 255, "canonical " + Quoted(r.canonical));
  simvisa::ResourceName again;
  FUZZ_CHECK(simvisa::ParseResourceName(r.canonical, &again) == 0,
             "canonical form " + Quoted(r.canonical) + " does not parse");
  FUZZ_CHECK(again.canonical == r.canonical, "canonical form of " + Quoted(r.canonical) + " is " +
                                                 Quoted(again.canonical));
  FUZZ_CHECK(Fields(again) == Fields(r), "fields " + Fields(r) + " became " + Fields(again));

  simvisa::ResourceName upper;
  FUZZ_CHECK(simvisa::ParseResourceName(simvisa::ToUpperAscii(text), &upper) == 0,
             "upper-cased name refused");
  // The keys are compared and not the canonical texts, because the spelling may follow the letter
  // case of the input.
  FUZZ_CHECK(simvisa::NameKey(upper.canonical) == simvisa::NameKey(r.canonical),
             "upper case changes the key: " + Quoted(upper.canonical));
  simvisa::ResourceName lower;
  FUZZ_CHECK(simvisa::ParseResourceName(Lower(text), &lower) == 0, "lower-cased name refused");
  FUZZ_CHECK(simvisa::NameKey(lower.canonical) == simvisa::NameKey(r.canonical),
             "lower case changes the key: " + Quoted(lower.canonical));
}

void CheckSimVisaRegex(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  // The cuts bound the patterns built below: with 64 characters each, p|q has at most 129 and
  // (p)(q) at most 132.
  const std::string p = in.Text().substr(0, 64);
  const std::string q = in.Text().substr(0, 64);
  const std::string t1 = in.Text().substr(0, 300);
  const std::string t2 = in.Text().substr(0, 300);

  simvisa::VisaRegex literal;
  // An empty text would give an empty pattern, and nothing is claimed here about whether Compile
  // takes one.
  FUZZ_CHECK(t1.empty() || Compile(Escaped(t1), &literal), "escaped text refused");
  if (!t1.empty()) {
    FUZZ_CHECK(literal.Matches(t1), "escaped text does not match itself");
    FUZZ_CHECK(literal.Matches(simvisa::ToUpperAscii(t1)) && literal.Matches(Lower(t1)),
               "letter case matters");
    // One extra character must break the match. With t2 empty nothing is appended and the text
    // does match, hence the second condition.
    FUZZ_CHECK(!literal.Matches(t1 + t2.substr(0, 1)) || t2.empty(), "match is not anchored");
  }

  simvisa::VisaRegex rp, rq;
  if (!Compile(p, &rp)) return;
  const bool p1 = rp.Matches(t1);
  // The same object is asked twice, so state left behind by the first match would show.
  FUZZ_CHECK(p1 == rp.Matches(t1), "matching is not repeatable");
  FUZZ_CHECK(rp.Matches(simvisa::ToUpperAscii(t1)) == rp.Matches(Lower(t1)),
             "letter case matters for " + Quoted(p) + " on " + Quoted(t1));

  simvisa::VisaRegex grouped;
  // Wrapping keeps the meaning only if p is balanced on its own, which is why p has to compile
  // alone first.
  FUZZ_CHECK(Compile("(" + p + ")", &grouped), "grouped pattern refused");
  FUZZ_CHECK(grouped.Matches(t1) == p1, "grouping changes " + Quoted(p) + " on " + Quoted(t1));

  simvisa::VisaRegex star, plus;
  // The parentheses make the operator repeat all of p; for p "ab", a bare "ab*" would repeat only
  // the b.
  FUZZ_CHECK(Compile("(" + p + ")*", &star) && Compile("(" + p + ")+", &plus), "repetition refused");
  FUZZ_CHECK(star.Matches(""), "star does not match the empty text");
  if (p1) FUZZ_CHECK(star.Matches(t1) && plus.Matches(t1), "repetition loses a match");

  if (!Compile(q, &rq)) return;
  const bool q2 = rq.Matches(t2);
  simvisa::VisaRegex either;
  FUZZ_CHECK(Compile(p + "|" + q, &either), "alternation refused");
  // p and q stand without parentheses, so alternation must bind loosest: "ab|cd" is "ab" or "cd",
  // not "a", then "b" or "c", then "d".
  FUZZ_CHECK(either.Matches(t1) == (p1 || rq.Matches(t1)),
             "alternation is not the union for " + Quoted(p + "|" + q) + " on " + Quoted(t1));
  simvisa::VisaRegex both;
  FUZZ_CHECK(Compile("(" + p + ")(" + q + ")", &both), "concatenation refused");
  // Only this direction holds. The joined text may also match by another split: with p "a", q
  // "bc", t1 "ab" and t2 "c", neither part matches its own text but "abc" matches the whole.
  if (p1 && q2) {
    FUZZ_CHECK(both.Matches(t1 + t2), "concatenation loses " + Quoted(t1 + t2));
  }
  if (p1 && q2 && plus.Matches(t1) ) {
    simvisa::VisaRegex twice;
    // As p matches t1, the doubled text is two rounds of the group: for p and t1 both "ab",
    // "(ab)+" must match "abab".
    FUZZ_CHECK(Compile("(" + p + ")+", &twice) && twice.Matches(t1 + t1), "plus loses a repeat");
  }
}

}  // namespace zufuzz
