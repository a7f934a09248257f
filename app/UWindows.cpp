#include "app/UWindows.h"

#include <QApplication>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "pargen/UParGen.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"
#include "options/USoftOptions.h"

namespace tessora {

Windows::Windows(Workspace_State& ws, Text_Table& texts, App_Services& services, const std::string& exe_folder) {
  Main = std::make_unique<TFTessoraFirmWare>(ws, texts, services, exe_folder);
  // The dialogs are children of the main window: modal over it, destroyed with it.
  New_Project = new TFNew_Project(ws, texts, services, Main.get());
  OpenConf = new TFOpenConf(ws, texts, services, Main.get());
  About = new TFAbout(ws, texts, services, Main.get());
  ParGen = new TFParGen(ws, texts, services, Main.get());
  auto* soft_options = new TFSoftOptions(ws, texts, services, Main.get());
  SoftOptions = soft_options;
  // The options dialog reaches the main window only through these hooks; the
  // main window's timer asks the dialog for the version check.
  soft_options->Change_Language = [main = Main.get()] { main->Change_Language(); };
  soft_options->Switch_Timer_Update = [main = Main.get()] { main->Switch_Timer_Update(); };
  Main->Check_Version = [soft_options] { return soft_options->Check_Version(); };
  auto* boot_tcp = new TFBootTCP(ws, texts, services, Main.get());
  BootTCP = boot_tcp;
  // Find and Probe of Update Device: a window of its own, modal over the dialog.
  boot_tcp->Find_Window = new TFFind_Device(ws, texts, services, boot_tcp);
  boot_tcp->Find_Window->Set_Lang();
  Main->Attach_Windows(New_Project, OpenConf, About, ParGen, SoftOptions, BootTCP);
}

Windows::~Windows() = default;

void Windows::End_Of_Session() {
  if (auto* boot_tcp = static_cast<TFBootTCP*>(BootTCP); boot_tcp && boot_tcp->Updating()) boot_tcp->Stop_Update_Now();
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
