// The main window's Options button and its version-check timer: what OK and
// Cancel of the options dialog do to the settings, Tessora.xml and the timer,
// and what a timer tick does with the result of the check.
#include <QFile>
#include <QtTest>

#include <atomic>
#include <deque>
#include <optional>

#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "base/Product.h"
#include "options/USoftOptions.h"
#include "options/Version_Check.h"
#include "support/Fake_Services.h"
#include "support/Test_Program.h"

using namespace tessora;
using namespace tessora::test;

namespace {

QByteArray Settings(bool internet, bool update, bool jump = false, bool auto_size = false) {
  auto b = [](bool v) { return QByteArray(v ? "1" : "0"); };
  return "<Conf_Settings><lastproj><projectname></projectname></lastproj><lastipadd><ipaddress>192.168.2.205"
         "</ipaddress></lastipadd><lastlang><language>English</language></lastlang><lastinternet><enable_internet>" +
         b(internet) + "</enable_internet><enable_update>" + b(update) + "</enable_update><enable_jump_field_tables>" +
         b(jump) + "</enable_jump_field_tables><Double_Click_Auto_Size>" + b(auto_size) +
         "</Double_Click_Auto_Size></lastinternet></Conf_Settings>";
}

// The program shown, with the options dialog and the version-check timer at hand.
struct Run : Program_Run {
  void Start() {
    Program_Run::Start();
    Main()->show();
  }
  TFSoftOptions* Dlg() { return W->SoftOptions(); }
  QTimer* Timer() { return Main()->Timer_Update; }
  QString Xml_Path() { return File("Tessora.xml"); }

  // Opens the options through the main window's button, sets the connection
  // boxes and closes with OK or Cancel.
  int Options(bool internet, bool update, bool ok) {
    return Drive_Modal(
        Dlg(), [&] { QTest::mouseClick(Main()->Btn_Opz, Qt::LeftButton); },
        [&] {
          Dlg()->CB_En_Con->setChecked(internet);
          Dlg()->CB_Update->setChecked(update);
          QTest::mouseClick(ok ? Dlg()->Btn_OK : Dlg()->Btn_Cancel, Qt::LeftButton);
        });
  }
};

// One tick of the timer, until its check has delivered its result.
void Tick(TFTessoraFirmWare* m) {
  m->Timer_UpdateTimer();
  QTRY_VERIFY(!m->Version_Job->Running());
}

}  // namespace

class Options_Timer_Test : public QObject {
  Q_OBJECT

 private slots:
  void startSwitchesTheTimerFromTheStoredFlags() {
    for (auto [internet, update] : {std::pair{true, true}, {true, false}, {false, true}}) {
      Run r;
      QVERIFY(Write_File(r.Xml_Path(), Settings(internet, update)));
      r.Start();
      QCOMPARE(r.Timer()->isActive(), internet && update);
      QCOMPARE(r.Timer()->interval(), 60000);
    }
  }

  // OK stores the flags, writes Tessora.xml and switches the timer.
  void okStoresAndSwitches_data() {
    QTest::addColumn<bool>("internet");
    QTest::addColumn<bool>("update");
    QTest::newRow("both") << true << true;
    QTest::newRow("internet only") << true << false;
    QTest::newRow("update only (box disabled, mark kept)") << false << true;
    QTest::newRow("none") << false << false;
  }
  void okStoresAndSwitches() {
    QFETCH(bool, internet);
    QFETCH(bool, update);
    Run r;
    r.Start();
    QVERIFY(!r.Timer()->isActive());
    QCOMPARE(r.Options(internet, update, true), int(QDialog::Accepted));
    QCOMPARE(r.WS.Enable_Internet, internet);
    QCOMPARE(r.WS.Enable_Update, update);
    QCOMPARE(Read_File(r.Xml_Path()), Settings(internet, update));
    QCOMPARE(r.Timer()->isActive(), internet && update);
    QCOMPARE(r.Timer()->interval(), 60000);
    QVERIFY(r.Messages.Calls.empty());
  }

  void cancelKeepsSettingsFileAndTimer() {
    Run r;
    QVERIFY(Write_File(r.Xml_Path(), Settings(true, true, true, false)));
    r.Start();
    QVERIFY(r.Timer()->isActive());
    QCOMPARE(r.Options(false, false, false), int(QDialog::Rejected));
    QVERIFY(r.WS.Enable_Internet && r.WS.Enable_Update && r.WS.Enable_Jump_Field_Tables);
    QCOMPARE(Read_File(r.Xml_Path()), Settings(true, true, true, false));
    QVERIFY(r.Timer()->isActive());
    // OK without a change writes the same file again.
    QFile::remove(r.Xml_Path());
    QCOMPARE(r.Options(true, true, true), int(QDialog::Accepted));
    QCOMPARE(Read_File(r.Xml_Path()), Settings(true, true, true, false));
  }

  // The tick: timer off during the check, link shown or hidden, re-armed with two hours.
  void tickShowsOrHidesTheLink() {
    Run r;
    QVERIFY(Write_File(r.Xml_Path(), Settings(true, true)));
    r.Start();
    TFTessoraFirmWare* m = r.Main();
    std::deque<bool> answers{true, false, true};
    std::atomic<int> checks = 0;
    m->Check_Version = [&](const std::function<void()>&) {
      ++checks;
      bool a = answers.front();
      answers.pop_front();
      return a;
    };
    QVERIFY(m->LL_Update->isHidden());

    m->Timer_UpdateTimer();
    // The timer does not run while its own check does.
    QVERIFY(m->Version_Job->Running());
    QVERIFY(!r.Timer()->isActive());
    QTRY_VERIFY(!m->Version_Job->Running());
    QCOMPARE(checks.load(), 1);
    QVERIFY(!m->LL_Update->isHidden());
    QCOMPARE(m->LL_Update->text(), QStringLiteral("<a href=\"http://www.velmora.com/Home/download/download.asp#KD40125\">"
                                                  "New Version Available. Click Here for more Details</a>"));
    QVERIFY(r.Timer()->isActive());
    QCOMPARE(r.Timer()->interval(), 7200000);

    // The link opens the download page in the default browser.
    emit m->LL_Update->linkActivated(Q(Download_Page_Url()));
    QCOMPARE(r.Urls.Opened, QStringList{QStringLiteral("http://www.velmora.com/Home/download/download.asp#KD40125")});

    // A later check without a newer version hides it again.
    Tick(m);
    QVERIFY(m->LL_Update->isHidden());
    QVERIFY(r.Timer()->isActive());
    QCOMPARE(r.Timer()->interval(), 7200000);
    Tick(m);
    QVERIFY(!m->LL_Update->isHidden());
  }

  // Options OK never resets the interval: after the first tick the next check
  // comes two hours later, also when the timer is switched off and on again.
  void okKeepsTheIntervalAfterATick() {
    Run r;
    QVERIFY(Write_File(r.Xml_Path(), Settings(true, true)));
    r.Start();
    r.Main()->Check_Version = [](const std::function<void()>&) { return false; };
    Tick(r.Main());
    QCOMPARE(r.Timer()->interval(), 7200000);

    QCOMPARE(r.Options(true, true, true), int(QDialog::Accepted));
    QVERIFY(r.Timer()->isActive());
    QCOMPARE(r.Timer()->interval(), 7200000);

    QCOMPARE(r.Options(true, false, true), int(QDialog::Accepted));
    QVERIFY(!r.Timer()->isActive());
    QCOMPARE(r.Options(true, true, true), int(QDialog::Accepted));
    QVERIFY(r.Timer()->isActive());
    QCOMPARE(r.Timer()->interval(), 7200000);
    QVERIFY(r.Timer()->remainingTime() > 7000000);
  }

  // The timer asks the HTTP client for the version service, whether or not
  // the options dialog was ever opened (it is not made for the check); a tick
  // that comes while the dialog is open works the same way.
  void tickChecksWithoutTheOptionsDialog() {
    Run r;
    QVERIFY(Write_File(r.Xml_Path(), Settings(true, true)));
    r.Start();
    r.Http.Reply = "VER. 1.002";
    Tick(r.Main());
    QCOMPARE(r.Http.Calls(), 1);
    const Http_Request expected = Version_Request();
    QCOMPARE(r.Http.Requests[0].Host, expected.Host);
    QCOMPARE(r.Http.Requests[0].Port, expected.Port);
    QCOMPARE(r.Http.Requests[0].Path_And_Query, expected.Path_And_Query);
    QVERIFY(r.Http.Requests[0].Headers == expected.Headers);
    QVERIFY(!r.Main()->LL_Update->isHidden());
    QVERIFY(r.W->Made().empty());

    r.Http.Reply = std::nullopt;  // the request fails
    Drive_Modal(
        r.Dlg(), [&] { QTest::mouseClick(r.Main()->Btn_Opz, Qt::LeftButton); },
        [&] {
          r.Main()->Timer_UpdateTimer();
          QVERIFY(r.Dlg()->isVisible());
          QTest::mouseClick(r.Dlg()->Btn_Cancel, Qt::LeftButton);
        });
    QTRY_VERIFY(!r.Main()->Version_Job->Running());
    QCOMPARE(r.Http.Calls(), 2);
    QVERIFY(r.Main()->LL_Update->isHidden());
    QVERIFY(r.Timer()->isActive());
    QVERIFY(r.Messages.Calls.empty());
  }

  // A real tick of the timer (with a short interval put in for the test).
  void theTimerFires() {
    Run r;
    QVERIFY(Write_File(r.Xml_Path(), Settings(true, true)));
    r.Start();
    std::atomic<int> checks = 0;
    r.Main()->Check_Version = [&](const std::function<void()>&) {
      ++checks;
      return true;
    };
    r.Timer()->start(20);
    QTRY_VERIFY(!r.Main()->LL_Update->isHidden());
    QCOMPARE(checks.load(), 1);
    QCOMPARE(r.Timer()->interval(), 7200000);
    QVERIFY(r.Timer()->isActive());
  }
};

QTEST_MAIN(Options_Timer_Test)
#include "tst_Options_Timer.moc"
