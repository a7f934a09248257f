// Language files are passed around between users: any bytes must decode to
// valid UTF-8, every line that applies must name a table position and survive
// being written back in the shipped format, and loading the file must give
// exactly the table that its lines describe. A text put into the version link
// (the one label that shows markup) stays text.
//
// The loader is checked where it reads the bytes: its entries (Lang_File_Text,
// then Lang_Text_Entries) must be exactly the described ones in file order, for
// the file and for it written back; Load_Lang_File only reads the file and
// applies them, which a unit test checks on the whole table. Filling and
// comparing whole tables of 2500 texts, and writing and reading a file, for
// every input made the target hundreds of times slower without checking more
// of what the bytes can change.
//
// The buffers are kept from one input to the next (cleared, their memory
// reused), so that an input costs few allocations beyond the ones of the code
// under test.
#include <algorithm>
#include <charconv>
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

// The lines of a decoded text; CR LF, a lone CR and a lone LF each end a
// line, and the text after the last line end is a line too. (Each of CR and
// LF is looked for again only once a line has passed it: one memchr over the
// text for each.)
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text), cr_(text.find('\r')), lf_(text.find('\n')) {}
  bool Next(std::string_view& line) {
    if (start_ > text_.size()) return false;
    if (cr_ < start_) cr_ = text_.find('\r', start_);
    if (lf_ < start_) lf_ = text_.find('\n', start_);
    const size_t end = std::min({cr_, lf_, text_.size()});
    line = text_.substr(start_, end - start_);
    start_ = end == text_.size() ? end + 1 : end + (end == cr_ && lf_ == end + 1 ? 2 : 1);
    return true;
  }

 private:
  std::string_view text_;
  size_t start_ = 0, cr_, lf_;
};

// "STR <index> = ¶<text>¶" and CR LF, as the shipped files write an entry.
void Append_Shipped_Line(std::string& file, const Lang_Line& entry) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, entry.Index).ptr;
  file += "STR ";
  file.append(digits, static_cast<size_t>(end - digits));
  file += " = ";
  file += kPilcrow;
  file += entry.Text;
  file += kPilcrow;
  file += "\r\n";
}

// The loader's entries are exactly the described ones, in order (a later
// line for an index wins when they are applied, so the order is part of the
// table the lines describe).
void Check_Entries(const std::vector<Lang_Line>& expected, const std::vector<Lang_Line>& got,
                   const std::string_view what) {
  fuzz::Check_Lazily(expected.size() == got.size(), [&] {
    return std::string(what) + ": " + std::to_string(got.size()) + " lines apply, expected " +
           std::to_string(expected.size());
  });
  for (size_t i = 0; i < expected.size(); ++i)
    fuzz::Check_Lazily(got[i].Index == expected[i].Index && got[i].Text == expected[i].Text, [&] {
      return std::string(what) + ": line " + std::to_string(i) + " sets text " + std::to_string(got[i].Index) +
             " to " + fuzz::Quoted(got[i].Text) + ", expected text " + std::to_string(expected[i].Index) + " = " +
             fuzz::Quoted(expected[i].Text);
    });
}

struct Buffers {
  std::string Marked;               // the decoded text saved as UTF-8 with its mark
  std::string Rewritten;            // the applying lines written back in the shipped format
  std::vector<Lang_Line> Described;  // the lines that apply, in file order
};

}  // namespace

int Fuzz_Lang(const uint8_t* data, size_t size) {
  static Buffers b;
  const std::string_view bytes = fuzz::As_Text(data, size);
  const std::string text = Lang_File_Text(bytes);
  fuzz::Check_Lazily(fuzz::Is_Valid_Utf8(text),
                     [&] { return "decoded language file is not valid UTF-8: " + fuzz::Quoted(text); });
  b.Marked.assign(kUtf8_Mark).append(text);
  fuzz::Check(Lang_File_Text(b.Marked) == text,
              "the decoded text, saved as UTF-8 with its mark, decodes to another text");

  // The entries the lines describe, and the same lines written back as the
  // shipped files write them (UTF-8 with mark, CR LF). That each line written
  // back reads as the same entry is checked on the whole file written back
  // below: its lines are exactly those lines, as no text holds a line break.
  const int text_count = Text_Table::kSize;
  b.Described.clear();
  b.Rewritten.assign(kUtf8_Mark);
  Lines lines(text);
  for (std::string_view line; lines.Next(line);) {
    Lang_Line entry = Parse_Lang_Line(line, text_count);
    if (!entry.Applies) continue;
    fuzz::Check_Lazily(entry.Index >= 0 && entry.Index < text_count, [&] {
      return "line " + fuzz::Quoted(line) + " applies to index " + std::to_string(entry.Index);
    });
    fuzz::Check_Lazily(entry.Text.find_first_of("\r\n") == std::string::npos && fuzz::Is_Valid_Utf8(entry.Text),
                       [&] { return "line " + fuzz::Quoted(line) + " gives a text with a line break or bad UTF-8"; });
    // The one text shown inside markup, the version link, stays text.
    const std::string link = Version_Link_Html(entry.Text);
    const size_t content = link.find('>'), end = link.rfind("</a>");
    fuzz::Check_Lazily(content != std::string::npos && end != std::string::npos && end > content &&
                           std::string_view(link).substr(content + 1, end - content - 1).find_first_of("<>\"") ==
                               std::string_view::npos,
                       [&] { return "the text " + fuzz::Quoted(entry.Text) + " becomes markup in the version link"; });
    Append_Shipped_Line(b.Rewritten, entry);
    b.Described.push_back(std::move(entry));
  }

  // What loading the file sets in the table (Load_Lang_File reads the file and
  // applies these entries in order; the rest of the table stays as it was).
  Check_Entries(b.Described, Lang_Text_Entries(text, text_count), "loading the file");
  Check_Entries(b.Described, Lang_File_Entries(b.Rewritten, text_count), "loading the file written back");
  // No text outlives the input: libFuzzer takes an input that leaves more
  // allocations than frees for a possible leak and runs it again.
  b.Described.clear();
  return 0;
}

}  // namespace tessora
