#include "cli/Csv.h"

namespace tessora {

bool Parse_Csv(std::string_view text, std::vector<Csv_Row>& rows, int& error_line) {
  rows.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    Csv_Row row;
    row.Line = line;
    std::string cell;
    bool row_done = false;
    bool any = false;  // a character of this row was read
    while (!row_done) {
      if (i < text.size() && text[i] == '"') {
        // A quoted cell: up to the quote that is not doubled.
        const int opened_at = line;
        ++i;
        any = true;
        for (;;) {
          if (i >= text.size()) {
            error_line = opened_at;
            return false;
          }
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              cell += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          cell += c;
        }
      }
      // The rest of the cell, unquoted (after a closing quote, taken as it is).
      while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        cell += text[i++];
        any = true;
      }
      row.Cells.push_back(std::move(cell));
      cell.clear();
      if (i >= text.size()) {
        row_done = true;
      } else if (text[i] == ',') {
        ++i;
        any = true;
      } else {
        // CR LF, LF or a lone CR ends the row.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        ++line;
        row_done = true;
      }
    }
    row.Blank = !any;
    rows.push_back(std::move(row));
  }
  return true;
}

std::string Csv_Line(const std::vector<std::string>& cells) {
  // A row of one empty cell would be an empty line, which readers skip.
  if (cells.size() == 1 && cells[0].empty()) return "\"\"\n";
  std::string line;
  for (size_t k = 0; k < cells.size(); ++k) {
    const std::string& c = cells[k];
    if (k) line += ',';
    // (A byte-order mark at the start of a cell would be taken for the
    // table's own when the cell opens the table.)
    const bool quoted = c.find_first_of(",\"\r\n") != std::string::npos || c.compare(0, 3, "\xEF\xBB\xBF") == 0 ||
                        (!c.empty() && (c.front() == ' ' || c.back() == ' ' || c.front() == '\t' || c.back() == '\t'));
    if (!quoted) {
      line += c;
      continue;
    }
    line += '"';
    for (char ch : c) {
      if (ch == '"') line += '"';
      line += ch;
    }
    line += '"';
  }
  return line + "\n";
}

}  // namespace tessora
