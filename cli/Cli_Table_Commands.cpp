// import and export: many configurations as one CSV table.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#include "base/Added_Texts.h"
#include "base/Configuration_Lock.h"
#include "base/Product.h"
#include "base/Projects.h"
#include "base/Read_File.h"
#include "base/Workspace_State.h"
#include "cli/Cli_Commands.h"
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

// Reads the table: a file, or standard input for "-".
bool Read_Table(Cli_Run& run, const std::string& table, std::string& text, std::string& error) {
  if (table == "-") {
    if (!run.In) return true;
    text.assign(std::istreambuf_iterator<char>(*run.In), std::istreambuf_iterator<char>());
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

}  // namespace

int Cmd_Import(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& table = args[0];
  const std::string table_name = Shown_Name(table);
  const bool all_or_nothing = run.Options.All_Or_Nothing;
  // A message about the table as a whole (exit `status`), nothing written.
  auto table_error = [&](int status, int line, const std::string& message) {
    if (run.Json()) {
      Json j = {{"table", table}};
      if (line > 0) j["line"] = line;
      j["error"] = message;
      j["rows"] = Json::array();
      j["exit_status"] = status;
      run.Out << Json_Line(j) << "\n";
    } else {
      run.Err << table_name << (line > 0 ? ":" + std::to_string(line) : std::string()) << ": " << message << "\n";
    }
    return status;
  };

  std::string text, error;
  if (!Read_Table(run, table, text, error)) return table_error(kCli_File, 0, error);
  std::vector<Csv_Row> records;
  int error_line = 0;
  if (!Parse_Csv(text, records, error_line)) return table_error(kCli_File, error_line, run.T(kText_Quote_Not_Closed));
  records.erase(std::remove_if(records.begin(), records.end(), [](const Csv_Row& r) { return r.Blank; }),
                records.end());

  // The first row: the column "folder" once, every other column a field name set takes.
  if (records.empty()) return table_error(kCli_Usage, 1, run.T(kText_No_Folder_Column));
  const std::vector<std::string>& header = records[0].Cells;
  if (std::count(header.begin(), header.end(), kFolder_Column) != 1)
    return table_error(kCli_Usage, records[0].Line, run.T(kText_No_Folder_Column));
  const std::vector<std::string> known = Cli_Field_Names();
  for (const std::string& name : header) {
    if (name != kFolder_Column && std::find(known.begin(), known.end(), name) == known.end())
      return table_error(kCli_Usage, records[0].Line, run.Texts[kText_Unknown_Field] + Shown_Name(name));
  }
  const size_t folder_column = static_cast<size_t>(std::find(header.begin(), header.end(), kFolder_Column) - header.begin());

  // 1. Every row checked against its folder as it is now, nothing written:
  //    the form of each value, the folder (an existing one, or a name New
  //    Configuration takes), the 28 rules on the values the row leaves.
  std::vector<Import_Row> rows;
  std::map<std::string, ParGen_Values> pending;  // each folder's values after the rows above
  for (size_t r = 1; r < records.size(); ++r) {
    Import_Row row;
    row.Line = records[r].Line;
    const std::vector<std::string>& cells = records[r].Cells;
    if (cells.size() != header.size()) {
      row.Status = kCli_File;
      row.Error = run.T(kText_Row_Cells);
      rows.push_back(row);
      continue;
    }
    row.Folder = Without_End_Slashes(cells[folder_column]);
    ParGen_Values scratch = ParGen_Defaults();
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c == folder_column) continue;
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
    std::optional<ParGen_Values> values;
    if (auto known_values = pending.find(row.Folder); known_values != pending.end()) {
      values = known_values->second;
    } else if (row.Folder.empty() || !Folder_Exists(row.Folder)) {
      std::string parent, name, reason;
      Split_Folder(row.Folder, parent, name);
      Workspace_State ws;
      ws.Projects_Path = parent;
      const New_Project_Result checked = Check_Project_Name(ws, name, &reason);
      if (checked != New_Project_Result::Created) {
        row.Status = kCli_File;
        row.Error = New_Refusal_Text(run, static_cast<int>(checked), name, reason);
        rows.push_back(row);
        continue;
      }
      row.Is_New = true;
      values = ParGen_Defaults();
    } else {
      values = Read_Window_Values(run, row.Folder, error);
      if (!values) {
        row.Status = kCli_File;
        row.Error = error;
        rows.push_back(row);
        continue;
      }
    }
    const Controllo_Result rules = Apply_Row(*values, row);
    if (!rules.Ok()) {
      row.Status = kCli_Failed;
      row.Error = Controllo_Message(rules, run.Texts);
    } else {
      pending[row.Folder] = *values;
    }
    rows.push_back(row);
  }
  const bool any_refused = std::any_of(rows.begin(), rows.end(), [](const Import_Row& r) { return r.Failed(); });

  // 2. The rows written, folder by folder: each folder created when new,
  //    locked, read again, changed, checked again (another writer may have
  //    changed it meanwhile), its new file written and flushed; then every
  //    file put in place. Batches as large as the open files allow (a lock, a
  //    temporary file and its folder per folder).
  bool stopped = all_or_nothing && any_refused;
  std::vector<std::string> order;                       // folders in the order of their first row
  std::map<std::string, std::vector<size_t>> of_folder;  // rows of each folder
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Failed()) continue;
    if (!of_folder.count(rows[i].Folder)) order.push_back(rows[i].Folder);
    of_folder[rows[i].Folder].push_back(i);
  }
  const size_t open_files = Raise_Open_File_Limit();
  const size_t per_batch = open_files > 160 ? (open_files - 64) / 3 : 32;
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
    // New folders first, as New Configuration creates them.
    std::vector<std::string> created;
    for (const std::string& folder : folders) {
      Import_Row& lead = rows[of_folder[folder].front()];
      if (!lead.Is_New) continue;
      std::string parent, name, reason;
      Split_Folder(folder, parent, name);
      Workspace_State ws;
      ws.Projects_Path = parent;
      const New_Project_Result result = Create_Project_Folder(ws, name, &reason);
      if (result == New_Project_Result::Created) {
        lead.Created = true;
        created.push_back(folder);
      } else if (result != New_Project_Result::Already_Exists) {  // made meanwhile: updated like any other
        fail_folder(folder, kCli_File, New_Refusal_Text(run, static_cast<int>(result), name, reason));
      }
    }
    // Locks in one order (of the folders' identities), so that two imports
    // that share folders never wait for each other in a circle.
    std::vector<std::pair<Folder_Id, std::string>> to_lock;
    for (const std::string& folder : folders) {
      if (rows[of_folder[folder].front()].Failed()) continue;
      const std::optional<Folder_Id> id = Id_Of(folder);
      if (!id) {
        fail_folder(folder, kCli_File, run.T(2433));
        continue;
      }
      to_lock.emplace_back(*id, folder);
    }
    std::sort(to_lock.begin(), to_lock.end());
    std::map<std::string, Configuration_Lock> locks;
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
    Atomic_Batch batch;
    std::map<std::string, size_t> entry_of;
    for (const std::string& folder : folders) {
      if (!locks.count(folder) || !locks[folder].Locked()) continue;
      std::string read_error;
      std::optional<ParGen_Values> values = Read_Window_Values(run, folder, read_error);
      if (!values) {
        fail_folder(folder, kCli_File, read_error);
        continue;
      }
      bool any = false;
      for (size_t i : of_folder[folder]) {
        if (rows[i].Failed()) continue;
        ParGen_Values changed = *values;
        const Controllo_Result rules = Apply_Row(changed, rows[i]);
        if (!rules.Ok()) {
          rows[i].Status = kCli_Failed;
          rows[i].Error = Controllo_Message(rules, run.Texts);
          continue;
        }
        *values = changed;
        any = true;
      }
      if (any) entry_of[folder] = Add_ParGen_File(batch, Join_Path(folder, kParGen_File_Name), *values);
    }
    const bool ready = batch.Flush();
    const bool refused_now = std::any_of(rows.begin(), rows.end(), [](const Import_Row& r) { return r.Failed(); });
    if (all_or_nothing && (!ready || refused_now)) {
      batch.Discard(run.T(kText_Row_Not_Written));
      stopped = true;
    } else {
      batch.Replace();
    }
    for (const auto& [folder, entry] : entry_of) {
      const Write_Result& written = batch.Result(entry);
      for (size_t i : of_folder[folder]) {
        if (rows[i].Failed()) continue;
        if (written || written.Replaced) rows[i].Written = true;
        if (!written && !stopped) {
          rows[i].Status = kCli_File;
          rows[i].Error = Write_Error_Line(run, written);
        }
      }
    }
    // A folder created for rows that were then not written is taken away
    // again (only while it is as it was made: empty but for its bin folder).
    for (const std::string& folder : created) {
      const std::vector<size_t>& mine = of_folder[folder];
      if (mine.empty() || std::any_of(mine.begin(), mine.end(), [&](size_t i) { return rows[i].Written; })) continue;
      ::rmdir(Join_Path(folder, "bin").c_str());
      if (::rmdir(folder.c_str()) == 0) rows[mine.front()].Created = false;
    }
  }

  // 3. What became of each row, in the table's order.
  int status = kCli_Ok;
  int saved = 0, created = 0;
  for (const Import_Row& row : rows) {
    status = Cli_Worst(status, row.Status);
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
      list.push_back(j);
    }
    run.Out << Json_Line({{"table", table}, {"rows", list}, {"saved", saved}, {"created", created},
                          {"exit_status", status}})
            << "\n";
    return status;
  }
  for (const Import_Row& row : rows) {
    if (!row.Failed()) continue;
    run.Err << table_name << ":" << row.Line << ": " << (row.Folder.empty() ? "" : Shown_Name(row.Folder) + ": ")
            << row.Error << "\n";
  }
  if (nothing) run.Err << table_name << ": " << run.Texts[kT_Nothing_Written] << "\n";
  run.Out << table_name << ": " << run.Texts[kText_Rows_Saved] << saved << ", "
          << run.Texts[kText_Configurations_Created] << created << "\n";
  return status;
}

int Cmd_Export(Cli_Run& run, const std::vector<std::string>& args) {
  // The table import takes: the window's texts as typed, an address as its
  // four texts joined by dots, an unused gateway as "none" (its numbers
  // reach no image). A saved value that breaks a rule is exported as saved.
  std::vector<std::string> columns = {kFolder_Column};
  columns.insert(columns.end(), kCli_Table_Fields.begin(), kCli_Table_Fields.end());
  int status = kCli_Ok;
  std::string table = Csv_Line(columns);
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
    table += Csv_Line(cells);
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
