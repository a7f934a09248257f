#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>

#include "app/Start_Options.h"
#include "app/UAbout.h"
#include "app/UInstance_Server.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/USession_End.h"
#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "base/Added_Texts.h"
#include "base/Install_Layout.h"
#include "base/Single_Instance.h"
#include "base/UGuard.h"
#include "base/UIcons.h"
#include "base/UServices.h"
#include "base/UText.h"
#include "platform/Curl_Http_Client.h"
#include "platform/Icmp_Pinger.h"
#include "platform/Libmodbus_Prober.h"
#include "platform/Posix_Launcher.h"
#include "platform/Udp_Device_Finder.h"

namespace {

// Last line of defence: an error escaping an event handler is shown in the
// standard error box with its own text instead of ending the program.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  tessora::App_Services* Services = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    tessora::Guarded(*Services, activeModalWidget(), [&] { handled = QApplication::notify(receiver, event); });
    return handled;
  }
};

// The program's folder, as the application's folder will be.
std::string Program_Folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer without a display; an unknown option ends
  // here, before the toolkit would take or ignore it.
  const tessora::Start_Options options = tessora::Parse_Start_Options(std::vector<std::string>(argv + 1, argv + argc));
  if (const int status = tessora::Answer_Start_Options(options, std::cout, std::cerr); status >= 0) return status;

  // One window program per settings file: two would each write their whole
  // Tessora.xml over the other's at close. A second start asks the first to
  // come to the front and ends, before any window or display is touched.
  tessora::Single_Instance instance;
  std::string unchecked = "/proc/self/exe: the program's folder is unknown";
  if (const std::string folder = Program_Folder(); !folder.empty()) {
    const auto claimed = instance.Claim_For_Settings(tessora::Find_Install_Layout(folder).Config_Folder);
    if (claimed == tessora::Single_Instance::Outcome::Raised_Other) return 0;
    unchecked = claimed == tessora::Single_Instance::Outcome::Server ? std::string() : instance.Error();
  }

  TApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Tessora"));
  // The desktop matches the window to its menu entry: the package's and the
  // one tessora-desktop.sh writes have this id.
  app.setDesktopFileName(QStringLiteral("com.velmora.tessora"));
  app.setWindowIcon(tessora::Picture(QStringLiteral("tessora")));

  tessora::Qt_Message_Box messages;
  tessora::Desktop_Url_Opener urls;
  tessora::Qt_File_Dialog files;
  tessora::Posix_Launcher launcher;
  tessora::Icmp_Pinger pinger;
  tessora::Curl_Http_Client http;
  tessora::Udp_Device_Finder finder;
  tessora::Libmodbus_Prober prober;
  tessora::App_Services services;
  services.Messages = &messages;
  services.Urls = &urls;
  services.Launcher = &launcher;
  services.Ping = &pinger;
  services.Http = &http;
  services.Finder = &finder;
  services.Prober = &prober;
  services.Files = &files;
  app.Services = &services;

  tessora::Workspace_State ws;
  tessora::Text_Table texts;
  messages.Texts = &texts;
  tessora::Windows windows(ws, texts, services, app.applicationDirPath().toUtf8().toStdString());
  windows.Main->show();
  tessora::TInstance_Server instance_server(instance, [&windows] { windows.Main->Bring_To_Front(); });
  if (!unchecked.empty())
    windows.Main->Show_Status(tessora::Q(texts[tessora::kText_Instance_Unchecked] + " " + unchecked));
  // SIGTERM, SIGINT, SIGHUP and the end of the desktop session close the
  // program as its close box does: the settings are saved, an update is stopped.
  tessora::TSession_End session_end([&windows] { windows.End_Of_Session(); });
  return app.exec();
}
