/*
 * Decodes UTF-8 to code points, folds letter case by fixed rules and sorts names for display.
 * Folded combines Code_Points with Fold_Case, and Sort_For_User builds on it with the locale's
 * lower-casing and collation. Malformed input is replaced by Code_Points but makes Is_Valid_Utf8
 * return false.
 */
#include "base/Text_Fold.h"

#include "base/Utf8.h"

#include <algorithm>
#include <locale>

namespace tessora {

std::u32string Code_Points(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const size_t len = Utf8_Decode(s, i, c);
    // A length of 0 counts as malformed; skipping one byte then keeps the loop advancing.
    out += len ? c : char32_t{0xFFFD};
    i += len ? len : 1;
  }
  return out;
}

char32_t Fold_Case(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  // U+00D7 is the multiplication sign in the middle of the capitals and has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x130) return U'i';
  // In these ranges capitals are even, so setting the low bit folds them: 0x100 gives 0x101, and
  // 0x101 stays. U+0130 must be handled before this line, or it would become 0x131.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  // Here capitals are odd instead: 0x139 gives 0x13A, and 0x13A stays.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

std::u32string Folded(const std::string& utf8) {
  std::u32string out = Code_Points(utf8);
  for (char32_t& c : out) c = Fold_Case(c);
  return out;
}

bool Is_Valid_Utf8(const std::string& bytes) {
  size_t i = 0;
  char32_t c = 0;
  while (i < bytes.size()) {
    const size_t len = Utf8_Decode(bytes, i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

std::locale User_Locale() {
  try {
    return std::locale("");
  } catch (const std::exception&) {
    return std::locale::classic();
  }
}

struct Sort_Entry {
  std::wstring key;     // collation key of the case-folded name
  std::wstring folded;  // case-folded name, first tie-break
  std::string name;     // the name itself, last tie-break
};

}  // namespace

void Sort_For_User(std::vector<std::string>& names) {
  const std::locale loc = User_Locale();
  const auto& ctype = std::use_facet<std::ctype<wchar_t>>(loc);
  const auto& collate = std::use_facet<std::collate<wchar_t>>(loc);
  std::vector<Sort_Entry> entries;
  entries.reserve(names.size());
  for (auto& n : names) {
    std::wstring folded;
    // The fixed Latin/Greek/Cyrillic folding first; the locale's own mapping
    // then covers the rest where the locale knows it.
    for (char32_t c : Folded(n)) folded += ctype.tolower(static_cast<wchar_t>(c));
    // The key is computed once per name, so the sort compares plain strings and does not collate
    // again for each comparison.
    std::wstring key = collate.transform(folded.data(), folded.data() + folded.size());
    entries.push_back({std::move(key), std::move(folded), std::move(n)});
  }
  std::sort(entries.begin(), entries.end(), [](const Sort_Entry& a, const Sort_Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.name < b.name;
  });
  names.clear();
  for (auto& e : entries) names.push_back(std::move(e.name));
}

}  // namespace tessora
