// Language files are passed around between users: any bytes must decode to
// valid UTF-8, every line that applies must name a table position and survive
// being written back in the shipped format, and loading the file must give
// exactly the table that its lines describe. A text put into the version link
// (the one label that shows markup) stays text.
//
// The loader is checked where it reads the bytes: its entries (Lang_File_Text,
// then Lang_Text_Entries) must be exactly the described ones in file order, for
// the file and for it written back; Load_Lang_File only reads the file and
// applies them. (Loading
// into two whole tables of 2500 texts and comparing them for every input made
// the target about a thousand times slower.)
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

// The loader's entries are exactly the described ones, in order (a later
// line for an index wins when they are applied, so the order is part of the
// table the lines describe).
void Check_Entries(const std::vector<Lang_Line>& expected, const std::vector<Lang_Line>& got,
                   const std::string& what) {
  fuzz::Check_Lazily(expected.size() == got.size(), [&] {
    return what + ": " + std::to_string(got.size()) + " lines apply, expected " + std::to_string(expected.size());
  });
  for (size_t i = 0; i < expected.size(); ++i)
    fuzz::Check_Lazily(got[i].Index == expected[i].Index && got[i].Text == expected[i].Text, [&] {
      return what + ": line " + std::to_string(i) + " sets text " + std::to_string(got[i].Index) + " to " +
             fuzz::Quoted(got[i].Text) + ", expected text " + std::to_string(expected[i].Index) + " = " +
             fuzz::Quoted(expected[i].Text);
    });
}

}  // namespace

int Fuzz_Lang(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::As_Text(data, size);
  const std::string text = Lang_File_Text(bytes);
  fuzz::Check_Lazily(fuzz::Is_Valid_Utf8(text),
                     [&] { return "decoded language file is not valid UTF-8: " + fuzz::Quoted(text); });
  fuzz::Check(Lang_File_Text(std::string(kUtf8_Mark) + text) == text,
              "the decoded text, saved as UTF-8 with its mark, decodes to another text");

  // The entries the lines describe, and the same lines written back as the
  // shipped files write them: "STR <index> = ¶<text>¶", UTF-8 with mark, CR LF.
  std::vector<Lang_Line> described;  // the lines that apply, in file order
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
    described.push_back(entry);
    rewritten += written + "\r\n";
  }

  // What loading the file sets in the table (Load_Lang_File reads the file and
  // applies these entries in order; the rest of the table stays as it was).
  Check_Entries(described, Lang_Text_Entries(text, text_count), "loading the file");
  Check_Entries(described, Lang_File_Entries(rewritten, text_count), "loading the file written back");
  return 0;
}

}  // namespace tessora
