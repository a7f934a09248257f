#pragma once
#include <string>
#include <vector>

#include "app/Workspace_State.h"

namespace tessora {

// The 2500 texts of every caption, hint and message, addressed by index.
// Built-in English texts, overlaid by a language file. Texts are UTF-8.
class Text_Table {
 public:
  static constexpr int kSize = 2500;

  // Rebuilds the table from the built-in texts; Text_Count becomes 2500.
  void Fill_Text_Table();

  // Overlays the entries of one language file; entries it does not name keep their text.
  void Load_Lang_File(const std::string& file_name);

  // Fill_Text_Table, then the file of ws.Language_Name from ws.Language_Path,
  // falling back to "English" (which may change ws.Language_Name).
  void Load_Language(Workspace_State& ws);

  // Entry i; an index outside the table gives an empty text.
  const std::string& operator[](int i) const;
  void Set(int i, std::string text);

  int Text_Count() const { return text_count_; }

 private:
  std::vector<std::string> texts_;
  int text_count_ = 0;
};

// The built-in English text of index i (a single blank for unused positions).
const char* Builtin_Text(int i);

}  // namespace tessora
