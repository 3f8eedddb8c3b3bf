// How deeply the arrays and objects of a JSON text nest, found without recursion, so that a
// hostile file is refused before a parser recurses into it.
#pragma once

#include <cstddef>
#include <string_view>

namespace visasys {

// The greatest nesting depth of arrays and objects in `text` ("1" is 0, "[[]]" is 2). Brackets
// inside strings do not count. Malformed text gives some depth; the parser judges it.
size_t JsonNestingDepth(std::string_view text);

}  // namespace visasys
