#pragma once
#include <memory>
#include <string>

#include "base/Text_Table.h"
#include "base/UServices.h"
#include "base/Workspace_State.h"

namespace tessora {

class TFTessoraFirmWare;
class TFNew_Project;
class TFOpenConf;
class TFAbout;
class TForm;

// Every window of the program, created once in the fixed order: the main
// window first (it fills Text_Table and the product constants the others
// read), then the dialogs. Destroyed together at the end of the run.
struct Windows {
  Windows(Workspace_State& ws, Text_Table& texts, App_Services& services, const std::string& exe_folder);
  ~Windows();

  // The end of the process or of the desktop session: a running update is
  // stopped (and recorded as stopped), every open dialog and message box is
  // closed as cancelled, topmost first, and the main window closes as through
  // its close box, which saves the settings.
  void End_Of_Session();

  std::unique_ptr<TFTessoraFirmWare> Main;
  TFNew_Project* New_Project = nullptr;
  TFOpenConf* OpenConf = nullptr;
  TFAbout* About = nullptr;
  TForm* ParGen = nullptr;
  TForm* SoftOptions = nullptr;
  TForm* BootTCP = nullptr;
};

}  // namespace tessora
