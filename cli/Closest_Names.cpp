/*
 * Picks the known names nearest to a mistyped one by an edit distance that ignores ASCII case, and
 * quotes them for a message.
 */
#include "cli/Closest_Names.h"

#include <algorithm>

namespace tessora {

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

size_t Edit_Distance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back (for a swap), one back, this one.
  const size_t n = b.size();
  std::vector<size_t> before(n + 1), previous(n + 1), current(n + 1);
  for (size_t j = 0; j <= n; ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= n; ++j) {
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // The swaps rotate the buffers without copying. The finished row ends up in previous, so the
    // result is read there; for an empty a it is still the first row, giving n.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[n];
}

std::vector<std::string> Closest_Names(std::string_view typed, const std::vector<std::string>& known) {
  std::vector<std::string> closest;
  if (std::find(known.begin(), known.end(), typed) != known.end()) return closest;
  // Long inputs (a whole table row taken for a name) are nobody's typo.
  if (typed.size() > 200) return closest;
  // best starts as the limit and only shrinks: 12 typed characters allow 4 edits, 3 characters
  // still allow 2.
  size_t best = std::max<size_t>(2, typed.size() / 3);
  for (const std::string& name : known) {
    const size_t d = Edit_Distance(typed, name);
    if (d > best) continue;
    // A nearer name drops the farther ones; an equally near one joins them.
    if (d < best) closest.clear();
    best = d;
    closest.push_back(name);
  }
  return closest;
}

std::string Quoted_Names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
  return text;
}

}  // namespace tessora
