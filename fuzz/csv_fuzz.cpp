// The table of tessora-cli import comes from anywhere (a spreadsheet, a
// script, another plant). The reader never reads outside the text (UTF-16
// converted, its separator found in its first row), numbers its rows by the
// lines they start on, and what the writer of export makes of the rows it
// read, with the same separator, reads back as the same cells.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/Csv.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"

namespace tessora {

int Fuzz_Csv(const uint8_t* data, size_t size) {
  const std::optional<std::string> decoded = Csv_Text(fuzz::As_Text(data, size));
  if (!decoded) return 0;
  const Csv_Format format = Detect_Csv_Format(*decoded, "folder");
  fuzz::Check(format.Skip <= decoded->size(), "the sep= line is longer than the table");
  const std::string_view text = std::string_view(*decoded).substr(format.Skip);
  const char sep = format.Separator;
  std::vector<Csv_Row> rows;
  int error_line = 0;
  const int lines = format.First_Line + static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                                         std::count(text.begin(), text.end(), '\r'));
  if (!Parse_Csv(text, rows, error_line, sep, format.First_Line)) {
    fuzz::Check(error_line >= format.First_Line && error_line <= lines, "a quoted cell is said to open on line " +
                                                            std::to_string(error_line) + " of " + std::to_string(lines));
    return 0;
  }
  int last = 0;
  std::string written;
  std::vector<Csv_Row> kept;
  for (const Csv_Row& row : rows) {
    fuzz::Check(row.Line > last && row.Line <= lines, "a row is said to start on line " + std::to_string(row.Line));
    last = row.Line;
    fuzz::Check(!row.Cells.empty(), "a row without a cell");
    if (row.Blank) {
      fuzz::Check(row.Cells.size() == 1 && row.Cells[0].empty(), "a blank line with something in it");
      continue;
    }
    kept.push_back(row);
    written += Csv_Line(row.Cells, sep);
  }
  std::vector<Csv_Row> again;
  fuzz::Check(Parse_Csv(written, again, error_line, sep), "what was written does not read: " + fuzz::Quoted(written));
  fuzz::Check(again.size() == kept.size(), std::to_string(kept.size()) + " rows written, " +
                                               std::to_string(again.size()) + " read back");
  for (size_t i = 0; i < kept.size() && i < again.size(); ++i)
    fuzz::Check(again[i].Cells == kept[i].Cells && !again[i].Blank && !again[i].Bad_Quote, "row " + std::to_string(i + 1) +
                                                                        " reads back otherwise: " + fuzz::Quoted(written));
  return 0;
}

}  // namespace tessora
