#include "cli/Csv.h"

#include <algorithm>
#include <array>

#include "base/Utf8.h"

namespace tessora {

bool Parse_Csv(std::string_view text, std::vector<Csv_Row>& rows, int& error_line, char separator, int first_line) {
  rows.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t i = 0;
  int line = first_line;
  auto row_end = [&](size_t at) { return at >= text.size() || text[at] == '\n' || text[at] == '\r'; };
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
        if (!row_end(i) && text[i] != separator) row.Bad_Quote = true;
      }
      // The rest of the cell, unquoted (after a closing quote, kept but refused).
      while (!row_end(i) && text[i] != separator) {
        cell += text[i++];
        any = true;
      }
      row.Cells.push_back(std::move(cell));
      cell.clear();
      if (i >= text.size()) {
        row_done = true;
      } else if (text[i] == separator) {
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

std::string Csv_Line(const std::vector<std::string>& cells, char separator) {
  // A row of one empty cell would be an empty line, which readers skip.
  if (cells.size() == 1 && cells[0].empty()) return "\"\"\n";
  const char specials[] = {separator, '"', '\r', '\n', '\0'};
  std::string line;
  for (size_t k = 0; k < cells.size(); ++k) {
    const std::string& c = cells[k];
    if (k) line += separator;
    // (A byte-order mark at the start of a cell would be taken for the
    // table's own when the cell opens the table.)
    const bool quoted = c.find_first_of(specials) != std::string::npos || c.compare(0, 3, "\xEF\xBB\xBF") == 0 ||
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

std::optional<std::string> Csv_Text(std::string_view bytes) {
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  const bool big = bytes.substr(0, 2) == "\xFE\xFF";
  if (!little && !big) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  bytes.remove_prefix(2);
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  auto unit = [&](size_t at) {
    const auto b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(little ? b0 | b1 << 8 : b0 << 8 | b1);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    Append_Utf8(text, u);
  }
  return text;
}

std::string Csv_Header_Key(std::string_view cell) {
  const size_t first = cell.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  cell = cell.substr(first, cell.find_last_not_of(" \t") - first + 1);
  std::string key(cell);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool Csv_Row_Empty(const Csv_Row& row) {
  return std::all_of(row.Cells.begin(), row.Cells.end(), [](const std::string& c) { return c.empty(); });
}

Csv_Format Detect_Csv_Format(std::string_view text, std::string_view key, std::optional<char> forced) {
  Csv_Format format;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
    format.Skip = 3;
  }
  // "sep=;" alone on the first line, as Excel writes it.
  // The hint names one printable ASCII character or a tab, never the quote.
  const auto hinted = [&] {
    const char c = text.size() >= 5 ? text[4] : '\0';
    return c == '\t' || (c >= ' ' && c <= '~' && c != '"');
  };
  if (text.size() >= 5 && Csv_Header_Key(text.substr(0, 4)) == "sep=" && hinted()) {
    const size_t end = 5;
    if (end == text.size() || text[end] == '\r' || text[end] == '\n') {
      format.Separator = text[4];
      format.Skip += end;
      if (end < text.size()) {
        format.Skip += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        format.First_Line = 2;
      }
      if (forced) format.Separator = *forced;
      return format;
    }
  }
  if (forced) {
    format.Separator = *forced;
    return format;
  }
  // The first row that is not empty, read with each separator in turn.
  constexpr std::array<char, 3> kCandidates = {',', ';', '\t'};
  std::array<size_t, 3> cells{};
  for (size_t k = 0; k < kCandidates.size(); ++k) {
    std::vector<Csv_Row> rows;
    int error_line = 0;
    // Only the start of the table matters; a first row is never longer than this.
    Parse_Csv(text.substr(0, 64 * 1024), rows, error_line, kCandidates[k]);
    const auto first = std::find_if(rows.begin(), rows.end(), [](const Csv_Row& r) { return !Csv_Row_Empty(r); });
    if (first == rows.end()) continue;
    if (std::count_if(first->Cells.begin(), first->Cells.end(),
                      [&](const std::string& c) { return Csv_Header_Key(c) == key; }) == 1) {
      format.Separator = kCandidates[k];
      return format;
    }
    cells[k] = first->Cells.size();
  }
  const size_t most = static_cast<size_t>(std::max_element(cells.begin(), cells.end()) - cells.begin());
  if (cells[most] > 1) format.Separator = kCandidates[most];
  return format;
}

}  // namespace tessora
