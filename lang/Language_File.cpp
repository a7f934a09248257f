#include "lang/Language_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/Read_File.h"
#include "base/Utf8.h"
#include "base/Workspace_State.h"
#include "lang/Language_List.h"

namespace tessora {

namespace {

constexpr std::string_view kPilcrow = "\xC2\xB6";  // U+00B6 in UTF-8
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252, bytes 0x80..0x9F; the rest of the code page equals Latin-1.
// The five bytes Windows leaves unassigned map to the C1 control of the same value.
constexpr char16_t kCp1252_80_9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string From_Cp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t ascii_end = Skip_Ascii(bytes, i);
    out.append(bytes.substr(i, ascii_end - i));
    if (ascii_end == bytes.size()) break;
    i = ascii_end;
    const auto b = static_cast<unsigned char>(bytes[i]);
    Append_Utf8(out, b < 0xA0 ? char32_t{kCp1252_80_9F[b - 0x80]} : char32_t{b});
  }
  return out;
}

// Copies well-formed UTF-8 and replaces each malformed byte by U+FFFD.
std::string From_Utf8(std::string_view bytes) { return Utf8_Replacing_Malformed(bytes); }

// True when the bytes are well-formed UTF-8 and hold at least one character beyond ASCII.
bool Is_Utf8_Beyond_Ascii(std::string_view bytes) {
  size_t i = Skip_Ascii(bytes, 0);
  if (i == bytes.size()) return false;
  for (char32_t cp = 0; i < bytes.size(); i = Skip_Ascii(bytes, i)) {
    const size_t len = Utf8_Decode(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string From_Utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) -> char16_t {
    const unsigned a = s[2 * k], b = s[2 * k + 1];
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        Append_Utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++k;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) Append_Utf8(out, kReplacement);
    else Append_Utf8(out, u);
  }
  if (bytes.size() % 2 != 0) Append_Utf8(out, kReplacement);
  return out;
}

bool Is_Blank_Or_Control(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Is_Blank_Or_Control(s.front())) s.remove_prefix(1);
  while (!s.empty() && Is_Blank_Or_Control(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal whole number, optionally signed; nothing else may stand in the text.
std::optional<long long> Decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 0x7FFFFFFFLL + 1) return std::nullopt;  // far beyond any index
  }
  return negative ? -v : v;
}

// Largest language file read: a whole table of long texts in UTF-16 is far smaller.
constexpr size_t kMax_Lang_File_Size = 16u << 20;

bool Is_Regular_File(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string Lang_File_Text(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return From_Utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return From_Utf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return From_Utf16(bytes.substr(2), true);
  // No mark: what editors on this system write is UTF-8. Text in Windows-1252
  // beyond ASCII is almost never valid UTF-8 (an accented letter alone is a
  // lone lead or continuation byte), so valid UTF-8 with such characters is
  // taken as UTF-8 and everything else stays Windows-1252.
  if (Is_Utf8_Beyond_Ascii(bytes)) return std::string(bytes);
  return From_Cp1252(bytes);
}

Lang_Line Parse_Lang_Line(std::string_view line, int text_count) {
  Lang_Line result;
  const std::string_view s = Trim(line);
  if (s.substr(0, 3) != "STR") return result;
  const size_t eq = s.find('=');
  if (eq == std::string_view::npos) return result;

  // The index stands between "STR" and the one character in front of "=";
  // that character (a blank in a well-formed file) never belongs to it.
  size_t before = eq;
  if (before > 0) --before;
  while (before > 0 && (static_cast<unsigned char>(s[before]) & 0xC0) == 0x80) --before;
  const std::string_view index_text = before > 3 ? Trim(s.substr(3, before - 3)) : std::string_view{};
  const auto index = Decimal(index_text);
  if (!index || *index < 0 || *index >= text_count) return result;

  std::string_view value = Trim(s.substr(eq + 1));
  if (value.empty()) return result;
  if (const size_t note = value.find("/#/"); note != std::string_view::npos) {
    value = Trim(value.substr(0, note));
    // A value that only the comment empties leaves the entry as it is: a line
    // that holds nothing but a note must not blank out a text.
    if (value.empty()) return result;
  }
  if (value.substr(0, kPilcrow.size()) == kPilcrow) value.remove_prefix(kPilcrow.size());
  if (const size_t end = value.find(kPilcrow); end != std::string_view::npos) value = value.substr(0, end);

  result.Applies = true;
  result.Index = static_cast<int>(*index);
  result.Text.assign(value);
  return result;
}

void Fill_Text_Table(Text_Table& table) {
  std::vector<std::string> texts;
  texts.reserve(Text_Table::kSize);
  for (int i = 0; i < Text_Table::kSize; ++i) texts.emplace_back(Builtin_Text(i));
  table.Assign(std::move(texts));
}

std::vector<Lang_Line> Lang_File_Entries(std::string_view bytes, int text_count) {
  return Lang_Text_Entries(Lang_File_Text(bytes), text_count);
}

std::vector<Lang_Line> Lang_Text_Entries(std::string_view all, int text_count) {
  std::vector<Lang_Line> entries;

  // Lines end at CR LF, LF or CR. The next CR and the next LF are each looked
  // up again (memchr) only once a line has passed them.
  size_t start = 0, cr = all.find('\r'), lf = all.find('\n');
  for (;;) {
    if (cr < start) cr = all.find('\r', start);
    if (lf < start) lf = all.find('\n', start);
    const size_t end = std::min({cr, lf, all.size()});
    Lang_Line entry = Parse_Lang_Line(all.substr(start, end - start), text_count);
    if (entry.Applies) entries.push_back(std::move(entry));
    if (end == all.size()) break;
    start = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
  }
  return entries;
}

std::string Load_Lang_File(Text_Table& table, const std::string& file_name) {
  std::string bytes;
  try {
    // Nothing read (missing, not a regular file, unreadable, too large):
    // nothing changed.
    if (Read_Regular_File(file_name, bytes, kMax_Lang_File_Size) == File_Read::Missing) return {};
  } catch (const File_Read_Error& e) {
    return e.what();
  }
  for (Lang_Line& entry : Lang_File_Entries(bytes, table.Text_Count())) table.Set(entry.Index, std::move(entry.Text));
  return {};
}

std::string Load_Language(Text_Table& table, const std::string& Language_Path, std::string& Language_Name) {
  return Load_Language(table, std::vector<std::string>{Language_Path}, Language_Name);
}

std::string Load_Language(Text_Table& table, const std::vector<std::string>& folders, std::string& Language_Name) {
  Fill_Text_Table(table);
  const std::string& name = Language_Name;
  // A name is a file name inside a language folder; a separator would lead elsewhere.
  const bool usable = name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
  if (usable) {
    const std::string file = Find_In_Folders(folders, name + ".lng");
    if (!file.empty() && Is_Regular_File(file)) return Load_Lang_File(table, file);
  }
  Language_Name = "English";
  const std::string english = Find_In_Folders(folders, "English.lng");
  if (!english.empty() && Is_Regular_File(english)) return Load_Lang_File(table, english);
  return {};
}

}  // namespace tessora
