#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/Text_Table.h"
#include "base/UServices.h"
#include "base/Workspace_State.h"

namespace tessora {

class TFTessoraFirmWare;
class TFNew_Project;
class TFOpenConf;
class TFAbout;
class TFParGen;
class TFSoftOptions;
class TFBootTCP;
class TForm;

// Every window of the program. The main window is created at once (it fills
// Text_Table and the product constants the others read); each dialog when it
// is first asked for, with the texts Text_Table holds then. A dialog once made
// is kept, hidden between showings, until the end of the run: what it keeps
// between showings (collapse states, the language page's page, check boxes,
// the last address) lasts as long as the program. Destroyed together.
struct Windows {
  Windows(Workspace_State& ws, Text_Table& texts, App_Services& services, const std::string& exe_folder);
  ~Windows();

  // The end of the process or of the desktop session: a running update is
  // stopped (and recorded as stopped), every open dialog and message box is
  // closed as cancelled, topmost first, and the main window closes as through
  // its close box, which saves the settings.
  void End_Of_Session();

  // The dialogs, each created on the first call.
  TFNew_Project* New_Project();
  TFOpenConf* OpenConf();
  TFAbout* About();
  TFParGen* ParGen();
  TFSoftOptions* SoftOptions();
  // Update Device, with its Find and Probe window.
  TFBootTCP* BootTCP();
  // The dialogs made so far, in the order they were made.
  const std::vector<TForm*>& Made() const { return made_; }

  std::unique_ptr<TFTessoraFirmWare> Main;

 private:
  template <class Dialog>
  Dialog* Make(Dialog*& slot);

  Workspace_State& ws_;
  Text_Table& texts_;
  App_Services& services_;
  TFNew_Project* new_project_ = nullptr;
  TFOpenConf* open_conf_ = nullptr;
  TFAbout* about_ = nullptr;
  TFParGen* par_gen_ = nullptr;
  TFSoftOptions* soft_options_ = nullptr;
  TFBootTCP* boot_tcp_ = nullptr;
  std::vector<TForm*> made_;
};

}  // namespace tessora
