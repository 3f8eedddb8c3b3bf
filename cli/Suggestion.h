// "Did you mean": the closest of the words a program knows to a word it does not, for the
// usage error of a misspelt command or option. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace zu::cli {

// The edit distance of `a` and `b`: insertions, deletions, substitutions and swaps of two
// neighbours (a typist's slips: "lsit" is one from "list").
std::size_t EditDistance(const std::string& a, const std::string& b);

// The candidate closest to `word`, or "" when none is close: within a third of the word's
// length (at least 1, at most 3), or the word is the candidate with a further part after a
// '-' ("--baud-rate" for "--baud"). Leading dashes and letter case are ignored; of equal
// ones the first wins.
std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace zu::cli
