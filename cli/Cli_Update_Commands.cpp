/*
 * Runs a device update from the command line and prints the records of earlier ones. An update
 * passes through a ping, the building and saving of the image, the updater's run and, if the
 * runner held the record back, a check of the converter whose outcome goes into the record before
 * it is appended. The services are shared file-wide, so they have to be set before an update
 * starts. One stop flag is polled by the ping, the updater loop and the check, so a signal or
 * Request_Cli_Stop ends whichever of them is under way.
 */
#include "cli/Cli_Update_Commands.h"

#include "cli/Cli_Commands.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/Added_Texts.h"
#include "base/Install_Layout.h"
#include "base/Pinger.h"
#include "base/Product.h"
#include "base/Program_Launcher.h"
#include "base/Workspace_State.h"
#include "base/Xml_File.h"
#include "image/Checked_Image.h"
#include "update/Ping_Loop.h"
#include "update/Update_History.h"
#include "update/Update_Run.h"
#include "update/Updater_Command.h"

namespace tessora {

namespace {

Pinger* g_pinger = nullptr;
Program_Launcher* g_launcher = nullptr;
bool g_handle_signals = false;
Ping_Limits g_ping_limits;
Device_Finder* g_finder = nullptr;
Interface_Prober* g_prober = nullptr;
std::function<std::vector<Local_Interface>()> g_interfaces;
Check_Timing g_check_timing;
// sig_atomic_t, as a signal handler may do little more than set such a flag; the waiting loops act
// on it later.
volatile sig_atomic_t g_stop = 0;

void On_Stop_Signal(int) { g_stop = 1; }

using json = nlohmann::json;

bool Is_Folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder names need not be valid UTF-8, for which dump would throw by default; replace writes
// U+FFFD instead. The indent of -1 keeps the document on one line.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The end of a run as an exit status of the command line.
int Exit_Of(const Update_Result& r) {
  switch (r.How) {
    case Update_Result::Kind::Exited:
      return r.Status == 0 ? kCli_Ok : kCli_Update_Failed;
    case Update_Result::Kind::Signalled:
      return kCli_Update_Failed;
    case Update_Result::Kind::Timed_Out:
    case Update_Result::Kind::Stopped:
      return kCli_Update_Stopped;
    case Update_Result::Kind::Not_Started:
      return r.Why == Update_Failure::Firmware_Missing || r.Why == Update_Failure::Image_Missing ? kCli_File
                                                                                                  : kCli_Not_Started;
  }
  return kCli_Not_Started;
}

// Parses the history's own line, so the JSON output shows the fields just as that line has them;
// parse throws if the line is not JSON.
json Record_Json(const Update_Record& r) { return json::parse(History_Line(r)); }

// Waits for the converter at the addresses of the image just written, until
// all answer, limit_ms pass or Ctrl-C; says on standard error that it waits.
Check_Result Check_Converter(Cli_Run& run, const std::string& folder, int64_t limit_ms) {
  Check_Result check;
  std::string error;
  const std::optional<Check_Target> target = Check_Target_Of_Image(folder, error);
  // Without a target there is nothing to ask: the check ends as Failed, for which Cmd_Update sets
  // kCli_Not_Answering.
  if (!target) {
    check.How = Check_Result::Kind::Failed;
    check.Detail = error;
    return check;
  }
  const std::vector<Local_Interface> interfaces = g_interfaces ? g_interfaces() : Local_Interfaces();
  Converter_Check checking(Check_Services{g_finder, g_prober, g_pinger}, *target, interfaces, g_check_timing);
  bool done = false;
  checking.On_End = [&](const Check_Result& r) {
    check = r;
    done = true;
  };
  checking.Start();
  // -1 lets second 0 be told. The loop turns about every 50 ms, so told_s keeps second 10 from
  // being printed some 20 times.
  int64_t told_s = -1;
  while (!done) {
    const int64_t seconds = checking.Elapsed_Ms() / 1000;
    if (!run.Options.Json && seconds % 10 == 0 && seconds != told_s) {
      run.Err << run.Texts[kText_Check_Seconds] << seconds << "\n";
      told_s = seconds;
    }
    checking.Wait_And_Pump(50);
    // A check that has just ended by itself must not be ended again with another outcome. End does
    // not leave the loop; On_End does, by setting done. g_stop is still set if the stop came
    // during the updater's run, so the check then ends after its first pump.
    if (done) break;
    if (g_stop)
      checking.End(Check_Result::Kind::Stopped);
    else if (checking.Elapsed_Ms() >= limit_ms)
      checking.End(Check_Result::Kind::Not_Answering);
  }
  return check;
}

}  // namespace

void Set_Cli_Update_Services(Pinger* pinger, Program_Launcher* launcher, bool handle_signals,
                             Ping_Limits ping_limits) {
  g_ping_limits = ping_limits;
  g_pinger = pinger;
  g_launcher = launcher;
  g_handle_signals = handle_signals;
}

void Set_Cli_Verify_Services(Device_Finder* finder, Interface_Prober* prober,
                             std::function<std::vector<Local_Interface>()> interfaces, Check_Timing timing) {
  g_finder = finder;
  g_prober = prober;
  g_interfaces = std::move(interfaces);
  g_check_timing = timing;
}

void Request_Cli_Stop() { g_stop = 1; }

// Checks the options first, so that a wrong command line reaches neither the device nor the
// folder. args must hold the folder and the address, as both are read without a size check.
int Cmd_Update(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  const bool json_out = run.Options.Json;
  const std::optional<std::string> address = Canonical_IPv4(args[1]);
  if (!address) return run.Usage("\"" + args[1] + "\" is not an IPv4 address");
  const Updater_Choices& choices = run.Options.Update_Choices;
  if (!run.Options.Update_Chosen)
    return run.Usage("'update' needs at least one of --firmware, --read-firmware, --configuration, --read-configuration");
  // --timeout limits the updater and Wine's preparation alike; without it
  // each has its own limit.
  uint32_t limit_ms = Update_Runner::kLimit_Ms;
  uint32_t prepare_limit_ms = Update_Runner::kPrepare_Limit_Ms;
  if (run.Options.Timeout) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(run.Options.Timeout->c_str(), &end, 10);
    // strtoul stops at the first character it cannot use, so "1500ms" fails at the m; an overflow
    // gives ULONG_MAX, above the limit. The largest value accepted, 86400000 (24 hours), fits in
    // uint32_t, so the cast loses nothing.
    if (run.Options.Timeout->empty() || *end != '\0' || v == 0 || v > 86400000UL)
      return run.Usage("--timeout needs milliseconds from 1 to 86400000");
    limit_ms = static_cast<uint32_t>(v);
    prepare_limit_ms = limit_ms;
  }
  // --verify-timeout: how long the converter is given at its new addresses.
  int64_t verify_limit_ms = Converter_Check::kLimit_Ms;
  if (run.Options.Verify_Timeout) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(run.Options.Verify_Timeout->c_str(), &end, 10);
    if (run.Options.Verify_Timeout->empty() || *end != '\0' || v == 0 || v > 86400UL)
      return run.Usage("--verify-timeout needs seconds from 1 to 86400");
    verify_limit_ms = static_cast<int64_t>(v) * 1000;
  }
  if (!g_pinger || !g_launcher) {
    run.Err << "tessora-cli: no ping or program start available\n";
    return kCli_Not_Started;
  }
  if (!Is_Folder(folder)) {
    if (json_out)
      run.Out << Dump({{"folder", folder}, {"address", *address}, {"error", run.T(2433)}, {"exit_status", kCli_File}})
              << "\n";
    else
      run.Err << Shown_Name(folder) << ": " << run.T(2433) << "\n";
    return kCli_File;
  }

  // From here on Ctrl-C and SIGTERM stop the run (and are recorded) instead of ending the program.
  g_stop = 0;
  if (g_handle_signals) {
    struct sigaction sa {};
    sa.sa_handler = On_Stop_Signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }

  json out = {{"folder", folder}, {"address", *address}};
  // Each return from here on goes through finish: what was put into out until then is printed
  // once, with the exit status. In text mode it prints nothing.
  auto finish = [&](int status) {
    if (json_out) {
      out["exit_status"] = status;
      run.Out << Dump(out) << "\n";
    }
    return status;
  };

  // 1. The ping of the dialog: two answers, at most ten seconds, the last attempt decides.
  try {
    // The callback is the pause between polls: it sleeps 10 ms and returns false once a stop is
    // asked for, which cancels the ping.
    const Ping_Outcome ping = Run_Ping(*g_pinger, *address, g_ping_limits, [] {
      struct timespec t {0, 10 * 1000 * 1000};
      nanosleep(&t, nullptr);
      return g_stop == 0;
    });
    if (ping != Ping_Outcome::Found) {
      out["ping"] = ping == Ping_Outcome::Cancelled ? "stopped" : "not-found";
      if (!json_out) run.Err << *address << ": " << run.T(1715) << "\n";
      return finish(ping == Ping_Outcome::Cancelled ? kCli_Update_Stopped : kCli_Not_Found);
    }
  } catch (const std::exception& e) {
    out["ping"] = "error";
    out["error"] = e.what();
    if (!json_out) run.Err << *address << ": " << run.T(1714) << ": " << e.what() << "\n";
    return finish(kCli_Not_Found);
  }
  out["ping"] = "found";

  // 2. The image, built only from saved values that pass the rules.
  const std::string pargen = Join_Path(folder, kParGen_File_Name);
  Checked_Image checked;
  try {
    checked = Build_Checked_Image(pargen);
  } catch (const Xml_File_Error& e) {
    out["error"] = e.what();
    if (!json_out) run.Err << Shown_Name(folder) << ": " << Read_Error_Text(run, e) << "\n" << run.Texts[2448] << "\n";
    return finish(kCli_File);
  }
  if (!checked.Built()) {
    out["error"] = Refusal_Text(checked, run.Texts);
    if (!json_out) run.Err << Shown_Name(folder) << ": " << Refusal_Text(checked, run.Texts) << "\n";
    return finish(checked.Refused == Image_Refusal::No_ParGen ? kCli_File : kCli_Failed);
  }
  // Saved before the updater starts, as Check_Converter later takes the new addresses from the
  // image in the folder. Nothing below puts the former image back when the run fails.
  const Write_Result written = Save_Image_File(folder, checked.Image);
  if (!written) {
    out["error"] = written.Error;
    if (!json_out) run.Err << Write_Error_Line(run, written) << "\n";
    return finish(kCli_File);
  }

  // 3. The updater, as the dialog starts it; its end is waited for here.
  // The window program's folders: beside tessora-cli, or the user's own when installed.
  Update_Request request;
  request.Exe_Path = Updater_Folder(run.Folders);
  request.Master_Path = run.Folders.Master_Path;
  request.Project_Path = folder;
  request.Address = *address;
  request.Choices = choices;
  const char* path_list = std::getenv("PATH");
  // getenv gives null for an unset variable, from which no std::string may be made.
  request.Path_List = path_list ? path_list : "";
  request.Wine_Prefix = Wine_Prefix_Folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  // Who the updater talks to, for the record: a ListIdentity to ADDRESS.
  if (g_finder) {
    // IPv4_Address is dereferenced without a test, relying on Canonical_IPv4 having accepted the
    // address. No answer leaves Device unset and does not stop the update.
    if (const auto id = Ask_Identity(*g_finder, *IPv4_Address(*address), g_check_timing.Question_Timeout_Ms))
      request.Device = Device_Record_Of(*id);
  }
  request.Check_After_Write = !run.Options.No_Verify && g_finder && g_prober;

  Update_Runner runner(*g_launcher);
  std::optional<Update_Result> result;
  runner.On_End = [&](const Update_Result& r) { result = r; };
  runner.On_Phase = [&](Update_Phase phase) {
    if (json_out) return;
    if (phase == Update_Phase::Preparing_Wine) run.Err << run.T(kText_Preparing_Wine) << "\n";
    if (phase == Update_Phase::Stopping) run.Err << run.T(kText_Stopping_Updater) << "\n";
  };
  runner.On_Waiting = [&] {
    if (!json_out) run.Err << run.T(kText_Waiting_For_Wine) << "\n";
  };
  runner.Start(request);
  while (!result) {
    runner.Wait_And_Pump(50);
    // Stop is asked for once: while the runner is stopping, the loop only pumps until On_End fills
    // result.
    if (result || runner.Phase() == Update_Phase::Stopping) continue;
    // A stop request goes before the time limits. Each phase is held against its own limit, not
    // their sum: --timeout 60000 sets 60 s for the preparation and 60 s for the updater. In other
    // phases only a stop request makes this loop step in.
    if (g_stop) runner.Stop(Update_Result::Kind::Stopped);
    else if (runner.Phase() == Update_Phase::Running && runner.Running_Ms() >= limit_ms)
      runner.Stop(Update_Result::Kind::Timed_Out);
    else if (runner.Phase() == Update_Phase::Preparing_Wine && runner.Preparing_Ms() >= prepare_limit_ms)
      runner.Stop(Update_Result::Kind::Timed_Out);
  }
  int status = Exit_Of(*result);
  // 4. The configuration was written: the converter is checked at its new
  // addresses, and the run recorded with the check.
  if (result->Record_Held) {
    const Check_Result check = Check_Converter(run, folder, verify_limit_ms);
    result->Record.Verify = Verify_Record_Of(check);
    // Appended only now that Verify is filled in, so the stored line holds the check's outcome.
    const Write_Result appended = Append_History(folder, result->Record);
    if (!appended) result->History_Error = appended.Error;
    // A check without an answer replaces the updater's status, whatever that was. No_Interface
    // leaves it as it is.
    if (check.How != Check_Result::Kind::Answering && check.How != Check_Result::Kind::No_Interface)
      status = kCli_Not_Answering;
  }
  // A success that left no record is not told as a plain success.
  if ((status == kCli_Ok || status == kCli_Not_Answering) && !result->History_Error.empty())
    status = kCli_History_Not_Written;
  const std::string text = Checked_Run_Text(*result, run.Texts, g_finder != nullptr);
  out["record"] = Record_Json(result->Record);
  out["message"] = text;
  if (!json_out) (status == kCli_Ok ? run.Out : run.Err) << text << "\n";
  return finish(status);
}

int Cmd_History(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  std::string error;
  // A folder or history that cannot be read: said as the document too.
  auto refused = [&] {
    // error is captured by reference, so the text is that of whichever call below failed. The
    // empty lists keep the document's fields in place.
    if (run.Options.Json)
      run.Out << Dump({{"folder", folder}, {"records", json::array()}, {"damaged", json::array()}, {"error", error},
                       {"exit_status", kCli_File}})
              << "\n";
    else
      run.Err << Shown_Name(folder) << ": " << error << "\n";
    return kCli_File;
  };
  if (!Is_Configuration_Folder(run, folder, error)) return refused();
  const auto entries = Read_History(folder, error);
  if (!entries) return refused();
  int status = kCli_Ok;
  json records = json::array();
  json damaged = json::array();
  for (const History_Entry& e : *entries) {
    if (!e.Record) {
      status = kCli_Failed;
      damaged.push_back({{"line", e.Line}, {"error", e.Error}});
      if (!run.Options.Json) run.Err << History_File(folder) << ":" << e.Line << ": damaged record: " << e.Error << "\n";
      continue;
    }
    const Update_Record& r = *e.Record;
    if (run.Options.Json) {
      records.push_back(Record_Json(r));
      continue;
    }
    std::string line = r.Start + "  " + r.Address + "  " + (r.Choices.Firmware_Write ? "FW" : "NO") + " " +
                       (r.Choices.Firmware_Read ? "FR" : "NO") + " " + (r.Choices.Configuration_Write ? "PW" : "NO") +
                       " " + (r.Choices.Configuration_Read ? "PR" : "NO") + "  " + r.End;
    // "signal" with 9 gives "signal 9"; another end with 3 gets " status 3" after it.
    if (r.Status) line += (r.End == "signal" ? " " : " status ") + std::to_string(*r.Status);
    if (!r.Reason.empty()) line += " " + r.Reason;
    // Tenths are cut, not rounded: 12380 ms gives 12 and 380 / 100 = 3, so "12.3 s".
    line += "  " + std::to_string(r.Duration_Ms / 1000) + "." + std::to_string(r.Duration_Ms % 1000 / 100) + " s";
    if (!r.Updater.empty()) line += "  " + r.Updater;
    if (r.Image_Checksum)
      line += "  image " + std::to_string(*r.Image_Checksum) + " sha256 " + r.Image_Sha256.substr(0, 16);
    if (!r.Firmware_Sha256.empty()) line += "  " + r.Firmware_File + " sha256 " + r.Firmware_Sha256.substr(0, 16);
    // The texts come from a file, and control characters in them could steer the terminal or break
    // the line. The cast matters: where char is signed, the bytes of UTF-8 letters would be
    // negative, so below 0x20, and turn into question marks.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    run.Out << line << "\n";
  }
  if (run.Options.Json)
    run.Out << Dump({{"records", records}, {"damaged", damaged}, {"exit_status", status}}) << "\n";
  return status;
}

}  // namespace tessora
