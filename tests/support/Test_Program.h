#pragma once
// What the window tests share: file helpers, pictures of windows on request, a
// scripted HTTP client, and one run of the whole program in a throw-away folder
// with its services replaced by fakes. Header-only.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtDebug>

#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "base/Http_Client.h"
#include "base/Pinger.h"
#include "base/UServices.h"
#include "base/UText.h"
#include "base/Workspace_State.h"
#include "lang/Language_File.h"
#include "support/Fake_Services.h"

namespace tessora::test {

// The whole file, or empty when it cannot be read.
inline QByteArray Read_File(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a fixture file, creating missing folders. False when any byte could not
// be written; callers check it (QVERIFY) so a fixture that is not there fails the test.
[[nodiscard]] inline bool Write_File(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (f.write(bytes) != bytes.size()) return false;
  return f.flush();
}

// Pictures of the windows for a person to look at, when TESSORA_SCREENSHOT_DIR is set.
inline void Shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("TESSORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  const QString file = QDir(dir).filePath(QString::fromLatin1(name) + ".png");
  if (!w->grab().save(file)) qWarning("screenshot not saved: %s", qPrintable(file));
}

// Answers every request with `Reply` (nullopt: the request failed) or throws when
// `Throw` is set. Records the requests and calls `idle` like the real client
// while "waiting"; `During` runs before the first idle call.
class Fake_Http : public Http_Client {
 public:
  std::optional<std::string> Reply;
  bool Throw = false;
  int Idle_Calls = 3;
  std::vector<Http_Request> Requests;
  std::function<void()> During;

  int Calls() const { return static_cast<int>(Requests.size()); }

  std::optional<std::string> Get(const Http_Request& request, const std::function<void()>& idle) override {
    Requests.push_back(request);
    for (int i = 0; i < Idle_Calls; ++i) {
      if (During && i == 0) During();
      if (idle) idle();
    }
    if (Throw) throw std::runtime_error("network down");
    return Reply;
  }
};

// A converter that answers every echo request with its data.
class Answering_Pinger : public Pinger {
 public:
  void Send_Echo(const std::string&, const std::string& data) override { bytes_ = static_cast<int>(data.size()); }
  std::optional<int> Poll_Reply() override { return bytes_; }

 private:
  std::optional<int> bytes_;
};

// One run of the program in its own folder, with messages, web links and HTTP
// replaced by fakes. Start() creates the windows as the program does.
struct Program_Run {
  Program_Folder Folder;
  Fake_Message_Box Messages;
  Fake_Url_Opener Urls;
  Fake_Http Http;
  App_Services Services;
  Workspace_State WS;
  Text_Table Texts;
  std::unique_ptr<Windows> W;

  Program_Run() {
    Services.Messages = &Messages;
    Services.Urls = &Urls;
    Services.Http = &Http;
  }

  // exe_folder: the program's folder below the temporary one (created when
  // missing); empty: the temporary folder itself.
  void Start(const QString& exe_folder = QString()) {
    const QString exe = exe_folder.isEmpty() ? Folder.Dir.path() : Folder.File(exe_folder);
    QDir().mkpath(exe);
    W = std::make_unique<Windows>(WS, Texts, Services, exe.toStdString());
  }
  TFTessoraFirmWare* Main() { return W->Main.get(); }
  // Every dialog made, as when the user has opened each one once.
  void Make_Dialogs() {
    W->New_Project();
    W->OpenConf();
    W->About();
    W->ParGen();
    W->SoftOptions();
    W->BootTCP();
  }
  QString Text(int i) { return Q(Texts[i]); }
  QString File(const QString& relative) const { return Folder.File(relative); }
};

}  // namespace tessora::test
