// Pictures of the real windows for the user guide, docs/user-guide.md.
//
//   tessora_screenshots OUTPUT_FOLDER
//
// Creates every window as the program does, in a throw-away program folder with
// the same fixture data each time (three configurations, one parameter file,
// the shipped languages, a converter that answers the ping), drives them
// through the three steps, the options and a change of language, and saves an
// offscreen grab of each as PNG. Run it through scripts/screenshots.sh, which
// fixes platform and fonts so that the pictures come out the same every time.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTabWidget>

#include "app/UNew_Project.h"
#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "image/Checked_Image.h"
#include "lang/Language_File.h"
#include "platform/Posix_Launcher.h"
#include "options/USoftOptions.h"
#include "pargen/UParGen.h"
#include "support/Test_Program.h"
#include "update/UBootTCP.h"

using namespace tessora;
using namespace tessora::test;

namespace {

bool Save(QWidget* w, const QString& folder, const char* name) {
  QApplication::processEvents();
  const QString file = QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (!w->grab().save(file, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

// A line where nothing answers yet: the converter is still starting.
struct Quiet_Line : Device_Finder, Interface_Prober {
  std::vector<Udp_Answer> Exchange(const Udp_Query&, const std::function<void()>&,
                                   const std::function<bool(const Udp_Answer&)>&) override {
    return {};
  }
  Modbus_Probe Read_Holding_Register(uint32_t, uint16_t, int) override {
    return Modbus_Probe{Modbus_Outcome::Timed_Out, 0, {}};
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  Posix_Launcher launcher;
  Program_Run r;
  Answering_Pinger converter;
  r.Services.Ping = &converter;
  r.Services.Launcher = &launcher;
  // The program folder as shipped: languages and flags, three configurations,
  // the first with its parameter file, the converter's last address.
  const QString shipped = QStringLiteral(TESSORA_SOURCE_DIR "/shipped/LANGUAGE");
  QDir().mkpath(r.File(QStringLiteral("LANGUAGE")));
  for (const QString& f : QDir(shipped).entryList(QDir::Files))
    QFile::copy(shipped + QLatin1Char('/') + f, r.File(QStringLiteral("LANGUAGE/") + f));
  for (const char* project : {"Boiler_House_3", "Packing_Line_1", "Water_Treatment"})
    QDir().mkpath(r.File(QStringLiteral("PROJECTS/%1/bin").arg(QLatin1String(project))));
  bool ok = Write_File(r.File(QStringLiteral("PROJECTS/Boiler_House_3/ParGen.xml")),
                       Read_File(QStringLiteral(TESSORA_TEST_DATA "/image/mixed_example/ParGen.xml")));
  ok = ok && Write_File(r.File(QStringLiteral("Tessora.xml")),
                        "<Conf_Settings><lastproj><projectname></projectname></lastproj><lastipadd><ipaddress>"
                        "10.20.1.40</ipaddress></lastipadd><lastlang><language>English</language></lastlang>"
                        "</Conf_Settings>");
  if (!ok) return 3;
  r.Start();
  TFTessoraFirmWare* main = r.Main();
  main->show();
  ok = Save(main, out, "1_main_window_start");

  // Step 1: a new configuration, or one that exists.
  auto* new_project = r.W->New_Project();
  new_project->show();
  new_project->E_New_Proj->setText(QStringLiteral("Boiler_House_4"));
  ok = Save(new_project, out, "2_new_configuration") && ok;
  new_project->hide();
  auto* open_conf = r.W->OpenConf();
  open_conf->show();
  open_conf->ListBox1->setCurrentRow(0);
  ok = Save(open_conf, out, "3_open_configuration") && ok;
  open_conf->hide();
  r.WS.Project_Name = "Boiler_House_3";
  r.WS.Project_Path = r.File(QStringLiteral("PROJECTS/Boiler_House_3")).toStdString();
  main->Set_Lang();
  main->Set_Files();
  ok = Save(main, out, "4_main_window_configuration") && ok;

  // Step 2: the communication parameters.
  auto* par_gen = r.W->ParGen();
  par_gen->show();
  ok = Save(par_gen, out, "5_set_communication") && ok;
  par_gen->hide();

  // Step 3: ping the converter, then the update options.
  auto* boot = r.W->BootTCP();
  boot->show();
  boot->LbButton1Click();
  ok = Save(boot, out, "6_update_device_address") && ok;
  boot->LbButton2Click();
  ok = Save(boot, out, "7_update_device_options") && ok;
  // The updater running: a stand-in that waits, the firmware and the image.
  ok = Write_File(r.File(QStringLiteral("TCP_40125_Update.exe")), "#!/bin/sh\nsleep 30\n") && ok;
  QFile::setPermissions(r.File(QStringLiteral("TCP_40125_Update.exe")), QFileDevice::ReadOwner |
                                                                          QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ok = Write_File(r.File(QStringLiteral("MASTER/sim40125.sim")), "firmware") && ok;
  r.WS.ParGen_File = r.WS.Project_Path + "/ParGen.xml";
  ok = static_cast<bool>(Save_Image_File(r.WS.Project_Path, Build_Checked_Image(r.WS.ParGen_File).Image)) && ok;
  boot->LbButton4Click();
  QElapsedTimer running;
  running.start();
  while (running.elapsed() < 3300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ok = boot->Updating() && Save(boot, out, "7a_update_device_running") && ok;
  boot->Stop_Update_Now();
  // After a configuration write: the converter checked at its new addresses,
  // where nothing answers yet (an updater that ends at once, a quiet line).
  Quiet_Line quiet_line;
  r.Services.Finder = &quiet_line;
  r.Services.Prober = &quiet_line;
  boot->Interfaces = [&r] {
    std::string error;
    const auto target = Check_Target_Of_Image(r.WS.Project_Path, error);
    if (!target) return std::vector<Local_Interface>{};
    return std::vector<Local_Interface>{{target->EtherNetIP_Address, 0xFFFFFFFF},
                                        {target->Modbus_Address, 0xFFFFFFFF}};
  };
  ok = Write_File(r.File(QStringLiteral("TCP_40125_Update.exe")), "#!/bin/sh\nexit 0\n") && ok;
  boot->LbButton4Click();
  running.restart();
  while (running.elapsed() < 2300 || (!boot->Checking() && running.elapsed() < 10000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ok = boot->Checking() && Save(boot, out, "7b_update_device_checking") && ok;
  boot->Stop_Update_Now();
  boot->hide();

  // The options: language, connection, table settings.
  auto* options = r.W->SoftOptions();
  options->show();
  const char* pages[] = {"8_options_language", "9_options_connection", "10_options_settings"};
  for (int page = 0; page < 3; ++page) {
    options->PC_Options->setCurrentIndex(page);
    ok = Save(options, out, pages[page]) && ok;
  }
  options->hide();

  // The whole program in another language.
  r.WS.Language_Name = "Deutsch";
  Load_Language(r.Texts, r.WS.Language_Path, r.WS.Language_Name);
  main->Change_Language();
  ok = Save(main, out, "11_main_window_deutsch") && ok;

  // Update Device's options page in English again: the summary of what the
  // updater will get, and the history with the run stopped above. No
  // EtherNet/IP finder runs here, so the device line says that none answered.
  r.WS.Language_Name = "English";
  Load_Language(r.Texts, r.WS.Language_Path, r.WS.Language_Name);
  main->Change_Language();
  boot->show();
  boot->LbButton1Click();
  boot->LbButton2Click();
  ok = Save(boot, out, "12_update_device_summary") && ok;
  boot->hide();
  main->hide();
  return ok ? 0 : 1;
}
