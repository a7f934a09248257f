// Text table: loading a complete language file and listing the language folder.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/Workspace_State.h"
#include "lang/Language_File.h"
#include "lang/Language_List.h"

namespace {

// A language folder with one file that names all 2500 entries, in UTF-8 or
// UTF-16 LE, with the usual mix of plain texts, pilcrows and notes.
class Full_Language_Folder {
 public:
  // Full.lng is written in the encoding asked for; extra_languages adds that many one-entry files,
  // which matter only when the folder is listed.
  explicit Full_Language_Folder(bool utf16, int extra_languages = 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessora-lang-bench-XXXXXX").string();
    // mkdtemp writes the final name into the string itself, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;

    std::u16string text16;
    std::string text8;
    for (int i = 0; i < tessora::Text_Table::kSize; ++i) {
      std::string line = "STR" + std::to_string(i) + " = ";
      // The three kinds take turns: entry 0 is plain, entry 1 stands between pilcrows, entry 2 has
      // a note after /#/, entry 3 is plain again.
      switch (i % 3) {
        case 0: line += "Testo tradotto numero " + std::to_string(i) + " con qualche parola in pi\xC3\xB9"; break;
        case 1: line += "\xC2\xB6 Testo con spazi protetti " + std::to_string(i) + " \xC2\xB6"; break;
        default: line += "Messaggio di errore " + std::to_string(i) + " /#/ nota per il traduttore"; break;
      }
      line += "\r\n";
      text8 += line;
      for (char32_t c : Utf8_To_Code_Points(line)) text16 += static_cast<char16_t>(c);  // all in the BMP
    }
    std::ofstream out(path_ + "/Full.lng", std::ios::binary);
    if (utf16) {
      // The byte-order mark for little-endian; each unit then follows with its low byte first, so
      // U+00F9 is written as F9 00.
      out << "\xFF\xFE";
      for (char16_t u : text16) out.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    } else {
      out << "\xEF\xBB\xBF" << text8;
    }
    // Closing writes out what is still buffered, so the file is complete before a benchmark reads
    // it.
    out.close();
    for (int k = 0; k < extra_languages; ++k)
      std::ofstream(path_ + "/Language" + std::to_string(k) + ".lng") << "STR12 = x\r\n";
  }
  ~Full_Language_Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  // Handles sequences of one to three bytes and expects well-formed input, which the texts above
  // are. The bytes C3 B9 give 03 shifted left by six, or'ed with 39, which is F9.
  static std::u32string Utf8_To_Code_Points(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) out += b, i += 1;
      else if (b < 0xE0) out += char32_t((b & 0x1F) << 6 | (s[i + 1] & 0x3F)), i += 2;
      else out += char32_t((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F)), i += 3;
    }
    return out;
  }
  std::string path_;
};

// Writing the folder stays outside the timed loop; both encodings hold the same entries, so their
// times can be compared directly.
void Time_Load_Language(benchmark::State& state, bool utf16) {
  Full_Language_Folder folder(utf16);
  tessora::Workspace_State ws;
  ws.Language_Path = folder.Path();
  tessora::Text_Table table;
  for (auto _ : state) {
    // Set again on each turn, so that a load starts from the same name whatever the previous call
    // left in it.
    ws.Language_Name = "Full";
    Load_Language(table, ws.Language_Path, ws.Language_Name);
    benchmark::DoNotOptimize(table[2499]);
  }
  // Entry 2498 is of the third kind (2498 % 3 is 2) and differs from the built-in text once the
  // file is applied. Without this test, a load that found no file would pass as a very fast one.
  if (table[2498] == tessora::Builtin_Text(2498)) state.SkipWithError("the language file was not applied");
  // Lets the report give entries per second beside the time of a whole load.
  state.SetItemsProcessed(state.iterations() * tessora::Text_Table::kSize);
}

void BM_Load_Language_Utf8(benchmark::State& state) { Time_Load_Language(state, false); }
void BM_Load_Language_Utf16(benchmark::State& state) { Time_Load_Language(state, true); }
BENCHMARK(BM_Load_Language_Utf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_Language_Utf16)->Unit(benchmark::kMicrosecond);

// Only the built-in texts, without a file: the yardstick for the two loads above.
void BM_Fill_Text_Table(benchmark::State& state) {
  tessora::Text_Table table;
  for (auto _ : state) {
    Fill_Text_Table(table);
    benchmark::DoNotOptimize(table[0]);
  }
}
BENCHMARK(BM_Fill_Text_Table)->Unit(benchmark::kMicrosecond);

// The argument counts the extra files; Full.lng comes on top, so 12 means a folder of 13 files.
void BM_List_Language_Files(benchmark::State& state) {
  Full_Language_Folder folder(false, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tessora::List_Language_Files(folder.Path()));
}
BENCHMARK(BM_List_Language_Files)->Arg(12)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
