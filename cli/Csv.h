#pragma once
// CSV tables of tessora-cli import and export (RFC 4180): cells separated by
// commas, rows by line ends (LF or CR LF, a lone CR too); a cell in double
// quotes may hold commas, line ends and doubled quotes. Nothing is trimmed.

#include <string>
#include <string_view>
#include <vector>

namespace tessora {

struct Csv_Row {
  int Line = 0;  // 1-based line of the table on which the row starts
  std::vector<std::string> Cells;
  bool Blank = false;  // an empty line (no character at all)
};

// Splits `text` (a UTF-8 byte-order mark at its start is skipped) into rows.
// False when a quoted cell does not end before the end of the table;
// `error_line` is then the line on which that cell starts.
bool Parse_Csv(std::string_view text, std::vector<Csv_Row>& rows, int& error_line);

// One row as a line of the table, with its line end ("\n"). A cell is quoted
// when it holds a comma, a double quote, a line end, a blank at its start or
// end (which spreadsheets may otherwise take away) or a byte-order mark at
// its start.
std::string Csv_Line(const std::vector<std::string>& cells);

}  // namespace tessora
