#pragma once
// One run of the converter family's updater, from the press of Execute (or
// tessora-cli update) to its end: the inputs are checked, Wine's prefix is
// made when the updater is a Windows program and it is the first time, the
// files are handed over, the updater is started without waiting for it, and
// its end is reported, told in words and recorded in the update history.
//
// Update_Runner lives on one thread (the window's, or the command line's
// main thread); the launcher reports ends on a thread of its own, and Pump()
// brings them over. Nothing here blocks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Program_Launcher.h"
#include "update/Update_History.h"
#include "update/Updater_Command.h"

namespace tessora {

class Text_Table;

struct Update_Request {
  std::string Exe_Path;      // the program's folder: the updater lies there
  std::string Master_Path;   // MASTER: the firmware file
  std::string Project_Path;  // the configuration: bin/bank.bin, the history, the log
  std::string Address;       // the converter's address, canonical
  Updater_Choices Choices;
  std::string Path_List;     // PATH, where wine is looked for
  std::string Wine_Prefix;   // Wine_Prefix_Folder(); "" when it cannot be had
  // The device that answered ListIdentity at Address before the run; nullopt
  // when none did. Recorded in the history.
  std::optional<Device_Record> Device;
  // The caller checks the converter at its new addresses after a run that
  // wrote the configuration and ended with status 0: the record of such a run
  // is not appended here but handed back (Update_Result::Record_Held), for
  // the caller to append with the check's result.
  bool Check_After_Write = false;
};

// Why a run did not start the updater.
enum class Update_Failure {
  None,
  Firmware_Missing,     // FW asked, the firmware file is missing or empty (Detail: the file)
  Image_Missing,        // PW asked, bin/bank.bin is missing or empty (Detail: the file)
  Wine_Missing,         // a Windows updater and no wine on the PATH
  Wine_Prepare_Failed,  // Wine could not make its prefix (Detail: why)
  Handover_Failed,      // the files could not be copied into the prefix (Detail: why)
  Start_Failed,         // the updater (or wine) could not be started (Detail: the launcher's message)
  Wine_32_Bit_Missing,  // a 32-bit Windows updater and a Wine that runs only 64-bit programs
};

struct Update_Result {
  enum class Kind { Not_Started, Exited, Signalled, Timed_Out, Stopped };
  Kind How = Kind::Not_Started;
  int Status = 0;  // Exited: exit status; Signalled: signal number
  Update_Failure Why = Update_Failure::None;
  std::string Detail;
  int Error_Code = 0;     // Start_Failed: the system's error number
  std::string Program;    // Start_Failed: the program that could not be started
  bool Through_Wine = false;
  std::string Log_File;   // where the updater's output went ("" when it never started)
  // Wine_Prepare_Failed with Timed_Out or Stopped: Wine's preparation was
  // stopped (or the wait for another run's preparation).
  Update_Record Record;   // what went into the history
  std::string History_Error;  // not empty when the history could not be appended
  // The record was not appended: the caller checks the converter and appends
  // it (Check_After_Write).
  bool Record_Held = false;
  bool Succeeded() const { return How == Kind::Exited && Status == 0; }
};

// The result in words, in the table's language, for a message box or a terminal.
std::string Update_Result_Text(const Update_Result& result, const Text_Table& texts);

enum class Update_Phase { Idle, Preparing_Wine, Running, Stopping };

class Update_Runner {
 public:
  explicit Update_Runner(Program_Launcher& launcher);
  ~Update_Runner();
  Update_Runner(const Update_Runner&) = delete;
  Update_Runner& operator=(const Update_Runner&) = delete;

  // Called once per run when it has ended, not started included (then from
  // within Start), always on the runner's thread.
  std::function<void(const Update_Result&)> On_End;
  // Called when the phase changes (Preparing_Wine, Running, Stopping, Idle).
  std::function<void(Update_Phase)> On_Phase;
  // Called (in Preparing_Wine) when another run, of this program or another,
  // is preparing Wine's prefix: this run waits for it, then uses its prefix.
  std::function<void()> On_Waiting;

  // How the runner learns whether Wine runs 32-bit programs (the system's
  // check unless replaced; it must outlive the runner).
  void Set_Wine_Abilities(const Wine_Abilities& abilities) { wine_abilities_ = &abilities; }

  // Starts a run. False, and nothing happens, while one is alive.
  bool Start(const Update_Request& request);
  // Handles what the launcher reported since the last call. Call it often.
  void Pump();
  // Waits up to `ms` for the launcher to report something (for a caller that
  // has no event loop of its own), then pumps.
  void Wait_And_Pump(int ms);
  // Stops the updater (or Wine's preparation): SIGTERM to its process group,
  // SIGKILL after grace_ms; a stopped preparation also ends the prefix's
  // wineserver. `why` is Timed_Out or Stopped; the run still ends through
  // On_End when the program has ended (a run waiting for another run's
  // preparation ends at the next Pump).
  void Stop(Update_Result::Kind why, uint32_t grace_ms = 5000);

  Update_Phase Phase() const { return phase_; }
  bool Alive() const { return phase_ != Update_Phase::Idle; }
  // In Preparing_Wine: waiting for another run's preparation of Wine.
  bool Waiting_For_Wine() const { return waiting_for_wine_; }
  // Milliseconds since the updater itself started (Wine's preparation does
  // not count); 0 before.
  int64_t Running_Ms() const;
  // Milliseconds since Wine's preparation of this run started (the wait for
  // another run's preparation included); 0 when the run prepares no Wine or
  // has not reached that step.
  int64_t Preparing_Ms() const;

  // Milliseconds the updater is given before the user is asked whether to wait longer.
  static constexpr uint32_t kLimit_Ms = 150000;
  // Milliseconds Wine's preparation is given before the user is asked whether
  // to wait longer (a first preparation can take minutes on a slow machine).
  static constexpr uint32_t kPrepare_Limit_Ms = 300000;

 private:
  struct Mailbox {
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::pair<int, Launch_End>> Ends;  // (launch number, end)
  };
  using Clock = std::chrono::steady_clock;

  void Set_Phase(Update_Phase phase);
  bool Launch(const Launch_Request& request);
  void Prepare_Wine();
  void Stop_Wine_Server();
  void Release_Prepare_Lock();
  std::string Open_Handover_Folder();
  void Close_Handover_Folder();
  void Prefix_Made();
  void Hand_Over_And_Start();
  void Wine_Prepared(const Launch_End& end);
  void Updater_Ended(const Launch_End& end);
  void Finish(Update_Result result);
  void Not_Started(Update_Failure why, const std::string& detail, int error_code = 0,
                   const std::string& program = {});

  Program_Launcher& launcher_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  std::shared_ptr<Running_Program> program_;
  int launch_number_ = 0;
  Update_Phase phase_ = Update_Phase::Idle;
  Update_Request request_;
  Updater_Command command_;
  Updater_Start start_;
  Update_Record record_;
  Clock::time_point run_start_{};
  Clock::time_point updater_start_{};
  Clock::time_point prepare_start_{};
  bool preparing_started_ = false;
  bool updater_started_ = false;
  // Preparing Wine: wineboot runs (1), then wineserver -w waits for its
  // registry to reach the disk (2).
  int prepare_step_ = 0;
  Update_Result::Kind stop_why_ = Update_Result::Kind::Not_Started;  // Not_Started: no stop asked
  const Wine_Abilities* wine_abilities_ = &System_Wine_Abilities();
  // The lock beside the prefix, held while this run prepares it (-1: not held).
  int prepare_lock_fd_ = -1;
  bool waiting_for_wine_ = false;
  // This run's handover folder in the prefix and the lock held on it for
  // the whole run (-1: none), so that no other run takes it for stale.
  std::string handover_run_;
  std::string handover_folder_;
  int handover_fd_ = -1;
};

}  // namespace tessora
