// Update Device dialog, driven offscreen: pages, address boxes, the ping with a
// scripted pinger (no network traffic at all) and the start of a stub updater
// through the real launcher.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QMessageBox>
#include <QtTest>

#include "base/UPalette.h"
#include "base/Projects.h"
#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "base/Added_Texts.h"
#include "base/Pinger.h"
#include "pargen/ParGen_File.h"
#include "platform/Icmp_Pinger.h"
#include "platform/Posix_Launcher.h"
#include "image/Checked_Image.h"
#include "support/Fake_Network.h"
#include "support/Fake_Services.h"
#include "support/Test_Program.h"
#include "support/Update_Device_Run.h"
#include "update/Ping_Loop.h"
#include "update/UBootTCP.h"
#include "update/Updater_Command.h"

using namespace tessora;
using namespace tessora::test;

namespace {

// Answers each echo request as scripted: the byte count of its reply, or
// nullopt for a request that is never answered. Past the script, Rest applies.
class Fake_Pinger : public Pinger {
 public:
  std::deque<std::optional<int>> Script;
  std::optional<int> Rest;
  QString Refuse;  // not empty: Send_Echo throws Ping_Error with this reason
  // Set: Send_Echo throws Ping_Not_Permitted; the value says whether the ping program is missing.
  std::optional<bool> Not_Permitted;
  struct Request {
    std::string Host, Data;
    qint64 At_Ms;  // since the pinger was made
  };
  std::vector<Request> Sent;
  QElapsedTimer Clock;

  Fake_Pinger() { Clock.start(); }

  void Send_Echo(const std::string& host, const std::string& data) override {
    if (!Refuse.isEmpty()) throw Ping_Error(Refuse.toStdString());
    if (Not_Permitted) throw Ping_Not_Permitted("no ICMP socket, and ping: socket: Operation not permitted", *Not_Permitted);
    Sent.push_back({host, data, Clock.elapsed()});
    if (Script.empty()) {
      answer_ = Rest;
    } else {
      answer_ = Script.front();
      Script.pop_front();
    }
  }
  std::optional<int> Poll_Reply() override { return answer_; }

 private:
  std::optional<int> answer_;
};

// Starts nothing: records each start and reports a program's end when the
// test says so (the real launcher reports it from a thread of its own).
class Fake_Launcher : public Program_Launcher {
 public:
  struct Started {
    Launch_Request Request;
    std::function<void(const Launch_End&)> On_End;
    std::shared_ptr<int> Stops = std::make_shared<int>(0);
  };
  std::vector<Started> Runs;

  std::shared_ptr<Running_Program> Start_Program(const Launch_Request& request,
                                                 std::function<void(const Launch_End&)> On_End,
                                                 Launch_Outcome& outcome) override {
    outcome = Launch_Outcome{};
    outcome.Started = true;
    Runs.push_back({request, std::move(On_End)});
    return std::make_shared<Handle>(Runs.back().Stops);
  }
  // The program started last ends.
  void End(Launch_End::Kind how, int status) { Runs.back().On_End(Launch_End{how, status}); }
  // How often the program started last was asked to stop.
  int Stops() const { return Runs.empty() ? 0 : *Runs.back().Stops; }

 private:
  class Handle : public Running_Program {
   public:
    explicit Handle(std::shared_ptr<int> stops) : stops_(std::move(stops)) {}
    void Stop(uint32_t) override { ++*stops_; }

   private:
    std::shared_ptr<int> stops_;
  };
};

// Sets an environment variable for the life of the guard.
class Env_Guard {
 public:
  Env_Guard(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~Env_Guard() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// One run of the program in its own folder, with the dialog registered as the
// program does it.
struct Run : Update_Device_Run {
  Fake_Pinger Ping;
  Posix_Launcher Launcher;
  Fake_Launcher Fake;

  // exe_folder: below the temporary folder; "" is the temporary folder itself.
  // fake: programs are started by Fake instead of the real launcher.
  explicit Run(const QString& exe_folder = QString(), bool fake = false) {
    Services.Ping = &Ping;
    Services.Launcher = fake ? static_cast<Program_Launcher*>(&Fake) : &Launcher;
    Start(exe_folder);
    Boot()->Attempt_Timeout_Ms = 30;
    Boot()->Ping_Limit_Ms = 150;
  }
  // The windows go before the pinger and launcher they were given.
  ~Run() { W.reset(); }
  QColor LPing_Colour() { return Boot()->LPing->palette().color(QPalette::WindowText); }
};

QStringList Read_Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// A stand-in for the updater: appends its arguments, one per line, and a line
// "--" to args.txt beside itself.
void Write_Stub_Updater(const QString& file, const QByteArray& then = QByteArray()) {
  QVERIFY(Write_File(file,
                     "#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/args.txt\"\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                     "printf -- '--\\n' >> \"$out\"\n" + then));
  QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                          QFileDevice::ExeOther));
}

// What Set Communication's OK would have saved: Update Device builds only from that.
void Save_Configuration(Run& r) { QVERIFY(Write_ParGen_File(r.WS.ParGen_File, ParGen_Defaults())); }

// A configuration with its image, the firmware and the updater (`updater`:
// its bytes); the dialog shown on its options page, ready for Execute.
void Open_Options_Page(Run& r, const QByteArray& updater = "#!/bin/sh\n") {
  QCOMPARE(Create_Project_Folder(r.WS, "P"), New_Project_Result::Created);
  r.W->Main->Set_Files();
  Save_Configuration(r);
  QVERIFY(Write_File(Q(r.WS.Project_Path) + "/bin/bank.bin", QByteArray(2048, '\0')));
  QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
  QVERIFY(Write_File(Q(r.WS.Exe_Path) + "/TCP_40125_Update.exe", updater));
  r.Show();
  r.Set_Address("127", "0", "0", "1");
  r.Ping.Rest = 32;
  r.Boot()->Btn_Ping->click();
  r.Boot()->Btn_Next->click();
  QVERIFY(!r.Boot()->Address_Page_Shown());
}

QString Last_History_Line(Run& r) {
  const QStringList lines = Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl");
  return lines.isEmpty() ? QString() : lines.last();
}

using Answer = Message_Box::Answer;

}  // namespace

class BootTCP_Test : public QObject {
  Q_OBJECT

 private slots:
  void layoutAndTexts() {
    Run r;
    TFBootTCP* d = r.Boot();
    QCOMPARE(d->size(), QSize(350, 233));
    QCOMPARE(d->windowTitle(), QStringLiteral("Update Firmware from Etherner (UDP)"));
    QCOMPARE(d->L_SW_Code->text(), QStringLiteral("KS40125"));
    QCOMPARE(d->L_SW_Desc->text(), QStringLiteral("Update Firmware from Etherner (UDP)"));
    struct Place {
      const char* name;
      QRect where;  // width/height 0: not fixed
      const char* text;
    };
    const Place places[] = {
        {"L_SW_Code", {16, 8, 0, 0}, nullptr},
        {"L_SW_Desc", {16, 42, 0, 0}, nullptr},
        {"L_IP_Address", {16, 75, 0, 0}, nullptr},
        {"E_IP1", {35, 97, 41, 21}, nullptr},
        {"E_IP2", {91, 97, 41, 21}, nullptr},
        {"E_IP3", {147, 97, 41, 21}, nullptr},
        {"E_IP4", {203, 97, 41, 21}, nullptr},
        {"L_Dot1", {83, 105, 0, 0}, "."},
        {"L_Dot2", {139, 105, 0, 0}, "."},
        {"L_Dot3", {195, 105, 0, 0}, "."},
        {"L_Ping", {16, 136, 0, 0}, "Check the Connection the device"},
        {"Btn_Ping", {35, 155, 110, 28}, "Ping"},
        {"LPing", {151, 163, 0, 0}, nullptr},
        {"Btn_Cancel", {16, 6, 110, 28}, "Cancel"},
        {"Btn_Next", {134, 6, 110, 28}, "Next"},
        {"L_Options", {16, 75, 0, 0}, "Update Device Options"},
        {"CB_Firmware", {36, 96, 0, 0}, "Firmware"},
        {"CB_Read_Firm", {56, 119, 0, 0}, "Read Firmware when finish"},
        {"CB_Conf", {36, 142, 0, 0}, "Configuration"},
        {"CB_Read_Conf", {56, 165, 0, 0}, "Read Configuration when finish"},
        {"Btn_Update", {16, 6, 228, 28}, "Execute update firmware"},
    };
    for (const Place& p : places) {
      auto* w = d->findChild<QWidget*>(QString::fromLatin1(p.name));
      QVERIFY2(w, p.name);
      QCOMPARE(w->pos(), p.where.topLeft());
      if (p.where.width()) QCOMPARE(w->size(), p.where.size());
      if (p.text) {
        QString text = w->property("text").toString();
        QCOMPARE(text, QString::fromLatin1(p.text));
      }
    }
    for (const char* in_bar : {"Btn_Cancel", "Btn_Next", "Btn_Update"})
      QCOMPARE(d->findChild<QWidget*>(QString::fromLatin1(in_bar))->parentWidget()->geometry(),
               QRect(0, 193, 350, 40));
    for (QCheckBox* c : {d->CB_Firmware, d->CB_Read_Firm, d->CB_Conf, d->CB_Read_Conf}) QVERIFY(c->isChecked());
    QCOMPARE(r.Boxes(), QStringList({"0", "0", "0", "0"}));

    // A language change reaches the dialog through the main window.
    r.Texts.Set(1703, "Anpingen");
    r.W->Main->Change_Language();
    QCOMPARE(d->Btn_Ping->text(), QStringLiteral("Anpingen"));
  }

  void showingProposesLastAddress() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.WS.Last_IP_Address = "192.168.2.205";
    r.Show();
    QCOMPARE(r.Boxes(), QStringList({"192", "168", "2", "205"}));
    QCOMPARE(d->L_IP_Address->text(), r.Text(1701) + QStringLiteral(" KD40125"));
    QCOMPARE(d->L_IP_Address->text(), QStringLiteral("Insert the IP Address of  KD40125"));
    QVERIFY(d->Address_Page_Shown());
    QVERIFY(!d->Btn_Update->isVisible() && !d->CB_Firmware->isVisible());

    // An address that Valid_IP refuses leaves the last entry in the boxes.
    d->hide();
    r.Set_Address("10", "1", "2", "3");
    r.WS.Last_IP_Address = "10.0.0.300";
    r.Show();
    QCOMPARE(r.Boxes(), QStringList({"10", "1", "2", "3"}));
    d->hide();
    r.WS.Last_IP_Address = "";
    r.Show();
    QCOMPARE(r.Boxes(), QStringList({"10", "1", "2", "3"}));
  }

  void dotKeyMovesToNextBox() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    d->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d));
    d->E_IP1->setFocus();
    d->E_IP1->selectAll();
    // Every key goes where the focus is, as when typing.
    for (QChar c : QStringLiteral("10.a 1.2.3.4"))
      QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QCOMPARE(r.Boxes(), QStringList({"10", "a 1", "2", "3.4"}));
    QCOMPARE(QApplication::focusWidget(), d->E_IP4);

    // A box that cannot take the focus: the dot is still swallowed.
    d->E_IP2->setEnabled(false);
    d->E_IP1->setFocus();
    d->E_IP1->end(false);
    QTest::keyClick(d->E_IP1, '.');
    QCOMPARE(d->E_IP1->text(), QStringLiteral("10"));
    QCOMPARE(QApplication::focusWidget(), d->E_IP1);
  }

  void pingOutcomes_data() {
    QTest::addColumn<QList<int>>("script");  // bytes per request; -1 = no answer
    QTest::addColumn<int>("rest");           // past the script; -1 = no answer
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("requests");       // exact count, or -1 when it depends on time
    QTest::newRow("answers every request") << QList<int>{} << 32 << true << 2;
    QTest::newRow("never answers") << QList<int>{} << -1 << false << -1;
    QTest::newRow("answers, then stops") << QList<int>{32} << -1 << false << -1;
    QTest::newRow("replies without data") << QList<int>{} << 0 << false << -1;
    QTest::newRow("answer, silence, answer") << QList<int>{32, -1} << 32 << true << 3;
  }
  void pingOutcomes() {
    QFETCH(QList<int>, script);
    QFETCH(int, rest);
    QFETCH(bool, found);
    QFETCH(int, requests);
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    r.Set_Address("127", "0", "0", "1");
    for (int s : script) r.Ping.Script.push_back(s < 0 ? std::nullopt : std::optional<int>(s));
    if (rest >= 0) r.Ping.Rest = rest;

    d->Btn_Ping->click();

    QCOMPARE(d->Esegui_Ping, found);
    QCOMPARE(d->LPing->text(), r.Text(found ? 1712 : 1713));
    QCOMPARE(r.LPing_Colour(), found ? Green_Colour() : Red_Colour());
    QVERIFY(d->LPing->toolTip().isEmpty());
    if (requests >= 0)
      QCOMPARE(int(r.Ping.Sent.size()), requests);
    else
      QVERIFY(r.Ping.Sent.size() >= 2);  // attempts go on until the limit
    for (const auto& s : r.Ping.Sent) {
      QCOMPARE(s.Host, std::string("127.0.0.1"));
      QCOMPARE(s.Data, std::string("127.0.0.1"));
    }
  }

  // Replies without data count for nothing, and each attempt waits out its
  // time before the next request: no flood of requests.
  void emptyRepliesWaitOutTheAttempt() {
    Run r;
    TFBootTCP* d = r.Boot();
    d->Attempt_Timeout_Ms = 40;
    d->Ping_Limit_Ms = 200;
    r.Show();
    r.Ping.Rest = 0;
    d->LbButton1Click();
    QCOMPARE(d->LPing->text(), r.Text(1713));
    QVERIFY(!d->Esegui_Ping);
    QCOMPARE(d->ping_, 2);
    // 200 ms of 40 ms attempts: at most six requests (a flood would be twenty).
    QVERIFY2(r.Ping.Sent.size() >= 2 && r.Ping.Sent.size() <= 6, qPrintable(QString::number(r.Ping.Sent.size())));
    for (size_t i = 1; i < r.Ping.Sent.size(); ++i)
      QVERIFY2(r.Ping.Sent[i].At_Ms - r.Ping.Sent[i - 1].At_Ms >= 40,
               qPrintable(QStringLiteral("request %1 after %2 ms").arg(i).arg(r.Ping.Sent[i].At_Ms - r.Ping.Sent[i - 1].At_Ms)));

    // An empty reply, then replies with data: found, after the empty attempt ran its time.
    r.Ping.Sent.clear();
    r.Ping.Script = {0};
    r.Ping.Rest = 32;
    d->LbButton1Click();
    QVERIFY(d->Esegui_Ping);
    QCOMPARE(int(r.Ping.Sent.size()), 3);
    QVERIFY(r.Ping.Sent[1].At_Ms - r.Ping.Sent[0].At_Ms >= 40);
  }

  void pingErrorShowsReason() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    r.Ping.Rest = 32;
    d->LbButton1Click();
    QVERIFY(d->Esegui_Ping);

    r.Ping.Refuse = "no permission to send ICMP (ping_group_range / CAP_NET_RAW)";
    d->LbButton1Click();
    QVERIFY(!d->Esegui_Ping);
    QCOMPARE(d->LPing->text(), QStringLiteral("Error!!! Check the Ip Address"));
    QCOMPARE(r.LPing_Colour(), Red_Colour());
    QCOMPARE(d->LPing->toolTip(), r.Ping.Refuse);
    d->LbButton2Click();
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(1715)}));

    // The next ping clears the reason.
    r.Ping.Refuse.clear();
    d->LbButton1Click();
    QCOMPARE(d->LPing->text(), r.Text(1712));
    QVERIFY(d->LPing->toolTip().isEmpty());

    // What is no dotted-decimal address is not sent anywhere.
    const size_t sent = r.Ping.Sent.size();
    r.Set_Address("127", "0", "0", "1 \"x");
    d->LbButton1Click();
    QVERIFY(!d->Esegui_Ping);
    QCOMPARE(d->LPing->text(), r.Text(1714));
    QVERIFY2(d->LPing->toolTip().contains("not an IPv4 address"), qPrintable(d->LPing->toolTip()));
    QCOMPARE(r.Ping.Sent.size(), sent);
  }

  // The system allows no ping at all: the result does not blame the address;
  // an error box says what is refused and how to allow it, from the text table.
  void pingNotAllowedSaysHowToAllowIt() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    r.Set_Address("127", "0", "0", "1");
    for (bool missing : {false, true}) {
      r.Messages.Clear();
      r.Ping.Not_Permitted = missing;
      d->LbButton1Click();
      QVERIFY(!d->Esegui_Ping);
      QCOMPARE(d->LPing->text(), r.Text(2452));
      QCOMPARE(d->LPing->text(), QStringLiteral("Ping not allowed!"));
      QCOMPARE(r.LPing_Colour(), Red_Colour());
      QVERIFY(d->LPing->toolTip().contains("Operation not permitted"));
      QCOMPARE(r.Messages.Errors().size(), 1);
      const QString box = r.Messages.Errors()[0];
      QVERIFY2(box.startsWith(r.Text(2453) + "\n\n" + r.Text(2454) + "\n"), qPrintable(box));
      QVERIFY(box.contains("\n" + r.Text(2455) + "\n"));
      QVERIFY(box.contains("net.ipv4.ping_group_range") &&
              box.contains("setcap cap_net_raw+ep " + QCoreApplication::applicationFilePath()));
      QCOMPARE(box.contains(r.Text(2456)), missing);
      QCOMPARE(box.contains("apt-get install iputils-ping"), missing);
    }
    // Next still needs a found device.
    r.Messages.Clear();
    d->LbButton2Click();
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(1715)}));
  }

  void windowStaysAliveDuringPing() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // A second click while the ping runs starts no ping of its own.
    QTimer::singleShot(15, d->Btn_Ping, &QToolButton::click);
    r.Ping.Rest = std::nullopt;
    d->Btn_Ping->click();
    QVERIFY(ticks > 0);
    QCOMPARE(d->LPing->text(), r.Text(1713));

    // Silence, then answers: three requests, a click in between adds none.
    r.Ping.Sent.clear();
    r.Ping.Rest = 32;
    r.Ping.Script = {std::nullopt};
    QTimer::singleShot(15, d->Btn_Ping, &QToolButton::click);
    d->Btn_Ping->click();
    QCOMPARE(int(r.Ping.Sent.size()), 3);
    QVERIFY(d->Esegui_Ping);
  }

  // The real ICMP pinger, to the loopback address only.
  void realPingerFindsLoopback() {
    Run r;
    TFBootTCP* d = r.Boot();
    Icmp_Pinger icmp;
    r.Services.Ping = &icmp;
    d->Attempt_Timeout_Ms = 400;
    d->Ping_Limit_Ms = 2000;
    r.Show();
    r.Set_Address("127", "0", "0", "1");
    d->LbButton1Click();
    if (d->LPing->text() == r.Text(1714)) QSKIP(qPrintable("no ICMP here: " + d->LPing->toolTip()));
    QCOMPARE(d->LPing->text(), r.Text(1712));
    QVERIFY(d->Esegui_Ping);

    // An address the pinger refuses (never looked up): the error and its reason.
    r.Set_Address("127", "0", "0", "300");
    d->LbButton1Click();
    QCOMPARE(d->LPing->text(), r.Text(1714));
    QVERIFY(!d->LPing->toolTip().isEmpty());
    QVERIFY(!d->Esegui_Ping);
  }

  void closingEndsPing() {
    Run r;
    TFBootTCP* d = r.Boot();
    d->Attempt_Timeout_Ms = 400;
    d->Ping_Limit_Ms = 10000;
    r.Show();
    QTimer::singleShot(50, d, &QDialog::reject);
    d->LbButton1Click();
    QCOMPARE(int(r.Ping.Sent.size()), 1);
    QVERIFY(!d->Esegui_Ping);
  }

  void pageFlow() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    r.Set_Address("127", "0", "0", "1");

    // Next without a ping.
    d->Btn_Next->click();
    QCOMPARE(r.Messages.Errors(), QStringList({"Device not found in network"}));
    QVERIFY(d->Address_Page_Shown());

    // After a found device, Next goes on only while the boxes name the address
    // that answered: another address was never pinged; another spelling of the
    // same address goes on, in its canonical form.
    r.Ping.Rest = 32;
    d->Btn_Ping->click();
    r.Set_Address("127", "0", "0", "2");
    d->Btn_Next->click();
    QCOMPARE(r.Messages.Errors(), QStringList({"Device not found in network", "Device not found in network"}));
    QVERIFY(d->Address_Page_Shown());
    r.Set_Address("127", "000", "0", "001");
    d->Btn_Next->click();
    QCOMPARE(r.Messages.Errors().size(), 2);
    QCOMPARE(r.WS.Last_IP_Address, std::string("127.0.0.1"));
    for (QWidget* w : std::initializer_list<QWidget*>{d->E_IP1, d->Btn_Ping, d->LPing, d->L_IP_Address,
                                                      d->Btn_Cancel, d->Btn_Next})
      QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    for (QWidget* w : std::initializer_list<QWidget*>{d->L_Options, d->CB_Firmware, d->CB_Read_Firm, d->CB_Conf,
                                                      d->CB_Read_Conf, d->Btn_Update})
      QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    Shot(d, "update_device_options");

    // The choices outlive the showing; a new showing needs a new ping.
    d->CB_Firmware->setChecked(false);
    d->hide();
    r.Show();
    QVERIFY(d->Address_Page_Shown());
    QVERIFY(!d->Btn_Update->isVisible());
    QVERIFY(!d->Esegui_Ping);
    QVERIFY(d->LPing->text().isEmpty());
    QCOMPARE(r.Boxes(), QStringList({"127", "0", "0", "1"}));
    if (qEnvironmentVariableIsSet("TESSORA_SCREENSHOT_DIR")) {
      d->LbButton1Click();
      Shot(d, "update_device_address");
      d->hide();
      r.Show();
    }
    d->Btn_Next->click();
    QCOMPARE(r.Messages.Errors().size(), 3);
    QVERIFY(d->Address_Page_Shown());
    QVERIFY(!d->CB_Firmware->isChecked());
    QVERIFY(d->CB_Read_Firm->isChecked() && d->CB_Conf->isChecked() && d->CB_Read_Conf->isChecked());
  }

  // Update Device from the main window down to the updater: the image is
  // written, the dialog opens, ping, Next, Execute; a stub updater in a
  // program folder with a blank in its path records its arguments. The
  // window stays alive while it runs, a second Execute starts nothing, the
  // dialog cannot be closed, and the end is told.
  void updaterRunsWithItsEightArguments() {
    Run r(QStringLiteral("prog folder"));
    TFBootTCP* d = r.Boot();
    QCOMPARE(Create_Project_Folder(r.WS, "Plant 1"), New_Project_Result::Created);
    r.W->Main->Set_Files();
    Save_Configuration(r);
    const QString exe = Q(r.WS.Exe_Path);
    Write_Stub_Updater(exe + "/TCP_40125_Update.exe", "sleep 0.3\n");
    QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
    r.Ping.Rest = 32;

    Drive_Modal(
        d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
        [&] {
          QCOMPARE(r.Boxes(), QStringList({"192", "168", "2", "205"}));
          // Zero-padded parts (as device labels print them) are pinged and
          // handed on in canonical form; the boxes keep what was typed.
          r.Set_Address("127", "000", " 00", "010");
          d->Btn_Ping->click();
          QCOMPARE(r.Ping.Sent.back().Host, std::string("127.0.0.10"));
          d->Btn_Next->click();
          QCOMPARE(r.Boxes(), QStringList({"127", "000", " 00", "010"}));
          d->Btn_Update->click();
          QVERIFY(d->Updating());
          QVERIFY(!d->Btn_Update->isVisible() && !d->Btn_Probe->isVisible());
          QVERIFY(d->PB_Run->isVisible());
          QTRY_VERIFY(d->L_Run->text().startsWith(r.Text(2486)));
          Shot(d, "update_running");
          d->LbButton4Click();  // a second Execute while it runs: nothing
          d->reject();          // Escape or Cancel: nothing
          d->close();           // the close box: asks whether to stop it, and stays
          QVERIFY(d->isVisible());
          QVERIFY(r.Messages.Asking());
          QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
          QVERIFY(d->Btn_Update->isVisible() && !d->PB_Run->isVisible());
          QCOMPARE(r.Messages.Infos(), QStringList({r.Text(2487)}));
          d->CB_Firmware->setChecked(false);
          d->CB_Conf->setChecked(false);
          d->Btn_Update->click();
          QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
          QVERIFY(d->isVisible() && d->Btn_Update->isVisible());
        });

    QVERIFY(QFileInfo(Q(r.WS.Project_Path) + "/bin/bank.bin").isFile());
    QCOMPARE(r.Messages.Errors(), QStringList());
    QCOMPARE(r.Messages.Infos().size(), 2);
    QCOMPARE(r.WS.Last_IP_Address, std::string("127.0.0.10"));
    const QString master = Q(r.WS.Master_Path) + "/sim40125.sim";
    const QString image = Q(r.WS.Project_Path) + "/bin/bank.bin";
    QVERIFY(master.contains("prog folder") && image.contains("Plant 1"));
    QCOMPARE(Read_Lines(exe + "/args.txt"),
             QStringList({"127.0.0.10", "2007", "FW", "FR", "PW", "PR", master, image, "--",  //
                          "127.0.0.10", "2007", "NO", "FR", "NO", "PR", master, image, "--"}));
    // Each run is recorded.
    const QStringList history = Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl");
    QCOMPARE(history.size(), 2);
    QVERIFY2(history[0].contains("\"how\":\"exited\",\"status\":0"), qPrintable(history[0]));
  }

  // A failing updater, and one that outlives the time limit: the user is
  // asked, may wait longer, and may stop it (asked once more); either way
  // the end is told. The updater ignores SIGTERM: SIGKILL ends it.
  void failureAndTimeLimitAreTold() {
    Run r;
    TFBootTCP* d = r.Boot();
    d->Launch_Limit_Ms = 300;
    d->Stop_Grace_Ms = 300;
    QCOMPARE(Create_Project_Folder(r.WS, "P"), New_Project_Result::Created);
    r.W->Main->Set_Files();
    Save_Configuration(r);
    const QString exe = Q(r.WS.Exe_Path);
    const QString updater = exe + "/TCP_40125_Update.exe";
    QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
    r.Ping.Rest = 32;
    Drive_Modal(
        d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
        [&] {
          d->Btn_Ping->click();
          d->Btn_Next->click();
          Write_Stub_Updater(updater, "exit 3\n");
          d->Btn_Update->click();
          QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
          Write_Stub_Updater(updater, "trap '' TERM\nwhile :; do sleep 0.05; done\n");
          d->Btn_Update->click();
          QTRY_VERIFY(r.Messages.Asking());
          r.Messages.Answer_Open(Answer::Yes);  // wait longer
          QTRY_VERIFY(r.Messages.Asking());
          r.Messages.Answer_Open(Answer::No);  // stop it...
          QVERIFY(r.Messages.Asking());
          r.Messages.Answer_Open(Answer::Yes);  // ...even during a firmware write
          QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
        });
    QCOMPARE(r.Messages.Questions(), QStringList({r.Text(2490), r.Text(2490), r.Text(2477)}));
    const QStringList errors = r.Messages.Errors();
    QCOMPARE(errors.size(), 2);
    const QString log = Q(r.WS.Project_Path) + "/update.log";
    QCOMPARE(errors[0], r.Text(2488) + "3\n" + r.Text(2494) + "\n" + log);
    QCOMPARE(errors[1], r.Text(2497) + "\n" + r.Text(2494) + "\n" + log);
    const QStringList history = Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl");
    QCOMPARE(history.size(), 2);
    QVERIFY2(history[1].contains("\"how\":\"time-out\""), qPrintable(history[1]));

    // The end of the program or session stops a running update at once, recorded, with no box.
    r.Messages.Clear();
    Drive_Modal(
        d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
        [&] {
          d->Btn_Ping->click();
          d->Btn_Next->click();
          d->Btn_Update->click();
          QVERIFY(d->Updating());
          d->Stop_Update_Now();
          QVERIFY(!d->Updating());
        });
    QVERIFY(r.Messages.Calls.empty());
    QVERIFY2(Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl").last().contains("\"how\":\"stopped\""),
             qPrintable(Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl").last()));
  }

  void updaterThatCannotStartIsReported_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("reason");
    QTest::newRow("missing") << false << ENOENT;
    QTest::newRow("not executable") << true << EACCES;
  }
  void updaterThatCannotStartIsReported() {
    QFETCH(bool, present);
    QFETCH(int, reason);
    Run r;
    TFBootTCP* d = r.Boot();
    QCOMPARE(Create_Project_Folder(r.WS, "P"), New_Project_Result::Created);
    r.W->Main->Set_Files();
    Save_Configuration(r);
    QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
    const QString updater = Q(r.WS.Exe_Path) + "/TCP_40125_Update.exe";
    if (present) {
      QVERIFY(Write_File(updater, "#!/bin/sh\nexit 0\n"));
      QVERIFY(QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    r.Ping.Rest = 32;
    Drive_Modal(
        d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
        [&] {
          d->Btn_Ping->click();
          d->Btn_Next->click();
          d->Btn_Update->click();
          QVERIFY(!d->Updating());
          QVERIFY(d->Btn_Update->isVisible());
        });
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY2(r.Messages.Errors()[0].startsWith(r.Text(2451) + "\n" + updater + "\n"), qPrintable(r.Messages.Errors()[0]));
    QVERIFY2(r.Messages.Errors()[0].contains(Q(std::system_category().message(reason))),
             qPrintable(r.Messages.Errors()[0]));
  }

  // Firmware asked for and no firmware file (a fresh program folder has
  // none), or the image asked for and gone: named, and nothing starts.
  void missingInputsStartNothing() {
    Run r;
    TFBootTCP* d = r.Boot();
    QCOMPARE(Create_Project_Folder(r.WS, "P"), New_Project_Result::Created);
    r.W->Main->Set_Files();
    Save_Configuration(r);
    const QString exe = Q(r.WS.Exe_Path);
    Write_Stub_Updater(exe + "/TCP_40125_Update.exe");
    const QString firmware = Q(r.WS.Master_Path) + "/sim40125.sim";
    const QString image = Q(r.WS.Project_Path) + "/bin/bank.bin";
    r.Ping.Rest = 32;
    Drive_Modal(
        d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
        [&] {
          d->Btn_Ping->click();
          d->Btn_Next->click();
          d->Btn_Update->click();  // no firmware at all
          QVERIFY(Write_File(firmware, ""));
          d->Btn_Update->click();  // an empty one
          QVERIFY(Write_File(firmware, "firmware"));
          QVERIFY(QFile::remove(image));
          d->Btn_Update->click();  // the image is gone
          d->CB_Conf->setChecked(false);
          d->Btn_Update->click();  // the image is not asked for: starts
          QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
        });
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(2483) + "\n" + firmware, r.Text(2483) + "\n" + firmware,
                                               r.Text(2484) + "\n" + image}));
    QCOMPARE(Read_Lines(exe + "/args.txt").count(QStringLiteral("--")), 1);
    const QStringList history = Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl");
    QCOMPARE(history.size(), 4);
    QVERIFY2(history[0].contains("\"reason\":\"firmware-missing\""), qPrintable(history[0]));
    QVERIFY2(history[2].contains("\"reason\":\"image-missing\""), qPrintable(history[2]));
  }

  // A Windows updater ("MZ" at its start) runs through the wine found on
  // PATH, in Tessora's own prefix: the first run prepares the prefix, the
  // files are handed over as copies in a folder of the run's own under
  // C:\tessora, removed when the run ends. Without wine the error
  // box says how to install it and nothing is started.
  void windowsUpdaterRunsThroughWine_data() {
    QTest::addColumn<bool>("wine");
    QTest::newRow("wine on PATH") << true;
    QTest::newRow("no wine") << false;
  }
  void windowsUpdaterRunsThroughWine() {
    QFETCH(bool, wine);
    Run r(QStringLiteral("prog folder"));
    TFBootTCP* d = r.Boot();
    // A folder name no Windows program could take (made elsewhere; it still opens).
    QVERIFY(QDir().mkpath(Q(r.WS.Projects_Path) + "/A\\..\\B/bin"));
    Activate_Project(r.WS, "A\\..\\B");
    r.W->Main->Set_Files();
    Save_Configuration(r);
    const QString exe = Q(r.WS.Exe_Path);
    const QString updater = exe + "/TCP_40125_Update.exe";
    QVERIFY(Write_File(updater, QByteArray("MZ\x90\0\3\0", 6)));
    QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware bytes"));
    const QString wine_folder = exe + "/wine bin";
    QVERIFY(QDir().mkpath(wine_folder));
    // The fake wine records its arguments and the prefix it was given, and
    // keeps a copy of each C:\tessora file it is handed. wineboot makes the
    // prefix, as the real one does.
    if (wine)
      Write_Stub_Updater(wine_folder + "/wine",
                         "echo \"$WINEPREFIX $WINEDEBUG\" >> \"$(dirname \"$0\")/env.txt\"\n"
                         "if [ \"$1\" = wineboot ]; then mkdir -p \"$WINEPREFIX/drive_c\"; fi\n"
                         "for a; do case $a in 'C:\\tessora\\'*)\n"
                         "  f=$(printf '%s' \"$a\" | sed 's|^C:||; s|\\\\|/|g')\n"
                         "  cp \"$WINEPREFIX/drive_c$f\" \"$(dirname \"$0\")/got-${f##*/}\";; esac; done\n");
    const QByteArray old_path = qgetenv("PATH");
    const QByteArray old_data = qgetenv("XDG_DATA_HOME");
    const QString data_home = r.File("data home");
    qputenv("XDG_DATA_HOME", data_home.toUtf8());
    // The fake comes first; without it the PATH holds no wine at all (the
    // fake needs the system's tools, so its PATH keeps the system folders).
    qputenv("PATH", wine ? (wine_folder + ":").toUtf8() + old_path : QByteArray("/nonexistent"));
    r.Ping.Rest = 32;
    Drive_Modal(
        d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
        [&] {
          r.Set_Address("127", "0", "0", "1");
          d->Btn_Ping->click();
          d->Btn_Next->click();
          d->Btn_Update->click();
          QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
          if (wine) {
            d->Btn_Update->click();  // the prefix is ready now: no second preparation
            QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
          }
        });
    qputenv("PATH", old_path);
    qputenv("XDG_DATA_HOME", old_data);
    const QString prefix = data_home + "/tessora/wine";
    if (wine) {
      QVERIFY2(r.Messages.Errors().isEmpty(), qPrintable(r.Messages.Errors().join("\n")));
      const QStringList run = {updater, "127.0.0.1", "2007", "FW", "FR", "PW", "PR",
                               "C:\\tessora\\RUN\\sim40125.sim", "C:\\tessora\\RUN\\bank.bin", "--"};
      // Each run's folder has a name of its own: the same for both files of a run.
      QStringList args = Read_Lines(wine_folder + "/args.txt");
      QStringList names;
      static const QRegularExpression handed(QStringLiteral("^C:\\\\tessora\\\\(run-[0-9a-f-]+)\\\\"));
      for (QString& a : args) {
        const QRegularExpressionMatch m = handed.match(a);
        if (!m.hasMatch()) continue;
        names << m.captured(1);
        a.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("RUN"));
      }
      QCOMPARE(names.size(), 4);
      QCOMPARE(names[0], names[1]);
      QCOMPARE(names[2], names[3]);
      QVERIFY(names[0] != names[2]);
      QCOMPARE(args, QStringList({"wineboot", "--init", "--"}) + run + run);
      QCOMPARE(Read_Lines(wine_folder + "/env.txt"), QStringList({prefix + ".new -all", prefix + " -all", prefix + " -all"}));
      QCOMPARE(Read_File(wine_folder + "/got-bank.bin"), Read_File(Q(r.WS.Project_Path) + "/bin/bank.bin"));
      QCOMPARE(Read_File(wine_folder + "/got-sim40125.sim"), QByteArray("firmware bytes"));
      QVERIFY(QDir(prefix + "/drive_c/tessora").isEmpty());
    } else {
      QCOMPARE(r.Messages.Errors(), QStringList({r.Text(2480) + "\n" + kWine_Install_Commands}));
      QVERIFY(!QFileInfo::exists(wine_folder + "/args.txt"));
      QVERIFY(!QFileInfo::exists(prefix));
    }
  }

  // Dismissing the question after the time limit (Escape, the close box)
  // means waiting: the updater goes on, the seconds go on, and the question
  // comes again after another span. When the updater ends while it is open,
  // the question closes itself and the end is told at once.
  void dismissedQuestionWaitsAndTheEndClosesIt() {
    Run r(QString(), true);
    TFBootTCP* d = r.Boot();
    d->Launch_Limit_Ms = 200;
    Open_Options_Page(r);
    if (QTest::currentTestFailed()) return;
    d->Btn_Update->click();
    QCOMPARE(int(r.Fake.Runs.size()), 1);
    QVERIFY(d->Btn_Stop->isVisible() && d->Btn_Stop->isEnabled() && d->L_Run->isVisible());
    QVERIFY(!d->Btn_Update->isVisible() && !d->L_Options->isVisible());
    QTRY_COMPARE(r.Messages.Questions(), QStringList({r.Text(2490)}));
    r.Messages.Answer_Open(Answer::Dismissed);
    QCOMPARE(r.Fake.Stops(), 0);
    QVERIFY(d->Updating());

    QTRY_COMPARE(r.Messages.Questions().size(), 2);
    QVERIFY(r.Messages.Asking());
    QTRY_COMPARE_WITH_TIMEOUT(d->L_Run->text(), r.Text(2486) + "1", 3000);
    QCOMPARE(r.Messages.Questions().size(), 2);  // one question at a time
    r.Fake.End(Launch_End::Kind::Exited, 0);
    QTRY_VERIFY(!d->Updating());
    QCOMPARE(r.Messages.Asking(), nullptr);
    QCOMPARE(r.Messages.Infos(), QStringList({r.Text(2487)}));
    QCOMPARE(r.Fake.Stops(), 0);
    QVERIFY(d->Btn_Update->isVisible() && d->L_Options->isVisible());
    QVERIFY(!d->Btn_Stop->isVisible() && !d->L_Run->isVisible());
    QVERIFY2(Last_History_Line(r).contains("\"how\":\"exited\",\"status\":0"), qPrintable(Last_History_Line(r)));
  }

  // Stopping the updater is asked twice: Stop (or No to the question after
  // the time limit), then the warning that a firmware write cut short can
  // leave the converter unusable. Only Yes to the warning stops it; No and a
  // dismissal leave it running. The stopped run is told and recorded.
  void stopAsksTwice_data() {
    QTest::addColumn<int>("how");  // 0 Stop, 1 the dialog's close box, 2 No to the question after the time limit
    QTest::newRow("Stop button") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("No after the time limit") << 2;
  }
  void stopAsksTwice() {
    QFETCH(int, how);
    const bool after_limit = how == 2;
    Run r(QString(), true);
    TFBootTCP* d = r.Boot();
    d->Launch_Limit_Ms = after_limit ? 100 : 600000;
    Open_Options_Page(r);
    if (QTest::currentTestFailed()) return;
    d->Btn_Update->click();
    auto ask_to_stop = [&] {
      if (after_limit) {
        QTRY_VERIFY(r.Messages.Asking());
        QCOMPARE(r.Messages.Asking()->Text, r.Text(2490));
        r.Messages.Answer_Open(Answer::No);
      } else if (how == 1) {
        d->close();
        QVERIFY(d->isVisible());
      } else {
        d->Btn_Stop->click();
      }
      QVERIFY(r.Messages.Asking());
      QCOMPARE(r.Messages.Asking()->Text, r.Text(2477));
      QCOMPARE(r.Fake.Stops(), 0);
    };
    for (Answer keep_running : {Answer::No, Answer::Dismissed}) {
      ask_to_stop();
      r.Messages.Answer_Open(keep_running);
      QCOMPARE(r.Fake.Stops(), 0);
      QVERIFY(d->Updating());
    }
    ask_to_stop();
    r.Messages.Answer_Open(Answer::Yes);
    QCOMPARE(r.Fake.Stops(), 1);
    QCOMPARE(d->L_Run->text(), r.Text(2491));
    QVERIFY(!d->Btn_Stop->isEnabled());
    d->Btn_Stop->click();  // already stopping: nothing more to ask
    QCOMPARE(r.Messages.Asking(), nullptr);

    r.Fake.End(Launch_End::Kind::Signalled, 15);
    QTRY_VERIFY(!d->Updating());
    const QString log = Q(r.WS.Project_Path) + "/update.log";
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(after_limit ? 2497 : 2492) + "\n" + r.Text(2494) + "\n" + log}));
    const QString recorded = after_limit ? "\"how\":\"time-out\"" : "\"how\":\"stopped\"";
    QVERIFY2(Last_History_Line(r).contains(recorded), qPrintable(Last_History_Line(r)));
  }

  // A wineboot that never returns: the preparation shows its seconds, asks
  // after its time limit whether to wait longer (a dismissal waits, No stops
  // it: nothing has reached the converter yet), can be stopped with Stop,
  // and a question open when the preparation ends closes itself.
  void hungWinePreparationCanBeEnded() {
    Run r(QString(), true);
    TFBootTCP* d = r.Boot();
    d->Prepare_Limit_Ms = 200;
    d->Launch_Limit_Ms = 600000;
    const QString wine_folder = r.File("wine bin");
    QVERIFY(QDir().mkpath(wine_folder));
    Write_Stub_Updater(wine_folder + "/wine");  // never run: the fake launcher starts nothing
    Env_Guard path("PATH", (wine_folder + ":").toUtf8() + qgetenv("PATH"));
    Env_Guard data("XDG_DATA_HOME", r.File("data home").toUtf8());
    Open_Options_Page(r, QByteArray("MZ\x90\0\3\0", 6));
    if (QTest::currentTestFailed()) return;
    const QString log = Q(r.WS.Project_Path) + "/update.log";

    // No to the question after the limit stops it without a second question.
    d->Btn_Update->click();
    QCOMPARE(r.Fake.Runs.back().Request.Parameter, (std::vector<std::string>{"wineboot", "--init"}));
    // A stop also starts `wineserver -k` where one is installed: wineboot's
    // run is followed by its index.
    size_t boot = r.Fake.Runs.size() - 1;
    QCOMPARE(d->L_Run->text(), r.Text(2479) + "0");
    QVERIFY(d->Btn_Stop->isVisible() && d->Btn_Stop->isEnabled());
    QTRY_VERIFY(r.Messages.Asking());
    QCOMPARE(r.Messages.Asking()->Text, r.Text(2478));
    r.Messages.Answer_Open(Answer::Dismissed);
    QCOMPARE(*r.Fake.Runs[boot].Stops, 0);
    QTRY_COMPARE_WITH_TIMEOUT(d->L_Run->text(), r.Text(2479) + "1", 3000);
    QTRY_VERIFY(r.Messages.Asking());
    r.Messages.Answer_Open(Answer::No);
    QCOMPARE(*r.Fake.Runs[boot].Stops, 1);
    QCOMPARE(r.Messages.Asking(), nullptr);
    r.Fake.Runs[boot].On_End(Launch_End{Launch_End::Kind::Signalled, 15});
    QTRY_VERIFY(!d->Updating());
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(1756) + "\n" + r.Text(2494) + "\n" + log}));
    QVERIFY2(Last_History_Line(r).contains("\"how\":\"stopped\""), qPrintable(Last_History_Line(r)));

    // Stop during the preparation asks whether to stop it.
    r.Messages.Clear();
    d->Prepare_Limit_Ms = 600000;
    d->Btn_Update->click();
    QCOMPARE(r.Fake.Runs.back().Request.Parameter, (std::vector<std::string>{"wineboot", "--init"}));
    boot = r.Fake.Runs.size() - 1;
    d->Btn_Stop->click();
    QVERIFY(r.Messages.Asking());
    QCOMPARE(r.Messages.Asking()->Text, r.Text(1759));
    r.Messages.Answer_Open(Answer::Yes);
    QCOMPARE(*r.Fake.Runs[boot].Stops, 1);
    r.Fake.Runs[boot].On_End(Launch_End{Launch_End::Kind::Signalled, 15});
    QTRY_VERIFY(!d->Updating());
    QCOMPARE(r.Messages.Errors().size(), 1);

    // The preparation fails while the question is open: closed, and told.
    r.Messages.Clear();
    d->Prepare_Limit_Ms = 100;
    d->Btn_Update->click();
    QTRY_VERIFY(r.Messages.Asking());
    r.Fake.End(Launch_End::Kind::Exited, 53);
    QTRY_VERIFY(!d->Updating());
    QCOMPARE(r.Messages.Asking(), nullptr);
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY2(r.Messages.Errors()[0].startsWith(r.Text(2493)), qPrintable(r.Messages.Errors()[0]));
    QCOMPARE(r.Fake.Stops(), 0);

    // Another run is preparing Wine (it holds the preparation's lock): this
    // run starts nothing, says that it waits, and can be stopped.
    r.Messages.Clear();
    d->Prepare_Limit_Ms = 600000;
    const std::string prefix = Wine_Prefix_Folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    QVERIFY(QDir().mkpath(Q(prefix.substr(0, prefix.find_last_of('/')))));
    const int held = ::open((prefix + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    const size_t runs = r.Fake.Runs.size();
    d->Btn_Update->click();
    QTRY_VERIFY2(d->L_Run->text().startsWith(r.Text(1754)), qPrintable(d->L_Run->text()));
    QCOMPARE(r.Fake.Runs.size(), runs);
    d->Btn_Stop->click();
    QVERIFY(r.Messages.Asking());
    r.Messages.Answer_Open(Answer::Yes);
    QTRY_VERIFY(!d->Updating());
    ::close(held);
    QCOMPARE(r.Fake.Runs.size(), runs);
    QCOMPARE(r.Messages.Errors().size(), 1);
  }

  // After a configuration write that ended with status 0, the converter is
  // checked at the image's new addresses while the window stays alive: the
  // question after the wait, which answers with the serial number, and a new
  // subnet beyond every interface; the device before the write and the check
  // are told and recorded.
  void converterIsCheckedAtItsNewAddresses() {
    Run r(QString(), true);
    Fake_Line line;
    line.Devices[0x7F000001] = Identity_Of(0x7F000001, "KD40125 EtherNet/IP - Modbus TCP", 0xB0B);
    r.Services.Finder = &line;
    r.Services.Prober = &line;
    Open_Options_Page(r);
    const Checked_Image built = Build_Checked_Image(r.WS.ParGen_File);  // 192.168.0.5/24, Modbus the same, port 502
    QVERIFY(built.Built());
    QVERIFY(Save_Image_File(r.WS.Project_Path, built.Image));
    TFBootTCP* d = r.Boot();
    d->Check_Times = Check_Timing{20, 10, 50, 5};
    d->Check_Limit_Ms = 300;
    std::vector<Local_Interface> interfaces = {{0xC0A80001, 0xFFFFFF00}};
    d->Interfaces = [&] { return interfaces; };
    auto run_once = [&] {
      const size_t runs = r.Fake.Runs.size();
      d->Btn_Update->click();
      QTRY_COMPARE(r.Fake.Runs.size(), runs + 1);
      r.Fake.End(Launch_End::Kind::Exited, 0);
    };

    // Not answering: the question after the wait; No ends the check.
    run_once();
    QTRY_VERIFY(d->Checking());
    QTRY_VERIFY(d->L_Run->text().startsWith(r.Text(kText_Check_Seconds)));
    QVERIFY(d->PB_Run->isVisible() && d->Btn_Stop->isVisible() && !d->Btn_Update->isVisible());
    d->LbButton4Click();  // nothing while the check runs
    QCOMPARE(r.Fake.Runs.size(), size_t(1));
    QTRY_VERIFY(d->Asking() == TFBootTCP::Run_Question::Check_Limit);
    Shot(d, "update_checking");
    QCOMPARE(r.Messages.Questions().last(), r.Text(kText_Check_Still_Waiting));
    QVERIFY(r.Messages.Answer_Open(Answer::Yes));  // waits once more
    QTRY_VERIFY(d->Asking() == TFBootTCP::Run_Question::Check_Limit);
    QVERIFY(r.Messages.Answer_Open(Answer::No));
    QTRY_VERIFY(!d->Updating());
    QVERIFY(d->Btn_Update->isVisible() && !d->PB_Run->isVisible());
    QCOMPARE(r.Messages.Infos(), QStringList());
    const QString told = r.Messages.Errors().last();
    QVERIFY2(told.startsWith(r.Text(kText_Update_Succeeded)), qPrintable(told));
    QVERIFY2(told.contains("The updater talked to: KD40125 EtherNet/IP - Modbus TCP, revision 1.2, serial number "
                           "0x00000B0B"), qPrintable(told));
    QVERIFY2(told.contains(r.Text(kText_Check_Not_Answering) + "\nListIdentity to 192.168.0.5: no answer"),
             qPrintable(told));
    QString line_text = Last_History_Line(r);
    QVERIFY2(line_text.contains("\"result\":\"not-answering\""), qPrintable(line_text));
    QVERIFY2(line_text.contains("\"device\":{\"product_name\":\"KD40125 EtherNet/IP - Modbus TCP\","
                                "\"revision\":\"1.2\",\"serial_number\":\"0x00000B0B\"}"),
             qPrintable(line_text));

    // Answering at its new addresses: ends by itself, with the serial number.
    line.Devices[0xC0A80005] = Identity_Of(0xC0A80005, "KD40125 EtherNet/IP - Modbus TCP", 0xC0FFEE);
    line.Slaves[0xC0A80005] = Modbus_Outcome::Data;
    run_once();
    QTRY_VERIFY(!r.Messages.Infos().isEmpty());
    QVERIFY(!d->Updating());
    QVERIFY2(r.Messages.Infos().last().contains(r.Text(kText_Check_Answering) +
                                                "\nListIdentity to 192.168.0.5: KD40125 EtherNet/IP - Modbus TCP, "
                                                "revision 1.2, serial number 0x00C0FFEE"),
             qPrintable(r.Messages.Infos().last()));
    QVERIFY(Last_History_Line(r).contains("\"result\":\"answering\""));

    // No interface of this computer in the new subnet: said, and no failure.
    interfaces = {{0x0A090901, 0xFFFFFF00}};
    line.Devices.erase(0xC0A80005);
    line.Slaves.clear();
    run_once();
    QTRY_COMPARE(r.Messages.Infos().size(), 2);
    QVERIFY(!d->Updating());
    QVERIFY2(r.Messages.Infos().last().contains(r.Text(kText_Check_No_Interface)),
             qPrintable(r.Messages.Infos().last()));
    QVERIFY(Last_History_Line(r).contains("\"result\":\"no-interface\""));

    // A firmware write alone is not checked.
    d->CB_Conf->setChecked(false);
    run_once();
    QTRY_COMPARE(r.Messages.Infos().size(), 3);
    QVERIFY(Last_History_Line(r).contains("\"verify\":null"));
    QCOMPARE(Read_Lines(Q(r.WS.Project_Path) + "/update-history.jsonl").size(), 4);
  }

  // The real question box: Escape and the close box dismiss it, which is
  // neither Yes nor No; the owner can close it unanswered.
  void openQuestionBoxTellsDismissalFromNo() {
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    Qt_Message_Box boxes;
    const struct {
      const char* how;
      std::function<void(QMessageBox*)> act;
      Answer expected;
    } cases[] = {
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, Answer::Dismissed},
        {"close box", [](QMessageBox* b) { b->close(); }, Answer::Dismissed},
        {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, Answer::Yes},
        {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, Answer::No},
    };
    for (const auto& c : cases) {
      std::vector<Answer> got;
      auto question = boxes.Ask_Open(&parent, QStringLiteral("<b>wait?</b>"), [&](Answer a) { got.push_back(a); });
      auto* shown = parent.findChild<QMessageBox*>();
      QVERIFY2(shown && shown->isVisible(), c.how);
      QCOMPARE(shown->text(), QStringLiteral("<b>wait?</b>"));
      QCOMPARE(shown->textFormat(), Qt::PlainText);
      c.act(shown);
      QVERIFY2(got == std::vector<Answer>{c.expected}, c.how);
      question.reset();
      QTRY_VERIFY2(!parent.findChild<QMessageBox*>(), c.how);
    }
    bool answered = false;
    auto question = boxes.Ask_Open(&parent, QStringLiteral("x"), [&](Answer) { answered = true; });
    QVERIFY(parent.findChild<QMessageBox*>());
    question.reset();
    QTRY_VERIFY(!parent.findChild<QMessageBox*>());
    QVERIFY(!answered);
  }

  // The options page's summary: the pinged address, the device that answers
  // there (asked by ListIdentity when the page opens), the image's values and
  // checksum, and the firmware while Firmware is ticked. Back returns to the
  // address page; Cancel and Escape close the dialog.
  void optionsPageSummaryBackAndCancel() {
    Run r(QString(), true);
    Fake_Finder finder;
    r.Services.Finder = &finder;
    TFBootTCP* d = r.Boot();
    finder.Script.push_back({{0x7F000001, Identity_Of(0x7F000001, "KD40125", 7)}});
    Open_Options_Page(r);
    QCOMPARE(finder.Queries.size(), size_t(1));
    QVERIFY(!finder.Queries[0].Broadcast);
    QCOMPARE(finder.Queries[0].Unicast, std::vector<uint32_t>{0x7F000001});
    const QString sha = QString::fromLatin1(QCryptographicHash::hash("firmware", QCryptographicHash::Sha256).toHex());
    const QStringList lines = d->L_Summary->text().split(QLatin1Char('\n'));
    QCOMPARE(lines, QStringList({"Updater talks to: 127.0.0.1",
                                 "Device there: KD40125, serial number 0x00000007, revision 1.2",
                                 "New EtherNet/IP: 0.0.0.0, mask 0.0.0.0, gateway 0.0.0.0",
                                 "I/O sizes: input 0 bytes, output 0 bytes",
                                 "New Modbus TCP: 0.0.0.0, port 0",
                                 "Image checksum: 0x00000000",
                                 "Firmware: sim40125.sim, 8 bytes, SHA-256 " + sha.left(12)}));
    // Below the specified controls, which keep their places; the window grows
    // in height only, and stays within a 1366x768 screen at 125 %.
    QCOMPARE(d->CB_Read_Conf->pos(), QPoint(56, 165));
    QVERIFY(d->L_Summary->isVisible() && d->L_History->isVisible());
    QVERIFY(d->L_Summary->y() >= d->CB_Read_Conf->geometry().bottom());
    QCOMPARE(d->width(), 350);
    QVERIFY2(d->height() > 233 && d->height() * 1.25 <= 768 - 40, qPrintable(QString::number(d->height())));
    QVERIFY(d->L_History->geometry().bottom() < d->Btn_Update->parentWidget()->y());
    QVERIFY(!d->L_Missing->isVisible());

    // Firmware unticked: no firmware line; ticked again: it is back.
    d->CB_Firmware->click();
    QCOMPARE(d->L_Summary->text().split(QLatin1Char('\n')).size(), 6);
    d->CB_Firmware->click();
    QCOMPARE(d->L_Summary->text().split(QLatin1Char('\n')).last(), lines.last());

    // Back: the address page as it was left, at its own size; Next again asks again.
    QVERIFY(d->Btn_Back->isVisible() && d->Btn_Cancel_Options->isVisible());
    d->Btn_Back->click();
    QVERIFY(d->Address_Page_Shown());
    QVERIFY(d->Btn_Next->isVisible() && d->Btn_Cancel->isVisible() && !d->Btn_Back->isVisible());
    QCOMPARE(d->size(), QSize(350, 233));
    QCOMPARE(r.Boxes(), QStringList({"127", "0", "0", "1"}));
    d->Btn_Next->click();
    QVERIFY(!d->Address_Page_Shown());
    QCOMPARE(finder.Queries.size(), size_t(2));
    QCOMPARE(d->L_Summary->text().split(QLatin1Char('\n')).at(1), QStringLiteral("Device there: no EtherNet/IP answer"));

    // Escape on the options page is Cancel; so is its Cancel button.
    QTest::keyClick(d, Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    r.Show();
    d->Btn_Ping->click();
    d->Btn_Next->click();
    QVERIFY(d->isVisible() && !d->Address_Page_Shown());
    d->Btn_Cancel_Options->click();
    QVERIFY(!d->isVisible());
    QVERIFY(r.Fake.Runs.empty());
  }

  // What an update would miss is said when the dialog opens, with where it
  // belongs and a link to the user guide; Execute still runs and reports as before.
  void missingPiecesSaidWhenOpened_data() {
    QTest::addColumn<bool>("updater");
    QTest::addColumn<QByteArray>("updater_bytes");
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no updater") << false << QByteArray() << true << "Missing: the updater. It belongs here: %1/TCP_40125_Update.exe";
    QTest::newRow("no firmware") << true << QByteArray("#!/bin/sh\n") << false
                                 << "Missing: the firmware file. It belongs here: %1/MASTER/sim40125.sim";
    QTest::newRow("no wine") << true << QByteArray("MZ\x90", 3) << true << "Missing: Wine.";
  }
  void missingPiecesSaidWhenOpened() {
    QFETCH(bool, updater);
    QFETCH(QByteArray, updater_bytes);
    QFETCH(bool, firmware);
    QFETCH(QString, expected);
    Env_Guard path("PATH", "/nonexistent-tessora-bin");
    Run r(QStringLiteral("dist"), true);
    TFBootTCP* d = r.Boot();
    const QString exe = Q(r.WS.Exe_Path);
    if (updater) QVERIFY(Write_File(exe + "/TCP_40125_Update.exe", updater_bytes));
    if (firmware) QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
    // The user guide beside the program: the section is a link.
    QVERIFY(Write_File(exe + "/docs/user-guide.md", "# Tessora user guide\n"));
    r.Show();
    QVERIFY(d->Address_Page_Shown());
    QVERIFY(d->L_Missing->isVisible());
    // Paths may break after each "/" (a zero-width space follows it).
    const QString shown = QString(d->L_Missing->text()).remove(QChar(0x200B));
    QVERIFY2(shown.contains(expected.arg(exe).toHtmlEscaped()), qPrintable(shown));
    QCOMPARE(shown.count(QStringLiteral("See the user guide: ")), 1);
    QVERIFY(d->L_Missing->geometry().bottom() < d->Btn_Update->parentWidget()->y());
    QVERIFY(d->L_Missing->y() > d->Btn_Ping->geometry().bottom());
    // The link opens the guide's section through the platform's services.
    const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
    const auto match = href.match(shown);
    QVERIFY(match.hasMatch());
    emit d->L_Missing->linkActivated(match.captured(1));
    QCOMPARE(r.Urls.Opened.size(), 1);
    QVERIFY(r.Urls.Opened[0].startsWith(QUrl::fromLocalFile(exe + "/docs/user-guide.md").toString() + "#"));
    // Without a guide the section is named as plain text.
    QVERIFY(QFile::remove(exe + "/docs/user-guide.md"));
    d->Refresh_Missing();
    const QString plain = QString(d->L_Missing->text()).remove(QChar(0x200B));
    QVERIFY(!plain.contains(QStringLiteral("<a ")));
    QVERIFY(plain.contains(QStringLiteral("docs/user-guide.md#")));
  }

  void missingFirmwareFollowsTheFirmwareBox() {
    Run r(QString(), true);
    TFBootTCP* d = r.Boot();
    Open_Options_Page(r);
    QVERIFY(!d->L_Missing->isVisible());
    QVERIFY(QFile::remove(Q(r.WS.Master_Path) + "/sim40125.sim"));
    d->CB_Firmware->click();  // unticked: the firmware is not needed
    QVERIFY(!d->L_Missing->isVisible());
    d->CB_Firmware->click();  // ticked: it is missing
    QVERIFY(d->L_Missing->isVisible());
    QVERIFY(d->L_Missing->text().contains(QStringLiteral("Missing: the firmware file.")));
    QVERIFY(d->L_Summary->text().contains(QStringLiteral("Firmware: cannot be read (")));
    // Execute is still there and reports as it always did.
    QVERIFY(d->Btn_Update->isVisible() && d->Btn_Update->isEnabled());
    d->Btn_Update->click();
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY(r.Messages.Errors()[0].startsWith(r.Text(kText_Firmware_Missing)));
  }

  // While the pings run the result line counts them.
  void pingSaysItIsWorking() {
    Run r;
    TFBootTCP* d = r.Boot();
    r.Show();
    r.Set_Address("127", "0", "0", "1");
    QStringList seen;
    QTimer look;
    look.setInterval(5);
    connect(&look, &QTimer::timeout, [&] {
      if (seen.isEmpty() || seen.last() != d->LPing->text()) seen << d->LPing->text();
    });
    look.start();
    d->Btn_Ping->click();  // never answered: attempts until the limit
    look.stop();
    QCOMPARE(d->LPing->text(), r.Text(1713));
    const int attempts = Max_Ping_Attempts({d->Attempt_Timeout_Ms, d->Ping_Limit_Ms});
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.first(), QStringLiteral("Pinging 127.0.0.1 ... 1/%1").arg(attempts));
    for (const QString& s : seen)
      QVERIFY2(QRegularExpression(QStringLiteral("^Pinging 127\\.0\\.0\\.1 \\.\\.\\. [1-9][0-9]*/%1$").arg(attempts))
                   .match(s)
                   .hasMatch(),
               qPrintable(s));
    QVERIFY(int(r.Ping.Sent.size()) <= attempts);
  }

  // The last runs of the configuration's history, newest first, with a
  // damaged line counted.
  void historyListedOnTheOptionsPage() {
    Run r(QString(), true);
    TFBootTCP* d = r.Boot();
    Open_Options_Page(r);
    const QByteArray run1 =
        R"({"start":"2026-12-17T10:04:05Z","address":"127.0.0.1","options":{"firmware":true,"read_firmware":true,)"
        R"("configuration":true,"read_configuration":false},"updater":"native","image":null,"firmware":null,)"
        R"("end":{"how":"exited","status":0},"duration_ms":41250,)"
        R"("verify":{"result":"not-answering","waited_ms":60000,"ethernetip":{"address":"10.0.0.7","in_subnet":true,"list_identity":false,"ping":false},"modbus":{"address":"10.0.0.7","port":502,"in_subnet":true,"answers":false,"outcome":"timed out"},"device":null}})";
    const QByteArray run2 =
        R"({"start":"2026-12-17T11:00:00Z","address":"127.0.0.1","options":{"firmware":false,"read_firmware":false,)"
        R"("configuration":true,"read_configuration":false},"updater":"native","image":null,"firmware":null,)"
        R"("end":{"how":"stopped"},"duration_ms":5})";
    QVERIFY(Write_File(Q(r.WS.Project_Path) + "/update-history.jsonl", run1 + "\n{damaged\n" + run2 + "\n"));
    // The history is read when the options page opens.
    d->Btn_Back->click();
    d->Btn_Next->click();
    QCOMPARE(d->L_History->text().split(QLatin1Char('\n')),
             QStringList({"Last runs (newest first):", "2026-12-17 11:00:00 UTC  127.0.0.1  configuration: stopped",
                          "2026-12-17 10:04:05 UTC  127.0.0.1  firmware + configuration: succeeded, not answering at "
                          "the new address",
                          "Lines of the history that cannot be read: 1"}));
    // A run just ended is the newest line at once.
    d->Btn_Update->click();
    QCOMPARE(r.Fake.Runs.size(), size_t(1));
    r.Fake.End(Launch_End::Kind::Exited, 0);
    QTRY_VERIFY(!d->Updating());
    QVERIFY2(d->L_History->text().split(QLatin1Char('\n')).at(1).endsWith(QStringLiteral("firmware + configuration: succeeded")),
             qPrintable(d->L_History->text()));
    Shot(d, "update_device_summary");
  }
};

QTEST_MAIN(BootTCP_Test)
#include "tst_UBootTCP.moc"
