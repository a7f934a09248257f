/*
 * Fills the table with one blank text per index and keeps indexed reads and writes inside its
 * bounds.
 */
#include "lang/Text_Table.h"

namespace tessora {

// Provisional: replaced by the full table and language-file reader.
const char* Builtin_Text(int) { return " "; }

void Text_Table::Fill_Text_Table() {
  texts_.clear();
  for (int i = 0; i < kSize; ++i) texts_.emplace_back(Builtin_Text(i));
  text_count_ = kSize;
}

void Text_Table::Load_Lang_File(const std::string&) {}

void Text_Table::Load_Language(Workspace_State&) { Fill_Text_Table(); }

const std::string& Text_Table::operator[](int i) const {
  // Static, so the returned reference outlives the call. Before the first fill, every index ends
  // up here.
  static const std::string empty;
  if (i < 0 || i >= static_cast<int>(texts_.size())) return empty;
  return texts_[i];
}

void Text_Table::Set(int i, std::string text) {
  if (i >= 0 && i < static_cast<int>(texts_.size())) texts_[i] = std::move(text);
}

}  // namespace tessora
