#include "app/UWindows.h"

#include <QApplication>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "options/USoftOptions.h"
#include "options/UVersion_Check.h"
#include "options/Version_Check.h"
#include "pargen/UParGen.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

namespace tessora {

Windows::Windows(Workspace_State& ws, Text_Table& texts, App_Services& services, const std::string& exe_folder)
    : ws_(ws), texts_(texts), services_(services) {
  Main = std::make_unique<TFTessoraFirmWare>(ws, texts, services, exe_folder);
  // The main window opens the dialogs through these accessors, and its timer
  // checks the version without the options dialog, made or not.
  Main->Attach_Windows(this);
  Main->Check_Version = Version_Check_Of(services.Http, Version_Request());
}

Windows::~Windows() = default;

// The dialogs are children of the main window: modal over it, destroyed with it.
template <class Dialog>
Dialog* Windows::Make(Dialog*& slot) {
  if (!slot) {
    slot = new Dialog(ws_, texts_, services_, Main.get());
    made_.push_back(slot);
  }
  return slot;
}

TFNew_Project* Windows::New_Project() { return Make(new_project_); }
TFOpenConf* Windows::OpenConf() { return Make(open_conf_); }
TFAbout* Windows::About() { return Make(about_); }
TFParGen* Windows::ParGen() { return Make(par_gen_); }

TFSoftOptions* Windows::SoftOptions() {
  if (soft_options_) return soft_options_;
  auto* soft_options = Make(soft_options_);
  // The options dialog reaches the main window only through these hooks.
  soft_options->Change_Language = [main = Main.get()] { main->Change_Language(); };
  soft_options->Switch_Timer_Update = [main = Main.get()] { main->Switch_Timer_Update(); };
  return soft_options;
}

TFBootTCP* Windows::BootTCP() {
  if (boot_tcp_) return boot_tcp_;
  auto* boot_tcp = Make(boot_tcp_);
  // Find and Probe of Update Device: a window of its own, modal over the dialog.
  boot_tcp->Find_Window = new TFFind_Device(ws_, texts_, services_, boot_tcp);
  boot_tcp->Find_Window->Set_Lang();
  return boot_tcp;
}

void Windows::End_Of_Session() {
  if (boot_tcp_ && boot_tcp_->Updating()) boot_tcp_->Stop_Update_Now();
  // Each closed dialog leaves the modal stack; a widget that refuses to go
  // (none should) cannot hold the end up for long.
  for (int left = 16; left > 0; --left) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == Main.get()) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->done(QDialog::Rejected);
    else
      modal->close();
  }
  Main->close();
}

}  // namespace tessora
