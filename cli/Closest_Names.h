#pragma once
// "Did you mean": the known names closest to a mistyped one.

#include <string>
#include <string_view>
#include <vector>

namespace tessora {

// Damerau-Levenshtein distance (optimal string alignment) between `a` and
// `b`: insertions, deletions, substitutions and swaps of two neighbouring
// characters count one each; letter case (ASCII) counts nothing, so that
// "EtherNetIP_ip1" is next to "EtherNetIP_IP1".
size_t Edit_Distance(std::string_view a, std::string_view b);

// The names of `known` nearest to `typed`, all those at the smallest
// distance, in the order of `known`: none when even the nearest is farther
// than a third of the typed name's length (at least 2), or when `typed` is
// one of them exactly.
std::vector<std::string> Closest_Names(std::string_view typed, const std::vector<std::string>& known);

// "\"eip.ip\"" or "\"eip.ip\", \"mb.ip\"": the names quoted, for a message.
std::string Quoted_Names(const std::vector<std::string>& names);

}  // namespace tessora
