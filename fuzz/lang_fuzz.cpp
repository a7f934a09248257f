// Language files are passed around between users: any bytes must decode to
// valid UTF-8, every line that applies must name a table position and survive
// being written back in the shipped format, and loading the file must give
// exactly the table that its lines describe. A text put into the version link
// (the one label that shows markup) stays text.
#include <map>
#include <string>
#include <vector>

#include "base/Text_Table.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "lang/Language_File.h"
#include "options/Version_Check.h"

namespace tessora {

namespace {

constexpr std::string_view kUtf8_Mark = "\xEF\xBB\xBF";
constexpr std::string_view kPilcrow = "\xC2\xB6";

// The lines of a decoded text; CR LF, a lone CR and a lone LF each end a line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

// The table that Load_Lang_File fills, kept from one input to the next: it is
// filled once, and after each load only the entries the file set are put back
// to their built-in texts. (Filling and comparing whole tables of 2500 texts
// for every input made this target a thousand times slower.)
struct Reused_Table {
  Text_Table Table;
  std::vector<std::string> Builtin;  // the texts a filled table holds
  Reused_Table() {
    Fill_Text_Table(Table);
    for (int i = 0; i < Table.Text_Count(); ++i) Builtin.push_back(Table[i]);
  }
  void Put_Back(const std::map<int, std::string>& changes) {
    for (const auto& [index, text] : changes) Table.Set(index, Builtin[index]);
  }
  void Refill() { Fill_Text_Table(Table); }
};

Reused_Table& Loaded_Table() {
  static Reused_Table table;
  return table;
}

// The loaded table is the built-in one with exactly `changes` applied: every
// entry compared, the message built only for a difference.
void Check_Loaded(const Reused_Table& t, const std::map<int, std::string>& changes, const std::string& what) {
  fuzz::Check(t.Table.Text_Count() == static_cast<int>(t.Builtin.size()), what + ": text count changed");
  auto change = changes.begin();
  for (int i = 0; i < t.Table.Text_Count(); ++i) {
    const bool changed = change != changes.end() && change->first == i;
    const std::string& want = changed ? change->second : t.Builtin[i];
    if (changed) ++change;
    fuzz::Check_Lazily(t.Table[i] == want, [&] {
      return what + ": text " + std::to_string(i) + " is " + fuzz::Quoted(t.Table[i]) + ", expected " +
             fuzz::Quoted(want);
    });
  }
}

// Loads `file` into the reused table, checks it against `changes` and puts
// the table back, also when the check fails.
void Load_And_Check(const std::string& file, const std::map<int, std::string>& changes, const std::string& what) {
  Reused_Table& t = Loaded_Table();
  try {
    Load_Lang_File(t.Table, file);
    Check_Loaded(t, changes, what);
  } catch (...) {
    t.Refill();
    throw;
  }
  t.Put_Back(changes);
}

}  // namespace

int Fuzz_Lang(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::As_Text(data, size);
  const std::string text = Lang_File_Text(bytes);
  fuzz::Check_Lazily(fuzz::Is_Valid_Utf8(text),
                     [&] { return "decoded language file is not valid UTF-8: " + fuzz::Quoted(text); });
  fuzz::Check(Lang_File_Text(std::string(kUtf8_Mark) + text) == text,
              "the decoded text, saved as UTF-8 with its mark, decodes to another text");

  // The changes the lines describe, and the same lines written back as the
  // shipped files write them: "STR <index> = ¶<text>¶", UTF-8 with mark, CR LF.
  std::map<int, std::string> changes;  // index -> text, the last line for an index wins
  const int text_count = Text_Table::kSize;
  std::string rewritten(kUtf8_Mark);
  for (std::string_view line : Lines(text)) {
    const Lang_Line entry = Parse_Lang_Line(line, text_count);
    if (!entry.Applies) continue;
    fuzz::Check_Lazily(entry.Index >= 0 && entry.Index < text_count, [&] {
      return "line " + fuzz::Quoted(line) + " applies to index " + std::to_string(entry.Index);
    });
    fuzz::Check_Lazily(entry.Text.find_first_of("\r\n") == std::string::npos && fuzz::Is_Valid_Utf8(entry.Text),
                       [&] { return "line " + fuzz::Quoted(line) + " gives a text with a line break or bad UTF-8"; });
    const std::string written = "STR " + std::to_string(entry.Index) + " = " + std::string(kPilcrow) + entry.Text +
                                std::string(kPilcrow);
    const Lang_Line again = Parse_Lang_Line(written, text_count);
    fuzz::Check_Lazily(again.Applies && again.Index == entry.Index && again.Text == entry.Text, [&] {
      return "line " + fuzz::Quoted(line) + " written back as " + fuzz::Quoted(written) + " reads differently";
    });
    // The one text shown inside markup, the version link, stays text.
    const std::string link = Version_Link_Html(entry.Text);
    const size_t content = link.find('>'), end = link.rfind("</a>");
    fuzz::Check_Lazily(content != std::string::npos && end != std::string::npos && end > content &&
                           link.substr(content + 1, end - content - 1).find_first_of("<>\"") == std::string::npos,
                       [&] { return "the text " + fuzz::Quoted(entry.Text) + " becomes markup in the version link"; });
    changes[entry.Index] = entry.Text;
    rewritten += written + "\r\n";
  }

  const std::string file = fuzz::Scratch_Subfolder("lang") + "/Fuzz.lng";
  fuzz::Write_File(file, bytes);
  Load_And_Check(file, changes, "loading the file");

  fuzz::Write_File(file, rewritten);
  Load_And_Check(file, changes, "loading the file written back");
  return 0;
}

}  // namespace tessora
