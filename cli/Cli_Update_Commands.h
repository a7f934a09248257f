#pragma once
// update and history: the Update Device dialog's run without windows, and
// the record every run leaves in the configuration.

#include <functional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "update/Converter_Check.h"
#include "update/Ping_Loop.h"

namespace tessora {

class Pinger;
class Program_Launcher;

int Cmd_Update(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_History(Cli_Run& run, const std::vector<std::string>& args);

// The services of update: the real ones are set by the program (cli/main.cpp),
// fakes by tests. Without them update reports that it cannot run. With
// handle_signals, Ctrl-C (SIGINT) and SIGTERM during an update stop the
// updater (as the window's "stop" does) instead of ending tessora-cli.
// ping_limits: the dialog's (tests shorten them).
void Set_Cli_Update_Services(Pinger* pinger, Program_Launcher* launcher, bool handle_signals,
                             Ping_Limits ping_limits = {});

// The services of the device question before the write and of the check at
// the new addresses after it (the ping is update's): the real ones are set by
// the program, fakes by tests. `interfaces` lists this computer's interfaces
// (Local_Interfaces when empty); `timing` is the check's (tests shorten it).
// Without a finder update asks no device, and without a finder and a prober
// it checks nothing ("verify": null).
void Set_Cli_Verify_Services(Device_Finder* finder, Interface_Prober* prober,
                             std::function<std::vector<Local_Interface>()> interfaces = {},
                             Check_Timing timing = {});

// What Ctrl-C does during an update, for tests (from any thread).
void Request_Cli_Stop();

}  // namespace tessora
