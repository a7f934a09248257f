#pragma once
// CSV tables of tessora-cli import and export (RFC 4180): cells separated by
// a separator (a comma, or the semicolon or tab spreadsheets of other
// locales write), rows by line ends (LF or CR LF, a lone CR too); a cell in
// double quotes may hold separators, line ends and doubled quotes. Nothing
// is trimmed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessora {

struct Csv_Row {
  int Line = 0;  // 1-based line of the table on which the row starts
  std::vector<std::string> Cells;
  bool Blank = false;  // an empty line (no character at all)
  // A quoted cell followed by something else than a separator or the row's
  // end ("10.0.1.10"x): the cell holds the quoted part and what followed, and
  // the row is refused as malformed quoting.
  bool Bad_Quote = false;
};

// Splits `text` (a UTF-8 byte-order mark at its start is skipped) into rows;
// the first row starts on line `first_line`. False when a quoted cell does
// not end before the end of the table; `error_line` is then the line on which
// that cell starts.
bool Parse_Csv(std::string_view text, std::vector<Csv_Row>& rows, int& error_line, char separator = ',',
               int first_line = 1);

// One row as a line of the table, with its line end ("\n"). A cell is quoted
// when it holds the separator, a double quote, a line end, a blank at its
// start or end (which spreadsheets may otherwise take away) or a byte-order
// mark at its start.
std::string Csv_Line(const std::vector<std::string>& cells, char separator = ',');

// A table file's bytes as UTF-8 text: UTF-16 (little or big endian) with its
// byte-order mark is converted, a UTF-8 byte-order mark is dropped, anything
// else is taken as it is. nullopt for UTF-16 that is cut off or holds an
// unpaired surrogate.
std::optional<std::string> Csv_Text(std::string_view bytes);

// How a table is to be split, as far as its text tells.
struct Csv_Format {
  char Separator = ',';
  size_t Skip = 0;     // bytes of a first line "sep=X" (Excel's hint), which is no row
  int First_Line = 1;  // the line of the table's first row
};

// The separator of a table: the one its first line "sep=X" names (X a
// printable ASCII character but the double quote, or a tab; that line is
// then skipped); otherwise the one of comma, semicolon and tab by which
// the first row that is not empty has a cell `key` (letter case and blanks
// around it aside) exactly once; otherwise the one of them that occurs most
// often outside quotes in that row (a comma when none does). `forced`, when
// set, is the separator whatever the table holds (a "sep=" line is still
// skipped).
Csv_Format Detect_Csv_Format(std::string_view text, std::string_view key, std::optional<char> forced = std::nullopt);

// A header cell as it is compared with the known names: without blanks
// (spaces, tabs) at its ends, in lower case (ASCII).
std::string Csv_Header_Key(std::string_view cell);

// True for a row of empty cells only (a blank line, or one of separators
// alone, as spreadsheets write an empty row).
bool Csv_Row_Empty(const Csv_Row& row);

}  // namespace tessora
