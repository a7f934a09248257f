// The table of tessora-cli import comes from anywhere (a spreadsheet, a
// script, another plant). The reader never reads outside the text, numbers
// its rows by the lines they start on, and what the writer of export makes of
// the rows it read reads back as the same cells.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/Csv.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"

namespace tessora {

int Fuzz_Csv(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::As_Text(data, size);
  std::vector<Csv_Row> rows;
  int error_line = 0;
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                         std::count(text.begin(), text.end(), '\r'));
  if (!Parse_Csv(text, rows, error_line)) {
    fuzz::Check(error_line >= 1 && error_line <= lines, "a quoted cell is said to open on line " +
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
    written += Csv_Line(row.Cells);
  }
  std::vector<Csv_Row> again;
  fuzz::Check(Parse_Csv(written, again, error_line), "what was written does not read: " + fuzz::Quoted(written));
  fuzz::Check(again.size() == kept.size(), std::to_string(kept.size()) + " rows written, " +
                                               std::to_string(again.size()) + " read back");
  for (size_t i = 0; i < kept.size() && i < again.size(); ++i)
    fuzz::Check(again[i].Cells == kept[i].Cells && !again[i].Blank, "row " + std::to_string(i + 1) +
                                                                        " reads back otherwise: " + fuzz::Quoted(written));
  return 0;
}

}  // namespace tessora
