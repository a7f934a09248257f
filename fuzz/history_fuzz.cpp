// The update history (update-history.jsonl) as tessora-cli history reads it:
// whatever the file holds, every line is a record or damaged, never both; a
// record holds exactly the numbers its line holds, each within its range (no
// number is wrapped, cut or cast out of range); and a record written again by
// the history's writer reads back as the same record.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "update/Update_History.h"

namespace tessora {

namespace {

using json = nlohmann::json;

// The number of the line at `key` of `object` equals `value`.
void Check_Number(const json& object, const char* key, int64_t value, int line) {
  fuzz::Check_Lazily(object.is_object() && object.contains(key) && object.at(key) == json(value), [&] {
    return "line " + std::to_string(line) + ": \"" + key + "\" was read as " + std::to_string(value) +
           " from " + (object.is_object() && object.contains(key) ? object.at(key).dump() : std::string("nothing"));
  });
}

}  // namespace

int Fuzz_History(const uint8_t* data, size_t size) {
  const std::string folder = fuzz::Scratch_Subfolder("history");
  const std::string file = History_File(folder);
  fuzz::Write_File(file, fuzz::As_Text(data, size));

  std::string error;
  const auto entries = Read_History(folder, error);
  fuzz::Check(entries.has_value(), "the history was not read: " + error);

  // The lines as the reader splits them, to compare each record with its own line.
  const std::string text(fuzz::As_Text(data, size));
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  for (const History_Entry& entry : *entries) {
    fuzz::Check(entry.Line >= 1 && static_cast<size_t>(entry.Line) <= lines.size(),
                "line number " + std::to_string(entry.Line) + " outside the file");
    fuzz::Check(entry.Record.has_value() != !entry.Error.empty(),
                "line " + std::to_string(entry.Line) + " is both or neither a record and damaged");
    if (!entry.Record) continue;
    const Update_Record& r = *entry.Record;

    const json original = json::parse(lines[static_cast<size_t>(entry.Line) - 1]);
    Check_Number(original, "duration_ms", r.Duration_Ms, entry.Line);
    fuzz::Check(r.Duration_Ms >= 0, "a negative duration was taken");
    if (r.Image_Checksum) Check_Number(original.at("image"), "checksum", *r.Image_Checksum, entry.Line);
    if (r.Status) {
      const json& end = original.at("end");
      Check_Number(end, end.contains("signal") ? "signal" : "status", *r.Status, entry.Line);
      const bool signal = r.End == "signal";
      fuzz::Check(signal ? *r.Status >= 1 && *r.Status <= 127 : *r.Status >= 0 && *r.Status <= 255,
                  "line " + std::to_string(entry.Line) + ": status " + std::to_string(*r.Status) + " out of range");
    }

    // What the writer makes of the record reads back as the same record.
    const std::string line = History_Line(r);
    fuzz::Write_File(file, line + "\n");
    const auto again = Read_History(folder, error);
    fuzz::Check(again && again->size() == 1 && (*again)[0].Record,
                "a record written again is not read back: " + fuzz::Quoted(line) +
                    (again && again->size() == 1 ? " (" + (*again)[0].Error + ")" : std::string()));
    fuzz::Check(History_Line(*(*again)[0].Record) == line,
                "a record written again reads back changed: " + fuzz::Quoted(line));
  }
  return 0;
}

}  // namespace tessora
