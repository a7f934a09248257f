#pragma once
#include <string>
#include <vector>

namespace tessora {

// UTF-8 to code points; a malformed byte stands for itself as U+FFFD.
std::u32string Code_Points(const std::string& utf8);

// Lower case for the scripts names are usually written in (Latin, Greek,
// Cyrillic), independent of the locale.
char32_t Fold_Case(char32_t c);

// The code points of a UTF-8 text, each folded to lower case: two names that
// differ only in letter case give the same result.
std::u32string Folded(const std::string& utf8);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF): a name that can be shown and stored
// exactly as it is.
bool Is_Valid_Utf8(const std::string& bytes);

// Sorts names as a list shown to the user: without regard to letter case, in
// the user's locale order (LC_COLLATE of the environment; plain code-point
// order when that locale is unavailable). Names that compare equal keep a
// fixed order: by their folded code points, then by their bytes.
void Sort_For_User(std::vector<std::string>& names);

}  // namespace tessora
