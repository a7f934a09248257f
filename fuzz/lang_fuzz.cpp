// Language files are passed around between users: any bytes must decode to
// valid UTF-8, every line that applies must name a table position and survive
// being written back in the shipped format, and loading the file must give
// exactly the table that its lines describe. A text put into the version link
// (the one label that shows markup) stays text.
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

void Check_Tables_Equal(const Text_Table& expected, const Text_Table& got, const std::string& what) {
  fuzz::Check(expected.Text_Count() == got.Text_Count(), what + ": text count changed");
  for (int i = 0; i < expected.Text_Count(); ++i)
    fuzz::Check(expected[i] == got[i], what + ": text " + std::to_string(i) + " is " + fuzz::Quoted(got[i]) +
                                           ", expected " + fuzz::Quoted(expected[i]));
}

}  // namespace

int Fuzz_Lang(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::As_Text(data, size);
  const std::string text = Lang_File_Text(bytes);
  fuzz::Check(fuzz::Is_Valid_Utf8(text), "decoded language file is not valid UTF-8: " + fuzz::Quoted(text));
  fuzz::Check(Lang_File_Text(std::string(kUtf8_Mark) + text) == text,
              "the decoded text, saved as UTF-8 with its mark, decodes to another text");

  // The table the lines describe, and the same lines written back as the
  // shipped files write them: "STR <index> = ¶<text>¶", UTF-8 with mark, CR LF.
  Text_Table expected;
  Fill_Text_Table(expected);
  std::string rewritten(kUtf8_Mark);
  for (std::string_view line : Lines(text)) {
    const Lang_Line entry = Parse_Lang_Line(line, expected.Text_Count());
    if (!entry.Applies) continue;
    fuzz::Check(entry.Index >= 0 && entry.Index < expected.Text_Count(),
                "line " + fuzz::Quoted(line) + " applies to index " + std::to_string(entry.Index));
    fuzz::Check(entry.Text.find_first_of("\r\n") == std::string::npos && fuzz::Is_Valid_Utf8(entry.Text),
                "line " + fuzz::Quoted(line) + " gives a text with a line break or bad UTF-8");
    const std::string written = "STR " + std::to_string(entry.Index) + " = " + std::string(kPilcrow) + entry.Text +
                                std::string(kPilcrow);
    const Lang_Line again = Parse_Lang_Line(written, expected.Text_Count());
    fuzz::Check(again.Applies && again.Index == entry.Index && again.Text == entry.Text,
                "line " + fuzz::Quoted(line) + " written back as " + fuzz::Quoted(written) + " reads differently");
    // The one text shown inside markup, the version link, stays text.
    const std::string link = Version_Link_Html(entry.Text);
    const size_t content = link.find('>'), end = link.rfind("</a>");
    fuzz::Check(content != std::string::npos && end != std::string::npos && end > content &&
                    link.substr(content + 1, end - content - 1).find_first_of("<>\"") == std::string::npos,
                "the text " + fuzz::Quoted(entry.Text) + " becomes markup in the version link");
    expected.Set(entry.Index, entry.Text);
    rewritten += written + "\r\n";
  }

  const std::string file = fuzz::Scratch_Subfolder("lang") + "/Fuzz.lng";
  fuzz::Write_File(file, bytes);
  Text_Table loaded;
  Fill_Text_Table(loaded);
  Load_Lang_File(loaded, file);
  Check_Tables_Equal(expected, loaded, "loading the file");

  fuzz::Write_File(file, rewritten);
  Text_Table reloaded;
  Fill_Text_Table(reloaded);
  Load_Lang_File(reloaded, file);
  Check_Tables_Equal(expected, reloaded, "loading the file written back");
  return 0;
}

}  // namespace tessora
