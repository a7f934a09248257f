#include "update/Update_Run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/Added_Texts.h"
#include "base/Read_File.h"
#include "base/Sha256.h"
#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "image/Device_Image.h"
#include "update/Pe_Header.h"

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
// Beside the prefix: held (flock) by the run that prepares it.
constexpr const char* kPrefix_Lock_Suffix = ".lock";
// The handover folders of runs in drive_c/tessora begin with this.
constexpr const char* kRun_Folder_Prefix = "run-";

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
// back: the updater must get exactly the bytes of the configuration. `bytes`
// holds what was written, for the history.
std::string Copy_Checked(const std::string& source, const std::string& target, std::string& bytes) {
  bytes.clear();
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
    case Update_Failure::Wine_32_Bit_Missing: return "wine32-missing";
  }
  return "";
}

std::string How_Ended(const Launch_End& end) {
  return end.How == Launch_End::Kind::Exited ? "exit status " + std::to_string(end.Status)
                                             : "signal " + std::to_string(end.Status);
}

// Removes the handover folders of runs that have ended without removing
// their own (a program that was killed): a living run holds the lock on its
// folder, so only folders whose lock can be had are taken away.
void Remove_Stale_Run_Folders(const std::string& handover) {
  DIR* dir = ::opendir(handover.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kRun_Folder_Prefix, 0) == 0) names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = Join_Path(handover, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    ::close(fd);
  }
}

// A name no other run has: the process, a count and a random number.
std::string New_Run_Name() {
  static std::atomic<unsigned> count{0};
  static std::mt19937 random{std::random_device{}()};
  static std::mutex random_lock;
  unsigned salt;
  {
    std::lock_guard<std::mutex> hold(random_lock);
    salt = static_cast<unsigned>(random());
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s%ld-%u-%08x", kRun_Folder_Prefix, static_cast<long>(::getpid()), ++count, salt);
  return text;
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
      text = texts[result.Why == Update_Failure::Wine_Prepare_Failed ? kText_Wine_Prepare_Timed_Out
                                                                     : kText_Update_Timed_Out];
      show_log = true;
      break;
    case Update_Result::Kind::Stopped:
      text = texts[result.Why == Update_Failure::Wine_Prepare_Failed ? kText_Wine_Prepare_Stopped
                                                                     : kText_Update_Stopped];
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
        case Update_Failure::Wine_32_Bit_Missing:
          text = texts[kText_Wine_32_Bit_Missing] + "\n" + kWine32_Install_Commands;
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
// collected by the launcher and lands in a mailbox nobody reads. The locks
// go with the runner: its handover folder is then stale for the next run.
Update_Runner::~Update_Runner() {
  Release_Prepare_Lock();
  if (handover_fd_ >= 0) ::close(handover_fd_);
}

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
  waiting_for_wine_ = false;
  run_start_ = Clock::now();
  record_.Start = Utc_Now_Iso8601();
  record_.Address = request.Address;
  record_.Choices = request.Choices;
  record_.Device = request.Device;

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
  command_ = Build_Updater_Command(parts, request.Choices, request.Master_Path, request.Project_Path);
  start_ = Plan_Updater_Start(Updater_File(request.Exe_Path), command_, request.Path_List, request.Wine_Prefix);
  record_.Updater = start_.Through_Wine ? "wine" : "native";
  if (start_.Wine_Missing) {
    Not_Started(Update_Failure::Wine_Missing, "");
    return true;
  }
  // A 32-bit updater under a Wine without its 32-bit part would fail only
  // inside Wine ("ShellExecuteEx failed"), after the prefix was made.
  if (start_.Through_Wine && Pe_Machine_Of_File(Updater_File(request.Exe_Path)) == Pe_Machine::I386 &&
      !wine_abilities_->Runs_32_Bit(start_.Request.NomeSW)) {
    Not_Started(Update_Failure::Wine_32_Bit_Missing, "");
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

void Update_Runner::Release_Prepare_Lock() {
  if (prepare_lock_fd_ < 0) return;
  ::close(prepare_lock_fd_);  // the flock goes with it
  prepare_lock_fd_ = -1;
}

// Called at the start and, while another run prepares the prefix, from every
// Pump until its lock is free.
void Update_Runner::Prepare_Wine() {
  const std::string prefix = request_.Wine_Prefix;
  const std::string making = prefix + kPrefix_Making_Suffix;
  const std::string parent = prefix.substr(0, prefix.find_last_of('/'));
  if (!waiting_for_wine_) {
    if (std::string error = Make_Folders(parent); !error.empty()) {
      Not_Started(Update_Failure::Wine_Prepare_Failed, error);
      return;
    }
    const std::string lock = prefix + kPrefix_Lock_Suffix;
    prepare_lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (prepare_lock_fd_ < 0) {
      Not_Started(Update_Failure::Wine_Prepare_Failed, "Cannot open \"" + lock + "\": " + System_Message(errno));
      return;
    }
    prepare_start_ = Clock::now();
    preparing_started_ = true;
  }
  // Never blocks: the window's thread runs this.
  if (::flock(prepare_lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      waiting_for_wine_ = false;
      Release_Prepare_Lock();
      Not_Started(Update_Failure::Wine_Prepare_Failed, "Cannot lock \"" + prefix + kPrefix_Lock_Suffix +
                                                           "\": " + System_Message(error));
      return;
    }
    if (!waiting_for_wine_) {
      waiting_for_wine_ = true;
      Set_Phase(Update_Phase::Preparing_Wine);
      if (On_Waiting) On_Waiting();
    }
    return;
  }
  waiting_for_wine_ = false;
  // The run that held the lock may have made the prefix meanwhile.
  struct stat marked {};
  if (::stat(Join_Path(prefix, kPrefix_Mark).c_str(), &marked) == 0) {
    Release_Prepare_Lock();
    Hand_Over_And_Start();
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
  Set_Phase(Update_Phase::Preparing_Wine);
  Launch(boot);
}

void Update_Runner::Wine_Prepared(const Launch_End& end) {
  const std::string log = Join_Path(request_.Project_Path, kUpdate_Log_File_Name);
  if (stop_why_ != Update_Result::Kind::Not_Started) {
    Update_Result result;
    result.How = stop_why_;
    result.Status = end.Status;
    result.Why = Update_Failure::Wine_Prepare_Failed;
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
  Release_Prepare_Lock();
  Hand_Over_And_Start();
}

// Makes this run's handover folder drive_c/tessora/<run> and locks it for
// the whole run. Empty on success, else the reason.
std::string Update_Runner::Open_Handover_Folder() {
  const std::string handover = Wine_Handover_Folder(request_.Wine_Prefix);
  if (std::string error = Make_Folders(handover); !error.empty()) return error;
  Remove_Stale_Run_Folders(handover);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string run = New_Run_Name();
    const std::string folder = Wine_Handover_Folder(request_.Wine_Prefix, run);
    if (::mkdir(folder.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return "Cannot create \"" + folder + "\": " + System_Message(errno);
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "Cannot open \"" + folder + "\": " + System_Message(errno);
    // Another run's clean-up may have taken the new folder for stale between
    // mkdir and flock: then it is gone (no links left) and a new one is made.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    handover_run_ = run;
    handover_folder_ = folder;
    handover_fd_ = fd;
    return {};
  }
  return "Cannot create a folder of its own in \"" + handover + "\"";
}

void Update_Runner::Close_Handover_Folder() {
  if (handover_fd_ < 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(handover_folder_, ignored);
  ::close(handover_fd_);
  handover_fd_ = -1;
  handover_run_.clear();
  handover_folder_.clear();
}

void Update_Runner::Hand_Over_And_Start() {
  if (start_.Through_Wine) {
    if (std::string error = Open_Handover_Folder(); !error.empty()) {
      Not_Started(Update_Failure::Handover_Failed, error);
      return;
    }
    start_ = Plan_Updater_Start(Updater_File(request_.Exe_Path), command_, request_.Path_List, request_.Wine_Prefix,
                                handover_run_);
    // The history tells what the updater got: the bytes copied, hashed from
    // the buffer that was written (the configuration's file may have been
    // built again while Wine was prepared).
    record_.Image_Checksum.reset();
    record_.Image_Sha256.clear();
    record_.Firmware_File.clear();
    record_.Firmware_Sha256.clear();
    const std::string firmware = Join_Path(request_.Master_Path, kFirmware_File_Name);
    const std::string image = Image_File_Path(request_.Project_Path);
    for (const std::string& source : {firmware, image}) {
      struct stat st {};
      if (::stat(source.c_str(), &st) != 0) continue;
      const bool is_image = source == image;
      const std::string target = Join_Path(handover_folder_, is_image ? "bank.bin" : kFirmware_File_Name);
      std::string bytes;
      if (std::string error = Copy_Checked(source, target, bytes); !error.empty()) {
        Not_Started(Update_Failure::Handover_Failed, error);
        return;
      }
      if (is_image) {
        if (bytes.size() == kImage_Size) {
          Device_Image img{};
          std::memcpy(img.data(), bytes.data(), kImage_Size);
          record_.Image_Checksum = Stored_Image_Checksum(img);
        }
        record_.Image_Sha256 = Sha256_Hex(bytes);
      } else {
        record_.Firmware_File = kFirmware_File_Name;
        record_.Firmware_Sha256 = Sha256_Hex(bytes);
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
  if (waiting_for_wine_ && Alive()) {
    if (stop_why_ != Update_Result::Kind::Not_Started) {
      waiting_for_wine_ = false;
      Update_Result result;
      result.How = stop_why_;
      result.Why = Update_Failure::Wine_Prepare_Failed;
      result.Detail = "while waiting for another run's preparation of Wine";
      Finish(result);
    } else {
      Prepare_Wine();
    }
  }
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
  const bool preparing = phase_ == Update_Phase::Preparing_Wine;
  stop_why_ = why;
  Set_Phase(Update_Phase::Stopping);
  if (program_) program_->Stop(grace_ms);
  if (preparing && program_) Stop_Wine_Server();
}

// A wineboot that hangs may hang on its server, which left wineboot's process
// group: `wineserver -k` ends it and every Windows process of the half-made
// prefix. Nobody waits for it.
void Update_Runner::Stop_Wine_Server() {
  const std::string server = Find_On_Path("wineserver", request_.Path_List);
  if (server.empty()) return;
  Launch_Request kill;
  kill.NomeSW = server;
  kill.Parameter = {"-k"};
  kill.Environment = Wine_Environment(request_.Wine_Prefix + kPrefix_Making_Suffix);
  kill.Output_File = Join_Path(request_.Project_Path, kUpdate_Log_File_Name);
  Launch_Outcome outcome;
  launcher_.Start_Program(kill, [](const Launch_End&) {}, outcome);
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
  waiting_for_wine_ = false;
  Release_Prepare_Lock();
  Close_Handover_Folder();
  if (request_.Check_After_Write && result.Succeeded() && record_.Choices.Configuration_Write) {
    result.Record_Held = true;
  } else {
    const Write_Result appended = Append_History(request_.Project_Path, record_);
    if (!appended) result.History_Error = appended.Error;
  }
  program_.reset();
  updater_started_ = false;
  Set_Phase(Update_Phase::Idle);
  if (On_End) On_End(result);
}

}  // namespace tessora
