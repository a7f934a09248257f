#include "update/Update_Run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/Added_Texts.h"
#include "base/Read_File.h"
#include "base/Sha256.h"
#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "image/Device_Image.h"

namespace tessora {

namespace {

// Largest firmware file handed over to Wine.
constexpr size_t kMax_Handover_Size = 256u << 20;

// The mark Tessora leaves in a Wine prefix once it is complete. Wine itself
// leaves no such mark: a prefix whose making was stopped half-way looks
// complete to Wine and never works (no 32-bit part), so a prefix without the
// mark is removed and made again. It is made under another name and renamed
// when complete.
constexpr const char* kPrefix_Mark = ".tessora-prepared";
constexpr const char* kPrefix_Making_Suffix = ".new";

std::string System_Message(int error) { return std::system_category().message(error); }

// A regular file with at least one byte.
bool Usable_Input(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Creates `path` and every missing folder above it. Empty on success, else the reason.
std::string Make_Folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return "Cannot create \"" + part + "\": " + System_Message(errno);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "\"" + path + "\" is not a folder";
  return {};
}

// Appends one line to the updater's log (never through a link); a log that
// cannot be written costs the run nothing.
void Append_Log_Line(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return;
  // Only a regular file: a FIFO or a device named like the log gets nothing
  // (the start of the updater then says why).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  }
  ::close(fd);
}

// Copies `source` to `target` (replacing it atomically) and reads the copy
// back: the updater must get exactly the bytes of the configuration.
std::string Copy_Checked(const std::string& source, const std::string& target) {
  std::string bytes;
  try {
    if (Read_Regular_File(source, bytes, kMax_Handover_Size) == File_Read::Missing)
      return "Cannot read \"" + source + "\": " + System_Message(ENOENT);
  } catch (const File_Read_Error& e) {
    return e.what();
  }
  const Write_Result written = Atomic_Write_File(target, bytes);
  if (!written) return written.Error;
  std::string copy;
  try {
    Read_Regular_File(target, copy, kMax_Handover_Size);
  } catch (const File_Read_Error& e) {
    return e.what();
  }
  if (copy != bytes) return "The copy \"" + target + "\" differs from \"" + source + "\"";
  return {};
}

const char* End_Word(Update_Result::Kind how) {
  switch (how) {
    case Update_Result::Kind::Exited: return "exited";
    case Update_Result::Kind::Signalled: return "signal";
    case Update_Result::Kind::Timed_Out: return "time-out";
    case Update_Result::Kind::Stopped: return "stopped";
    case Update_Result::Kind::Not_Started: return "not-started";
  }
  return "";
}

const char* Failure_Word(Update_Failure why) {
  switch (why) {
    case Update_Failure::None: return "";
    case Update_Failure::Firmware_Missing: return "firmware-missing";
    case Update_Failure::Image_Missing: return "image-missing";
    case Update_Failure::Wine_Missing: return "wine-missing";
    case Update_Failure::Wine_Prepare_Failed: return "wine-prepare-failed";
    case Update_Failure::Handover_Failed: return "handover-failed";
    case Update_Failure::Start_Failed: return "start-failed";
  }
  return "";
}

std::string How_Ended(const Launch_End& end) {
  return end.How == Launch_End::Kind::Exited ? "exit status " + std::to_string(end.Status)
                                             : "signal " + std::to_string(end.Status);
}

std::string Signal_Text(int signal) {
  const char* name = ::strsignal(signal);
  return std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
}

}  // namespace

std::string Update_Result_Text(const Update_Result& result, const Text_Table& texts) {
  std::string text;
  bool show_log = false;
  switch (result.How) {
    case Update_Result::Kind::Exited:
      if (result.Status == 0) {
        text = texts[kText_Update_Succeeded];
      } else {
        text = texts[kText_Update_Failed_Status] + std::to_string(result.Status);
        show_log = true;
      }
      break;
    case Update_Result::Kind::Signalled:
      text = texts[kText_Update_Failed_Signal] + Signal_Text(result.Status);
      show_log = true;
      break;
    case Update_Result::Kind::Timed_Out:
      text = texts[kText_Update_Timed_Out];
      show_log = true;
      break;
    case Update_Result::Kind::Stopped:
      text = texts[kText_Update_Stopped];
      show_log = true;
      break;
    case Update_Result::Kind::Not_Started:
      switch (result.Why) {
        case Update_Failure::Firmware_Missing:
          text = texts[kText_Firmware_Missing] + "\n" + result.Detail;
          break;
        case Update_Failure::Image_Missing:
          text = texts[kText_Image_Missing] + "\n" + result.Detail;
          break;
        case Update_Failure::Wine_Missing:
          text = texts[kText_Wine_Missing] + "\n" + kWine_Install_Commands;
          break;
        case Update_Failure::Wine_Prepare_Failed:
          text = texts[kText_Wine_Prepare_Failed] + "\n" + result.Detail;
          show_log = !result.Log_File.empty();
          break;
        case Update_Failure::Handover_Failed:
          text = texts[kText_Handover_Failed] + "\n" + result.Detail;
          break;
        case Update_Failure::Start_Failed:
        case Update_Failure::None: {
          Launch_Outcome outcome;
          outcome.Error = result.Detail;
          outcome.Error_Code = result.Error_Code;
          text = Start_Error_Text(texts, result.Program, outcome);
          break;
        }
      }
      break;
  }
  if (show_log && !result.Log_File.empty()) text += "\n" + texts[kText_Updater_Log] + "\n" + result.Log_File;
  if (!result.History_Error.empty()) text += "\n" + texts[kText_History_Not_Written] + "\n" + result.History_Error;
  return text;
}

Update_Runner::Update_Runner(Program_Launcher& launcher) : launcher_(launcher) {}

// A program still running when the runner goes keeps running; its end is
// collected by the launcher and lands in a mailbox nobody reads.
Update_Runner::~Update_Runner() = default;

void Update_Runner::Set_Phase(Update_Phase phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  if (On_Phase) On_Phase(phase);
}

int64_t Update_Runner::Running_Ms() const {
  if (!updater_started_) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - updater_start_).count();
}

int64_t Update_Runner::Preparing_Ms() const {
  if (!preparing_started_) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - prepare_start_).count();
}

bool Update_Runner::Start(const Update_Request& request) {
  if (Alive()) return false;
  request_ = request;
  record_ = Update_Record{};
  start_ = Updater_Start{};
  stop_why_ = Update_Result::Kind::Not_Started;
  updater_started_ = false;
  preparing_started_ = false;
  prepare_step_ = 0;
  run_start_ = Clock::now();
  record_.Start = Utc_Now_Iso8601();
  record_.Address = request.Address;
  record_.Choices = request.Choices;

  // What is handed over, as it is at the start.
  const std::string firmware = Join_Path(request.Master_Path, kFirmware_File_Name);
  const std::string image = Image_File_Path(request.Project_Path);
  {
    std::string bytes;
    try {
      if (Read_Regular_File(image, bytes) == File_Read::Read && bytes.size() == kImage_Size) {
        Device_Image img{};
        std::memcpy(img.data(), bytes.data(), kImage_Size);
        record_.Image_Checksum = Stored_Image_Checksum(img);
        record_.Image_Sha256 = Sha256_Hex(bytes);
      }
    } catch (const File_Read_Error&) {
      // Recorded as no image; the check below tells the user when it matters.
    }
    std::string error;
    if (const auto hash = Sha256_Of_File(firmware, error)) {
      record_.Firmware_File = kFirmware_File_Name;
      record_.Firmware_Sha256 = *hash;
    }
  }

  // Nothing starts with a file the updater was asked to write but cannot have.
  if (request.Choices.Firmware_Write && !Usable_Input(firmware)) {
    Not_Started(Update_Failure::Firmware_Missing, firmware);
    return true;
  }
  if (request.Choices.Configuration_Write && !Usable_Input(image)) {
    Not_Started(Update_Failure::Image_Missing, image);
    return true;
  }

  std::array<std::string, 4> parts;
  {
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t dot = i < 3 ? request.Address.find('.', from) : std::string::npos;
      parts[i] = request.Address.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
      from = dot == std::string::npos ? request.Address.size() : dot + 1;
    }
  }
  const Updater_Command command =
      Build_Updater_Command(parts, request.Choices, request.Master_Path, request.Project_Path);
  start_ = Plan_Updater_Start(Updater_File(request.Exe_Path), command, request.Path_List, request.Wine_Prefix);
  record_.Updater = start_.Through_Wine ? "wine" : "native";
  if (start_.Wine_Missing) {
    Not_Started(Update_Failure::Wine_Missing, "");
    return true;
  }
  if (start_.Through_Wine) {
    if (request.Wine_Prefix.empty()) {
      Not_Started(Update_Failure::Wine_Prepare_Failed, "Neither XDG_DATA_HOME nor HOME names a folder for Wine");
      return true;
    }
    struct stat st {};
    if (::stat(Join_Path(request.Wine_Prefix, kPrefix_Mark).c_str(), &st) != 0) {
      Prepare_Wine();
      return true;
    }
  }
  Hand_Over_And_Start();
  return true;
}

bool Update_Runner::Launch(const Launch_Request& request) {
  const int number = ++launch_number_;
  std::shared_ptr<Mailbox> mailbox = mailbox_;
  Launch_Outcome outcome;
  program_ = launcher_.Start_Program(
      request,
      [mailbox, number](const Launch_End& end) {
        {
          std::lock_guard<std::mutex> hold(mailbox->Lock);
          mailbox->Ends.emplace_back(number, end);
        }
        mailbox->Wake.notify_all();
      },
      outcome);
  if (!outcome.Started) {
    program_.reset();
    const bool wine_step = phase_ == Update_Phase::Preparing_Wine;
    Not_Started(wine_step ? Update_Failure::Wine_Prepare_Failed : Update_Failure::Start_Failed, outcome.Error,
                outcome.Error_Code, request.NomeSW);
    return false;
  }
  return true;
}

void Update_Runner::Prepare_Wine() {
  const std::string prefix = request_.Wine_Prefix;
  const std::string making = prefix + kPrefix_Making_Suffix;
  const std::string parent = prefix.substr(0, prefix.find_last_of('/'));
  if (std::string error = Make_Folders(parent); !error.empty()) {
    Not_Started(Update_Failure::Wine_Prepare_Failed, error);
    return;
  }
  // Both are Tessora's own folders: a half-made prefix (without the mark) and
  // an earlier making that was stopped. remove_all takes links (the prefix's
  // drive letters) away without following them.
  std::error_code error;
  std::filesystem::remove_all(making, error);
  if (!error) std::filesystem::remove_all(prefix, error);
  if (error) {
    Not_Started(Update_Failure::Wine_Prepare_Failed, "Cannot remove an unfinished Wine folder: " + error.message());
    return;
  }
  const std::string log = Join_Path(request_.Project_Path, kUpdate_Log_File_Name);
  Append_Log_Line(log, "--- " + record_.Start + " wineboot --init (" + making + ")");
  Launch_Request boot;
  boot.NomeSW = start_.Request.NomeSW;  // the wine found on the PATH
  boot.Parameter = {"wineboot", "--init"};
  boot.Environment = Wine_Environment(making);
  // Without a display Wine makes the prefix without a window of its own; the
  // dialog says what happens.
  boot.Unset_Environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  boot.Output_File = log;
  prepare_step_ = 1;
  prepare_start_ = Clock::now();
  preparing_started_ = true;
  Set_Phase(Update_Phase::Preparing_Wine);
  Launch(boot);
}

void Update_Runner::Wine_Prepared(const Launch_End& end) {
  const std::string log = Join_Path(request_.Project_Path, kUpdate_Log_File_Name);
  if (stop_why_ != Update_Result::Kind::Not_Started) {
    Update_Result result;
    result.How = stop_why_;
    result.Status = end.Status;
    result.Detail = "while Wine prepared its folder: " + How_Ended(end);
    result.Log_File = log;
    Finish(result);
    return;
  }
  if (prepare_step_ == 1) {
    if (end.How != Launch_End::Kind::Exited || end.Status != 0) {
      Update_Result result;
      result.How = Update_Result::Kind::Not_Started;
      result.Why = Update_Failure::Wine_Prepare_Failed;
      result.Detail = "wineboot --init ended with " + How_Ended(end);
      result.Log_File = log;
      Finish(result);
      return;
    }
    // wineboot returns before Wine's registry is on the disk; the server
    // writes it when it ends. Waited for before the folder is renamed.
    const std::string server = Find_On_Path("wineserver", request_.Path_List);
    if (!server.empty()) {
      Launch_Request wait;
      wait.NomeSW = server;
      wait.Parameter = {"-w"};
      wait.Environment = Wine_Environment(request_.Wine_Prefix + kPrefix_Making_Suffix);
      wait.Output_File = log;
      prepare_step_ = 2;
      Launch(wait);
      return;
    }
  }
  Prefix_Made();
}

void Update_Runner::Prefix_Made() {
  const std::string prefix = request_.Wine_Prefix;
  const std::string making = prefix + kPrefix_Making_Suffix;
  struct stat st {};
  if (::stat(making.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Not_Started(Update_Failure::Wine_Prepare_Failed, "wineboot made no folder \"" + making + "\"");
    return;
  }
  if (::rename(making.c_str(), prefix.c_str()) != 0) {
    Not_Started(Update_Failure::Wine_Prepare_Failed,
                "Cannot rename \"" + making + "\" to \"" + prefix + "\": " + System_Message(errno));
    return;
  }
  const Write_Result marked = Atomic_Write_File(Join_Path(prefix, kPrefix_Mark), "");
  if (!marked) {
    Not_Started(Update_Failure::Wine_Prepare_Failed, marked.Error);
    return;
  }
  prepare_step_ = 0;
  Hand_Over_And_Start();
}

void Update_Runner::Hand_Over_And_Start() {
  if (start_.Through_Wine) {
    const std::string folder = Wine_Handover_Folder(request_.Wine_Prefix);
    if (std::string error = Make_Folders(folder); !error.empty()) {
      Not_Started(Update_Failure::Handover_Failed, error);
      return;
    }
    const std::pair<std::string, const char*> files[] = {
        {Join_Path(request_.Master_Path, kFirmware_File_Name), kFirmware_File_Name},
        {Image_File_Path(request_.Project_Path), "bank.bin"},
    };
    for (const auto& [source, name] : files) {
      const std::string target = Join_Path(folder, name);
      // A copy left by an earlier run (of another configuration, perhaps)
      // must never stand in for a file this run does not have.
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        Not_Started(Update_Failure::Handover_Failed, "Cannot remove \"" + target + "\": " + System_Message(errno));
        return;
      }
      struct stat st {};
      if (::stat(source.c_str(), &st) != 0) continue;
      if (std::string error = Copy_Checked(source, target); !error.empty()) {
        Not_Started(Update_Failure::Handover_Failed, error);
        return;
      }
    }
  }
  Launch_Request request = start_.Request;
  request.Output_File = Join_Path(request_.Project_Path, kUpdate_Log_File_Name);
  std::string line = "--- " + record_.Start + " " + request.NomeSW;
  for (const std::string& a : request.Parameter) line += " \"" + a + "\"";
  Append_Log_Line(request.Output_File, line);
  updater_started_ = true;
  updater_start_ = Clock::now();
  Set_Phase(Update_Phase::Running);
  if (!Launch(request)) updater_started_ = false;
}

void Update_Runner::Pump() {
  std::deque<std::pair<int, Launch_End>> ends;
  {
    std::lock_guard<std::mutex> hold(mailbox_->Lock);
    ends.swap(mailbox_->Ends);
  }
  for (const auto& [number, end] : ends) {
    if (number != launch_number_ || !Alive()) continue;
    program_.reset();
    if (updater_started_)
      Updater_Ended(end);
    else
      Wine_Prepared(end);
  }
}

void Update_Runner::Wait_And_Pump(int ms) {
  {
    std::unique_lock<std::mutex> hold(mailbox_->Lock);
    mailbox_->Wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !mailbox_->Ends.empty(); });
  }
  Pump();
}

void Update_Runner::Stop(Update_Result::Kind why, uint32_t grace_ms) {
  if (!Alive() || phase_ == Update_Phase::Stopping) return;
  stop_why_ = why;
  Set_Phase(Update_Phase::Stopping);
  if (program_) program_->Stop(grace_ms);
}

void Update_Runner::Updater_Ended(const Launch_End& end) {
  Update_Result result;
  result.How = end.How == Launch_End::Kind::Exited ? Update_Result::Kind::Exited : Update_Result::Kind::Signalled;
  result.Status = end.Status;
  if (stop_why_ != Update_Result::Kind::Not_Started) {
    result.How = stop_why_;
    result.Detail = How_Ended(end);
  }
  result.Log_File = Join_Path(request_.Project_Path, kUpdate_Log_File_Name);
  Finish(result);
}

void Update_Runner::Not_Started(Update_Failure why, const std::string& detail, int error_code,
                                const std::string& program) {
  Update_Result result;
  result.Program = program;
  result.How = Update_Result::Kind::Not_Started;
  result.Why = why;
  result.Detail = detail;
  result.Error_Code = error_code;
  Finish(result);
}

void Update_Runner::Finish(Update_Result result) {
  result.Through_Wine = start_.Through_Wine;
  record_.End = End_Word(result.How);
  record_.Reason = Failure_Word(result.Why);
  record_.Detail = result.Detail;
  record_.Status.reset();
  if (result.How == Update_Result::Kind::Exited || result.How == Update_Result::Kind::Signalled)
    record_.Status = result.Status;
  record_.Duration_Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run_start_).count();
  result.Record = record_;
  const Write_Result appended = Append_History(request_.Project_Path, record_);
  if (!appended) result.History_Error = appended.Error;
  program_.reset();
  updater_started_ = false;
  Set_Phase(Update_Phase::Idle);
  if (On_End) On_End(result);
}

}  // namespace tessora
