#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/Text_Table.h"

namespace tessora {

// Fills the table with the built-in texts; Text_Count becomes 2500.
void Fill_Text_Table(Text_Table& table);

// Overlays the entries of one language file; entries it does not name keep their text.
// A file that is missing, is not a regular file or cannot be read completely
// changes nothing. Otherwise the table gets the entries of Lang_File_Entries,
// in file order. Returns why a file that is there was not read (its name and
// the reason: no permission, an I/O error, not a regular file, larger than
// the cap), "" when it was read or is missing.
std::string Load_Lang_File(Text_Table& table, const std::string& file_name);

// Fill_Text_Table, then the file of Language_Name from Language_Path,
// falling back to "English" (which may change Language_Name).
// A Language_Name holding "/" (or a NUL) counts as a language without a file.
// Returns why the language's file (or English.lng) was there but not read, as
// Load_Lang_File; the table then holds the built-in English texts.
std::string Load_Language(Text_Table& table, const std::string& Language_Path, std::string& Language_Name);
// The same over several folders in order of precedence (Language_Folders):
// each file, the language's and English.lng, is taken from the first folder
// that has an entry of its name (lang/Language_List.h, Find_In_Folders).
std::string Load_Language(Text_Table& table, const std::vector<std::string>& folders, std::string& Language_Name);

// The built-in English text of index i (a single blank for unused positions,
// an empty text for an index outside 0..2499).
const char* Builtin_Text(int i);

// The text of a language file's bytes as UTF-8. A byte-order mark selects
// UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF) and is dropped.
// Without a mark, bytes that are valid UTF-8 and hold a character beyond
// ASCII are UTF-8 (what editors on this system write); any other bytes are
// Windows-1252 (0x80 is the euro sign, the five
// unassigned bytes become U+0081, U+008D, U+008F, U+0090, U+009D as on Windows).
// Malformed sequences (bad UTF-8, unpaired surrogates, an odd trailing byte)
// become U+FFFD, so the result is always valid UTF-8.
std::string Lang_File_Text(std::string_view bytes);

// One line of a language file, already decoded to UTF-8 and without its line end.
struct Lang_Line {
  bool Applies = false;  // false: the line leaves the table unchanged
  int Index = -1;
  std::string Text;
};

// Reads one line by the language-file rules: trimmed (codes 0..32), "STR"
// (case-sensitive), the index between "STR" and the character in front of the
// first "=", decimal and 0 <= index < text_count; the value behind the first
// "=", trimmed; an empty value is ignored; a "/#/" comment is cut off and the
// rest trimmed again (a value that only the cut makes empty is ignored too);
// a leading pilcrow is removed and the value cut at the next pilcrow, without
// trimming (two pilcrows alone give an empty text that does apply).
Lang_Line Parse_Lang_Line(std::string_view line, int text_count);

// The lines of a language file's bytes that apply, in file order (a later one
// for the same index wins when they are loaded): the bytes decoded by
// Lang_File_Text, split at CR LF, LF or a lone CR, each line read by
// Parse_Lang_Line.
std::vector<Lang_Line> Lang_File_Entries(std::string_view bytes, int text_count);

// The same for a text already decoded by Lang_File_Text.
std::vector<Lang_Line> Lang_Text_Entries(std::string_view text, int text_count);

}  // namespace tessora
