// SIGTERM, SIGINT and SIGHUP (the end of a desktop session, Ctrl-C, a closed
// terminal) close the program as its close box does: open dialogs go as
// cancelled, the settings are saved, and a running update is stopped and
// recorded as stopped.
#include <csignal>

#include <QFile>
#include <QtTest>

#include "base/Projects.h"
#include "app/USession_End.h"
#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "pargen/ParGen_File.h"
#include "pargen/UParGen.h"
#include "platform/Posix_Launcher.h"
#include "support/Test_Program.h"
#include "support/Update_Device_Run.h"
#include "update/UBootTCP.h"

using namespace tessora;
using namespace tessora::test;

namespace {

struct Run : Update_Device_Run {
  Answering_Pinger Converter;
  Posix_Launcher Launcher;
  Run() {
    Services.Ping = &Converter;
    Services.Launcher = &Launcher;
    Start();
    Boot()->Attempt_Timeout_Ms = 30;
    Boot()->Ping_Limit_Ms = 150;
    Boot()->Stop_Grace_Ms = 300;
    Main()->show();
  }
  ~Run() { W.reset(); }
  QString Settings() { return QString::fromUtf8(Read_File(File(QStringLiteral("Tessora.xml")))); }
};

}  // namespace

class Session_End_Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }

  void signalClosesAsTheCloseBox_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  // With Set Communication open (and changed): it goes without a question,
  // and the main window closes with the settings saved.
  void signalClosesAsTheCloseBox() {
    QFETCH(int, signal_number);
    Run r;
    QCOMPARE(Create_Project_Folder(r.WS, "Line A"), New_Project_Result::Created);
    r.Main()->Set_Files();
    r.WS.Language_Name = "Deutsch";
    TSession_End end([&r] { r.W->End_Of_Session(); });
    auto* pargen = r.W->ParGen();
    Drive_Modal(
        pargen, [&] { r.Main()->Btn_Click(r.Main()->Btn_Prm_Gen); },
        [&] {
          pargen->E_IP1->setText(QStringLiteral("10"));
          ::raise(signal_number);
          QTRY_VERIFY(!pargen->isVisible());
        });
    QTRY_VERIFY(!r.Main()->isVisible());
    QCOMPARE(end.Last_Signal(), signal_number);
    QVERIFY(r.Messages.Calls.empty());
    QVERIFY2(r.Settings().contains(QStringLiteral("<projectname>Line A</projectname>")), qPrintable(r.Settings()));
    QVERIFY2(r.Settings().contains(QStringLiteral("<language>Deutsch</language>")), qPrintable(r.Settings()));
    QVERIFY(!QFile::exists(r.File(QStringLiteral("PROJECTS/Line A/ParGen.xml"))));  // cancelled, not saved
  }

  // During an update: the updater is stopped and the run recorded as
  // stopped, the dialog closes, the address the ping found is saved.
  void signalDuringAnUpdateStopsIt() {
    Run r;
    TFBootTCP* d = r.Boot();
    QCOMPARE(Create_Project_Folder(r.WS, "P"), New_Project_Result::Created);
    r.Main()->Set_Files();
    QVERIFY(Write_ParGen_File(r.WS.ParGen_File, ParGen_Defaults()));
    QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
    const QString updater = Q(r.WS.Exe_Path) + "/TCP_40125_Update.exe";
    QVERIFY(Write_File(updater, "#!/bin/sh\nwhile :; do sleep 0.05; done\n"));
    QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner));
    TSession_End end([&r] { r.W->End_Of_Session(); });
    Drive_Modal(
        d, [&] { r.Main()->Btn_Click(r.Main()->Btn_CreateBin); },
        [&] {
          r.Set_Address(QStringLiteral("127"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("9"));
          d->Btn_Ping->click();
          d->Btn_Next->click();
          d->Btn_Update->click();
          QVERIFY(d->Updating());
          ::raise(SIGTERM);
          QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 10000);
        });
    QVERIFY(!d->Updating());
    QTRY_VERIFY(!r.Main()->isVisible());
    QVERIFY2(r.Settings().contains(QStringLiteral("<ipaddress>127.0.0.9</ipaddress>")), qPrintable(r.Settings()));
    const QByteArray history = Read_File(Q(r.WS.Project_Path) + "/update-history.jsonl");
    QVERIFY2(history.trimmed().split('\n').last().contains("\"how\":\"stopped\""), history.constData());
  }
};

QTEST_MAIN(Session_End_Test)
#include "tst_Session_End.moc"
