// import and export: many configurations as one CSV table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "base/Added_Texts.h"
#include "base/Configuration_Lock.h"
#include "base/Product.h"
#include "base/Projects.h"
#include "base/Read_File.h"
#include "base/Workspace_State.h"
#include "cli/Cli_Commands.h"
#include "cli/Closest_Names.h"
#include "cli/Csv.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

namespace {

constexpr int kT_Cannot_Read = 2439;
constexpr int kT_No_ParGen = 2434;
constexpr int kT_Nothing_Written = 2448;
constexpr const char* kFolder_Column = "folder";

// One row of the table on its way into a configuration.
struct Import_Row {
  int Line = 0;
  std::string Folder;  // as in the table, without slashes at its end
  std::vector<std::pair<std::string, std::string>> Assignments;
  int Status = kCli_Ok;
  std::string Error;
  bool Is_New = false;   // the folder does not exist yet: created as New Configuration does
  bool Created = false;  // ... and this import created it
  bool Written = false;
  std::vector<Network_Warning> Warnings;  // of the values the row leaves
  bool Failed() const { return Status != kCli_Ok; }
};

// A folder's parent and last part, as new splits them.
void Split_Folder(const std::string& path, std::string& parent, std::string& name) {
  const size_t slash = path.rfind('/');
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Without_End_Slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// True for a folder that is "." or "..", ends in "." or goes through "..":
// the table's own folder or one above it, never a configuration of the table.
bool Goes_Up_Or_Stays(const std::string& folder) {
  size_t start = 0;
  for (;;) {
    const size_t slash = folder.find('/', start);
    const std::string part = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == ".." || (part == "." && slash == std::string::npos)) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

// Renames the finished new configuration `temp` to `folder`, never over
// anything that appeared there meanwhile. 0, or the system's reason.
int Rename_Into_Place(const std::string& temp, const std::string& folder) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot refuse to replace (some network shares): the
  // name is checked first, as New Configuration checks it.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return EEXIST;
  return ::rename(temp.c_str(), folder.c_str()) == 0 ? 0 : errno;
}

// Flushes a folder's entries (a new configuration's name) to the disk.
void Sync_Folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Who a folder is on the disk (two spellings of one folder are one folder).
struct Folder_Id {
  dev_t Dev = 0;
  ino_t Ino = 0;
  auto operator<=>(const Folder_Id&) const = default;
};
std::optional<Folder_Id> Id_Of(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Folder_Id{st.st_dev, st.st_ino};
}

// The values a row leaves in its configuration: `base` with the row's
// assignments; the rule that breaks, if any.
Controllo_Result Apply_Row(ParGen_Values& values, const Import_Row& row) {
  for (const auto& [name, value] : row.Assignments) Apply_Assignment(values, name, value);
  return Controllo_Dati(values);
}

// Reads the table: a file, or standard input for "-"; either at most as
// large as any file the program reads whole (kMax_Read_Size).
bool Read_Table(Cli_Run& run, const std::string& table, std::string& text, std::string& error) {
  if (table == "-") {
    if (!run.In) return true;
    char buffer[65536];
    while (run.In->read(buffer, sizeof buffer) || run.In->gcount() > 0) {
      if (text.size() + static_cast<size_t>(run.In->gcount()) > kMax_Read_Size) {
        text.clear();
        error = run.Texts[kT_Cannot_Read] + "it is too large (more than " + std::to_string(kMax_Read_Size) + " bytes)";
        return false;
      }
      text.append(buffer, static_cast<size_t>(run.In->gcount()));
    }
    return true;
  }
  try {
    if (Read_Regular_File(table, text) == File_Read::Missing) {
      error = run.Texts[kT_Cannot_Read] + std::strerror(ENOENT);
      return false;
    }
  } catch (const File_Read_Error& e) {
    error = run.Texts[kT_Cannot_Read] + e.Reason;
    return false;
  }
  return true;
}

// Added texts of the tables.
constexpr int kT_Bad_Quote = 2030;
constexpr int kT_Did_You_Mean = 2031;
constexpr int kT_Header_Cells = 2032;
constexpr int kT_Separator_Hint = 2033;
constexpr int kT_Not_Utf16 = 2034;
constexpr int kT_Would_Create = 2035;
constexpr int kT_Would_Change = 2036;
constexpr int kT_Would_Stay = 2037;
constexpr int kT_Dry_Run_Rows = 2038;

// Each line of `message` after `prefix` ("TABLE:LINE: "), so that a message
// of several lines can be told apart from the next row's.
void Prefixed_Lines(std::ostream& out, const std::string& prefix, const std::string& message) {
  std::istringstream lines(message);
  std::string line;
  while (std::getline(lines, line)) out << prefix << line << "\n";
  if (message.empty()) out << prefix << "\n";
}

// A message about the table as a whole (exit `status`), nothing written.
int Table_Error(Cli_Run& run, const std::string& table, int status, int line, const std::string& message) {
  if (run.Json()) {
    Json j = {{"table", table}};
    if (line > 0) j["line"] = line;
    j["error"] = message;
    j["rows"] = Json::array();
    j["exit_status"] = status;
    run.Out << Json_Line(j) << "\n";
  } else {
    Prefixed_Lines(run.Err, Shown_Name(table) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ",
                   message);
  }
  return status;
}

// The separator --separator names: ",", ";" or "tab" (a tab itself too).
// False, a usage error told, for anything else.
bool Separator_Option(Cli_Run& run, std::optional<char>& separator) {
  if (!run.Options.Separator) return true;
  const std::string& given = *run.Options.Separator;
  if (given == "," || given == ";") separator = given[0];
  else if (given == "tab" || given == "TAB" || given == "\t") separator = '\t';
  else return run.Usage("--separator takes ',', ';' or 'tab', not \"" + Shown_Name(given) + "\""), false;
  return true;
}

// The separator as a person types it for --separator.
std::string Separator_Name(char separator) { return separator == '\t' ? "tab" : std::string(1, separator); }

// The table as read: its header's field names as set takes them.
struct Import_Table {
  std::vector<std::string> Header;  // "folder", then field names (as known, whatever case the table wrote)
  size_t Folder_Column = 0;
  std::vector<Csv_Row> Records;  // the rows after the header, rows of empty cells left out
};

// Reads, decodes and splits the table, and checks its first row. kCli_Ok, or
// the status of the table's refusal (told).
int Read_Import_Table(Cli_Run& run, const std::string& table, Import_Table& read) {
  std::optional<char> forced;
  if (!Separator_Option(run, forced)) return kCli_Usage;
  std::string bytes, error;
  if (!Read_Table(run, table, bytes, error)) return Table_Error(run, table, kCli_File, 0, error);
  const std::optional<std::string> text = Csv_Text(bytes);
  if (!text) return Table_Error(run, table, kCli_File, 0, run.T(kT_Not_Utf16));
  const Csv_Format format = Detect_Csv_Format(*text, kFolder_Column, forced);
  int error_line = 0;
  if (!Parse_Csv(std::string_view(*text).substr(format.Skip), read.Records, error_line, format.Separator,
                 format.First_Line))
    return Table_Error(run, table, kCli_File, error_line, run.T(kText_Quote_Not_Closed));
  // Rows of empty cells (a blank line, or separators alone as spreadsheets
  // write an empty row) are no rows.
  read.Records.erase(std::remove_if(read.Records.begin(), read.Records.end(), Csv_Row_Empty), read.Records.end());

  // The first row: the column "folder" once, every other column a field name
  // set takes; letter case and blanks around a name aside.
  if (read.Records.empty()) return Table_Error(run, table, kCli_Usage, format.First_Line, run.T(kText_No_Folder_Column));
  const Csv_Row header = read.Records.front();
  read.Records.erase(read.Records.begin());
  std::vector<std::string> keys;
  for (const std::string& cell : header.Cells) keys.push_back(Csv_Header_Key(cell));
  if (std::count(keys.begin(), keys.end(), kFolder_Column) != 1) {
    // What was found, so that a wrong separator shows.
    std::string message = run.T(kText_No_Folder_Column) + "\n" + run.Texts[kT_Header_Cells] +
                          std::to_string(header.Cells.size()) + ":";
    for (size_t c = 0; c < header.Cells.size() && c < 12; ++c) message += " '" + Shown_Name(header.Cells[c]) + "'";
    if (header.Cells.size() == 1) {
      for (char other : {',', ';', '\t'})
        if (other != format.Separator && header.Cells[0].find(other) != std::string::npos) {
          message += "\n" + run.Texts[kT_Separator_Hint] + "'" + Separator_Name(other) + "'?";
          break;
        }
    }
    return Table_Error(run, table, kCli_Usage, header.Line, message);
  }
  const std::vector<std::string> known = Cli_Field_Names();
  for (size_t c = 0; c < keys.size(); ++c) {
    if (keys[c] == kFolder_Column) {
      read.Folder_Column = c;
      read.Header.push_back(kFolder_Column);
      continue;
    }
    const auto same = std::find_if(known.begin(), known.end(),
                                   [&](const std::string& name) { return Csv_Header_Key(name) == keys[c]; });
    if (same == known.end()) {
      std::string message = run.Texts[kText_Unknown_Field] + Shown_Name(header.Cells[c]);
      if (const std::vector<std::string> closest = Closest_Names(Csv_Header_Key(header.Cells[c]), known);
          !closest.empty())
        message += "\n" + run.Texts[kT_Did_You_Mean] + Quoted_Names(closest);
      return Table_Error(run, table, kCli_Usage, header.Line, message);
    }
    read.Header.push_back(*same);
  }
  return kCli_Ok;
}

// A configuration as the rows leave it: what a dry run tells.
struct Planned_Folder {
  std::string Folder;
  bool Is_New = false;
  ParGen_Values Before, After;
};

// 1. Every row checked against its folder as it is now, nothing written:
//    the form of each value, the folder (an existing configuration, or a
//    name New Configuration takes), the 28 rules on the values the row leaves.
//    `plan`: each folder's values before and after its rows, in the order
//    of their first rows.
std::vector<Import_Row> Check_Rows(Cli_Run& run, const Import_Table& table, std::vector<Planned_Folder>& plan) {
  std::vector<Import_Row> rows;
  std::map<std::string, size_t> planned;  // folder -> its entry in `plan`
  const std::vector<std::string>& header = table.Header;
  for (const Csv_Row& record : table.Records) {
    Import_Row row;
    row.Line = record.Line;
    const std::vector<std::string>& cells = record.Cells;
    if (table.Folder_Column < cells.size()) row.Folder = Without_End_Slashes(cells[table.Folder_Column]);
    if (cells.size() != header.size() || record.Bad_Quote) {
      row.Status = kCli_Failed;
      row.Error = run.T(record.Bad_Quote ? kT_Bad_Quote : kText_Row_Cells);
      rows.push_back(row);
      continue;
    }
    ParGen_Values scratch = ParGen_Defaults();
    for (size_t c = 0; c < cells.size(); ++c) {
      // An empty cell keeps the configuration's value.
      if (c == table.Folder_Column || cells[c].empty()) continue;
      row.Assignments.emplace_back(header[c], cells[c]);
      if (auto wrong = Apply_Assignment(scratch, header[c], cells[c]); wrong && !row.Failed()) {
        row.Status = kCli_Failed;
        row.Error = Shown_Name(*wrong);
      }
    }
    if (row.Failed()) {
      rows.push_back(row);
      continue;
    }
    auto refuse = [&](const std::string& error) {
      row.Status = kCli_File;
      row.Error = error;
      rows.push_back(row);
    };
    // A row names a configuration, never the table's own folder or its
    // parent: "." and ".." (and a way through "..") would put ParGen.xml there.
    if (Goes_Up_Or_Stays(row.Folder)) {
      refuse(run.T(kText_Folder_Goes_Up));
      continue;
    }
    std::optional<ParGen_Values> values;
    bool is_new = false;
    std::string error;
    const int folder_error = Folder_Error(row.Folder);
    if (auto known = planned.find(row.Folder); known != planned.end()) {
      values = plan[known->second].After;
    } else if (folder_error == ENOENT || folder_error == ENOTDIR) {
      std::string parent, name, reason;
      Split_Folder(row.Folder, parent, name);
      Workspace_State ws;
      ws.Projects_Path = parent;
      const New_Project_Result checked = Check_Project_Name(ws, name, &reason);
      if (checked != New_Project_Result::Created) {
        refuse(New_Refusal_Text(run, static_cast<int>(checked), name, reason));
        continue;
      }
      row.Is_New = is_new = true;
      values = ParGen_Defaults();
    } else {
      if (!Is_Writable_Configuration(run, row.Folder, error)) {
        refuse(error);
        continue;
      }
      values = Read_Window_Values(run, row.Folder, error);
      if (!values) {
        refuse(error);
        continue;
      }
    }
    const ParGen_Values before = *values;
    const Controllo_Result rules = Apply_Row(*values, row);
    if (!rules.Ok()) {
      row.Status = kCli_Failed;
      row.Error = Controllo_Message(rules, run.Texts);
    } else if (auto known = planned.find(row.Folder); known != planned.end()) {
      plan[known->second].After = *values;
    } else {
      planned[row.Folder] = plan.size();
      plan.push_back({row.Folder, is_new, before, *values});
    }
    if (rules.Ok()) row.Warnings = Network_Warnings(*values);
    rows.push_back(row);
  }
  return rows;
}

// The exit status of the rows: the worst.
int Rows_Status(const std::vector<Import_Row>& rows) {
  int status = kCli_Ok;
  for (const Import_Row& row : rows) status = Cli_Worst(status, row.Status);
  return status;
}

// The refused rows on standard error, each line of a message after the
// table's name and the row's line, the first after the folder too.
void Tell_Refused_Rows(Cli_Run& run, const std::string& table_name, const std::vector<Import_Row>& rows) {
  for (const Import_Row& row : rows) {
    const std::string prefix = table_name + ":" + std::to_string(row.Line) + ": ";
    if (!row.Failed()) {
      Tell_Warnings(run, prefix + Shown_Name(row.Folder), row.Warnings);
      continue;
    }
    Prefixed_Lines(run.Err, prefix, (row.Folder.empty() ? "" : Shown_Name(row.Folder) + ": ") + row.Error);
  }
}

// --dry-run: what the import would do, per configuration in the order of
// its first row (what would change as diff tells it, whether it would be
// created), the refused rows as the import tells them; the status the
// import would exit with.
int Report_Dry_Run(Cli_Run& run, const std::string& table, const std::vector<Import_Row>& rows,
                   const std::vector<Planned_Folder>& plan) {
  const int status = Rows_Status(rows);
  const bool none = run.Options.All_Or_Nothing && status != kCli_Ok;
  size_t would_save = 0, would_create = 0;
  if (!none) {
    for (const Import_Row& row : rows) would_save += !row.Failed();
    for (const Planned_Folder& p : plan) would_create += p.Is_New;
  }
  Json folders = Json::array();
  for (const Planned_Folder& p : plan) {
    const std::vector<Cli_Field> before = Window_Fields(p.Before, run);
    const std::vector<Cli_Field> after = Window_Fields(p.After, run);
    Json changes = Json::array();
    std::string lines;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
      if (before[i].Value == after[i].Value) continue;
      // The window's values are texts as typed, so they stay texts here.
      changes.push_back({{"field", before[i].Key}, {"label", before[i].Group + " " + before[i].Label},
                         {"a", before[i].Value}, {"b", after[i].Value}});
      lines += "  " + before[i].Group + " " + before[i].Label + ": " + before[i].Shown + " -> " + after[i].Shown + "\n";
    }
    if (run.Json()) {
      folders.push_back({{"folder", p.Folder}, {"create", p.Is_New && !none}, {"changes", changes}});
      continue;
    }
    if (none) continue;
    const int what = p.Is_New ? kT_Would_Create : changes.empty() ? kT_Would_Stay : kT_Would_Change;
    run.Out << Shown_Name(p.Folder) << ": " << run.T(what) << "\n" << lines;
  }
  if (run.Json()) {
    Json list = Json::array();
    for (const Import_Row& row : rows)
      list.push_back({{"line", row.Line}, {"folder", row.Folder}, {"status", row.Status},
                      {"message", row.Failed() ? row.Error : none ? run.T(kText_Row_Not_Written) : ""}});
    run.Out << Json_Line({{"table", table}, {"dry_run", true}, {"rows", list}, {"configurations", folders},
                          {"would_save", would_save}, {"would_create", would_create}, {"exit_status", status}})
            << "\n";
    return status;
  }
  const std::string table_name = Shown_Name(table);
  Tell_Refused_Rows(run, table_name, rows);
  run.Out << table_name << ": " << run.Texts[kT_Dry_Run_Rows] << would_save << ", "
          << run.Texts[kText_Configurations_Created] << would_create << "\n";
  return status;
}

// 3. What became of each row, in the table's order.
int Report_Import(Cli_Run& run, const std::string& table, const std::vector<Import_Row>& rows, bool stopped) {
  const int status = Rows_Status(rows);
  int saved = 0, created = 0;
  for (const Import_Row& row : rows) {
    saved += row.Written;
    created += row.Created;
  }
  const bool nothing = stopped && saved == 0;
  if (run.Json()) {
    Json list = Json::array();
    for (const Import_Row& row : rows) {
      Json j = {{"line", row.Line}, {"folder", row.Folder}, {"status", row.Status}, {"written", row.Written},
                {"created", row.Created}};
      const std::string message = row.Failed() ? row.Error : row.Written ? "" : run.T(kText_Row_Not_Written);
      j["message"] = message;
      j["warnings"] = Warnings_Json(run, row.Failed() ? std::vector<Network_Warning>{} : row.Warnings);
      list.push_back(j);
    }
    run.Out << Json_Line({{"table", table}, {"rows", list}, {"saved", saved}, {"created", created},
                          {"exit_status", status}})
            << "\n";
    return status;
  }
  const std::string table_name = Shown_Name(table);
  Tell_Refused_Rows(run, table_name, rows);
  if (nothing) run.Err << table_name << ": " << run.Texts[kT_Nothing_Written] << "\n";
  run.Out << table_name << ": " << run.Texts[kText_Rows_Saved] << saved << ", "
          << run.Texts[kText_Configurations_Created] << created << "\n";
  return status;
}

// The rows that passed the check written (rows refused before stay
// refused); true when --all-or-nothing stopped the import.
bool Write_Rows(Cli_Run& run, std::vector<Import_Row>& rows) {
  // 2. The rows written, folder by folder: each folder locked, read again,
  //    changed, checked again (another writer may have changed it
  //    meanwhile), its new file written and flushed; then every file put in
  //    place. A new configuration is made under a temporary name beside its
  //    own (see New_Configuration_Temp_Name) and renamed into place once its
  //    ParGen.xml is there, so that a crash never leaves a folder that a
  //    second run would take for a configuration. Batches as large as the
  //    open files allow (a lock, a temporary file and its folder per folder,
  //    with room to spare).
  const bool all_or_nothing = run.Options.All_Or_Nothing;
  const bool any_refused = std::any_of(rows.begin(), rows.end(), [](const Import_Row& r) { return r.Failed(); });
  bool stopped = all_or_nothing && any_refused;
  bool without_locks = false;
  std::string unlocked_folder;
  std::vector<std::string> order;                       // folders in the order of their first row
  std::map<std::string, std::vector<size_t>> of_folder;  // rows of each folder
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Failed()) continue;
    if (!of_folder.count(rows[i].Folder)) order.push_back(rows[i].Folder);
    of_folder[rows[i].Folder].push_back(i);
  }
  std::set<std::string> cleaned;  // parents whose stale unfinished configurations are gone
  unsigned temp_count = 0;
  const size_t open_files = Raise_Open_File_Limit();
  const size_t per_batch = open_files > 320 ? (open_files - 64) / 4 : 32;
  for (size_t first = 0; first < order.size() && !stopped; first += per_batch) {
    const std::vector<std::string> folders(order.begin() + static_cast<long>(first),
                                           order.begin() + static_cast<long>(std::min(order.size(), first + per_batch)));
    auto fail_folder = [&](const std::string& folder, int status, const std::string& message) {
      for (size_t i : of_folder[folder]) {
        if (rows[i].Failed()) continue;
        rows[i].Status = status;
        rows[i].Error = message;
      }
    };
    std::map<std::string, Configuration_Lock> locks;
    // New folders: made under their temporary names, with bin, and locked.
    std::map<std::string, std::string> temp_of;  // folder -> its temporary folder
    std::map<std::string, std::string> new_by_form;  // "./Line" and "Line" are one new folder
    for (const std::string& folder : folders) {
      Import_Row& lead = rows[of_folder[folder].front()];
      if (!lead.Is_New) continue;
      const std::string form = std::filesystem::path(folder).lexically_normal().string();
      if (const auto [first_spelling, added] = new_by_form.emplace(form, folder); !added) {
        std::vector<size_t>& into = of_folder[first_spelling->second];
        std::vector<size_t>& from = of_folder[folder];
        into.insert(into.end(), from.begin(), from.end());
        std::sort(into.begin(), into.end());
        from.clear();
        continue;
      }
      std::string parent, name;
      Split_Folder(folder, parent, name);
      if (cleaned.insert(parent).second) Remove_Stale_New_Configurations(parent);
      const int now = Folder_Error(folder);
      if (now == 0) {
        // Made meanwhile by someone else: updated like any other configuration.
        std::string error;
        lead.Is_New = false;
        if (!Is_Writable_Configuration(run, folder, error)) fail_folder(folder, kCli_File, error);
        continue;
      }
      if (now != ENOENT && now != ENOTDIR) {
        fail_folder(folder, kCli_File, std::strerror(now));
        continue;
      }
      const std::string temp = Join_Path(parent, New_Configuration_Temp_Name(name, temp_count++));
      if (Project_Mkdir()(temp.c_str(), 0777) != 0) {
        fail_folder(folder, kCli_File, New_Refusal_Text(run, static_cast<int>(New_Project_Result::Not_Created), name,
                                                        std::strerror(errno)));
        continue;
      }
      temp_of[folder] = temp;
      std::string reason;
      if (!locks[folder].Lock(temp, reason)) {
        fail_folder(folder, kCli_File, run.T(kText_Not_Locked) + " " + reason);
        continue;
      }
      // As New Configuration: a bin folder that cannot be made is not
      // reported; the image build makes it when needed.
      ::mkdir(Join_Path(temp, "bin").c_str(), 0777);
    }
    // Locks of existing folders in one order (of the folders' identities),
    // so that two imports that share folders never wait for each other in a circle.
    std::vector<std::pair<Folder_Id, std::string>> to_lock;
    for (const std::string& folder : folders) {
      const std::vector<size_t>& mine = of_folder[folder];
      if (mine.empty() || rows[mine.front()].Failed() || temp_of.count(folder)) continue;
      const std::optional<Folder_Id> id = Id_Of(folder);
      if (!id) {
        std::string error;
        Is_Configuration_Folder(run, folder, error);
        fail_folder(folder, kCli_File, error.empty() ? run.T(2433) : error);
        continue;
      }
      to_lock.emplace_back(*id, folder);
    }
    std::sort(to_lock.begin(), to_lock.end());
    for (size_t k = 0; k < to_lock.size(); ++k) {
      const std::string& folder = to_lock[k].second;
      if (k > 0 && to_lock[k].first == to_lock[k - 1].first) {
        // Two spellings of one folder ("Line" and "./Line"): its rows join
        // those of the first spelling, in the table's order, and it is written once.
        size_t j = k - 1;
        while (j > 0 && to_lock[j - 1].first == to_lock[k].first) --j;
        std::vector<size_t>& into = of_folder[to_lock[j].second];
        std::vector<size_t>& from = of_folder[folder];
        into.insert(into.end(), from.begin(), from.end());
        std::sort(into.begin(), into.end());
        from.clear();
        continue;
      }
      std::string reason;
      if (!locks[folder].Lock(folder, reason)) fail_folder(folder, kCli_File, run.T(kText_Not_Locked) + " " + reason);
    }
    // Where each folder's file is written: its temporary folder when new.
    auto work_of = [&](const std::string& folder) {
      const auto temp = temp_of.find(folder);
      return temp == temp_of.end() ? folder : temp->second;
    };
    Atomic_Batch batch;
    std::map<std::string, size_t> entry_of;
    for (const std::string& folder : folders) {
      const std::vector<size_t>& mine = of_folder[folder];
      if (mine.empty() || rows[mine.front()].Failed() || !locks.count(folder)) continue;
      const std::string work = work_of(folder);
      std::string read_error;
      std::optional<ParGen_Values> values = Read_Window_Values(run, work, read_error);
      if (!values) {
        fail_folder(folder, kCli_File, read_error);
        continue;
      }
      bool any = false;
      for (size_t i : mine) {
        if (rows[i].Failed()) continue;
        ParGen_Values changed = *values;
        const Controllo_Result rules = Apply_Row(changed, rows[i]);
        if (!rules.Ok()) {
          rows[i].Status = kCli_Failed;
          rows[i].Error = Controllo_Message(rules, run.Texts);
          continue;
        }
        *values = changed;
        rows[i].Warnings = Network_Warnings(changed);  // on the values written, another writer's included
        any = true;
      }
      if (!any) continue;
      entry_of[folder] = batch.Add(Join_Path(work, kParGen_File_Name), ParGen_To_Xml(*values), work);
    }
    // A failed write is told with its own reason, the file named as the
    // configuration's (not its temporary folder's).
    auto write_error = [&](const std::string& folder, Write_Result written) {
      if (const auto temp = temp_of.find(folder); temp != temp_of.end()) {
        for (std::string* text : {&written.File, &written.Error})
          if (text->compare(0, temp->second.size(), temp->second) == 0) text->replace(0, temp->second.size(), folder);
      }
      return Write_Error_Line(run, written);
    };
    const bool ready = batch.Flush();
    const bool refused_now = std::any_of(rows.begin(), rows.end(), [](const Import_Row& r) { return r.Failed(); });
    if (all_or_nothing && (!ready || refused_now)) {
      // The rows whose own write failed say why; the others were not written
      // because of them.
      for (const auto& [folder, entry] : entry_of)
        if (!batch.Result(entry)) fail_folder(folder, kCli_File, write_error(folder, batch.Result(entry)));
      batch.Discard(run.T(kText_Row_Not_Written));
      stopped = true;
    } else {
      batch.Replace();
    }
    for (const auto& [folder, entry] : entry_of) {
      const Write_Result& written = batch.Result(entry);
      bool in_place = written || written.Replaced;
      if (in_place && temp_of.count(folder)) {
        // The new configuration, complete, under its own name.
        std::string parent, name;
        Split_Folder(folder, parent, name);
        const int err = Rename_Into_Place(temp_of[folder], folder);
        if (err != 0) {
          in_place = false;
          fail_folder(folder, kCli_File,
                      err == EEXIST || err == ENOTEMPTY
                          ? run.Texts[106]
                          : New_Refusal_Text(run, static_cast<int>(New_Project_Result::Not_Created), name,
                                             std::strerror(err)));
        } else {
          rows[of_folder[folder].front()].Created = true;
          temp_of.erase(folder);
          Sync_Folder(parent);
        }
      }
      if (in_place && locks[folder].Without_Locks() && !without_locks) {
        without_locks = true;
        unlocked_folder = folder;
      }
      for (size_t i : of_folder[folder]) {
        if (rows[i].Failed()) continue;
        if (in_place) rows[i].Written = true;
        if (!written && !stopped) {
          rows[i].Status = kCli_File;
          rows[i].Error = write_error(folder, written);
        }
      }
    }
    // The temporary folders of new configurations that were not written go.
    locks.clear();
    for (const auto& [folder, temp] : temp_of) {
      std::error_code ec;
      std::filesystem::remove_all(temp, ec);
    }
  }
  if (without_locks) Tell_Without_Locks(run, unlocked_folder);
  return stopped;
}

}  // namespace

int Cmd_Import(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& table = args[0];
  Import_Table read;
  if (const int refused = Read_Import_Table(run, table, read); refused != kCli_Ok) return refused;
  std::vector<Planned_Folder> plan;
  std::vector<Import_Row> rows = Check_Rows(run, read, plan);
  if (run.Options.Dry_Run) return Report_Dry_Run(run, table, rows, plan);
  const bool stopped = Write_Rows(run, rows);
  return Report_Import(run, table, rows, stopped);
}

int Cmd_Export(Cli_Run& run, const std::vector<std::string>& args) {
  // The table import takes: the window's texts as typed, an address as its
  // four texts joined by dots, an unused gateway as "none" (its numbers
  // reach no image). A saved value that breaks a rule is exported as saved.
  std::optional<char> separator;
  if (!Separator_Option(run, separator)) return kCli_Usage;
  const char sep = separator.value_or(',');
  std::vector<std::string> columns = {kFolder_Column};
  columns.insert(columns.end(), kCli_Table_Fields.begin(), kCli_Table_Fields.end());
  int status = kCli_Ok;
  std::string table = Csv_Line(columns, sep);
  Json rows = Json::array();
  Json errors = Json::array();
  for (const std::string& folder : args) {
    std::string error;
    std::optional<ParGen_Values> values;
    if (!Is_Configuration_Folder(run, folder, error)) {
      // error set
    } else if (::access(Join_Path(folder, kParGen_File_Name).c_str(), F_OK) != 0) {
      error = run.T(kT_No_ParGen);
    } else {
      values = Read_Window_Values(run, folder, error);
    }
    if (!values) {
      status = Cli_Worst(status, kCli_File);
      if (run.Json()) errors.push_back({{"folder", folder}, {"status", kCli_File}, {"error", error}});
      else Error_Line(run, folder, error);
      continue;
    }
    std::map<std::string, std::string> by_key;
    for (const Cli_Field& f : Window_Fields(*values, run)) by_key[f.Key] = f.Value;
    std::vector<std::string> cells = {folder};
    Json row = {{kFolder_Column, folder}};
    for (const std::string& key : kCli_Table_Fields) {
      cells.push_back(by_key[key]);
      row[key] = by_key[key];
    }
    table += Csv_Line(cells, sep);
    rows.push_back(row);
  }
  if (run.Json()) {
    run.Out << Json_Line({{"columns", columns}, {"rows", rows}, {"errors", errors}, {"exit_status", status}}) << "\n";
  } else {
    run.Out << table;
  }
  return status;
}

}  // namespace tessora
