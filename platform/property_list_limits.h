// The shape of a binary property list, checked before libplist reads it. A binary file is a table
// of objects that refer to each other by number, and libplist copies every object each time it is
// referred to, with a check that walks all enclosing levels: a file of a few hundred bytes whose
// arrays each name the next one twice expands into billions of values, and a long chain of arrays
// takes minutes. The check walks the table once, without recursion.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct PropertyListLimits {
  int maxDepth = 256;           // levels below the root
  std::size_t maxValues = 100000;  // values of the tree libplist would build, keys included
};

// True when `bytes` are not a binary property list (libplist reads other forms as they come), or
// are one whose object table is well formed, free of cycles and expands into a tree within
// `limits`.
bool fitsPropertyListLimits(std::string_view bytes, const PropertyListLimits& limits);

}  // namespace platform
