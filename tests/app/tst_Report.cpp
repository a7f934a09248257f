// The commissioning report from the main window: Save as HTML and Save as
// PDF through the file dialog service, the PDF rendered to a picture.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "base/Added_Texts.h"
#include "base/Pinger.h"
#include "base/Projects.h"
#include "base/UPalette.h"
#include "base/Workspace_State.h"
#include "image/Checked_Image.h"
#include "pargen/ParGen_File.h"
#include "platform/Posix_Launcher.h"
#include "support/Fake_Services.h"
#include "support/Report_Page.h"
#include "support/Test_Program.h"
#include "support/Update_Device_Run.h"
#include "update/UBootTCP.h"
#include "update/UReport.h"

using namespace tessora;
using namespace tessora::test;

namespace {

// The program with one saved configuration "Plant" open and the file dialog faked.
struct Run : Program_Run {
  // The tests script this one object through Names and read back from it what the program asked
  // for, in Suggested and Captions.
  Fake_File_Dialog Files;
  void Open_Plant() {
    Services.Files = &Files;
    Start();
    QVERIFY(Create_Project_Folder(WS, "Plant") == New_Project_Result::Created);
    Activate_Project(WS, "Plant");
    ParGen_Values v = ParGen_Defaults();
    v.E_IP4 = "77";
    QVERIFY(Write_ParGen_File(WS.ParGen_File, v).Ok);
    // The image is built from the file saved in the step before, so the order matters: built
    // earlier, it could not carry the 77 that the report shows as image-eip.ip.
    QVERIFY(Save_Image_File(WS.Project_Path, Build_Checked_Image(WS.ParGen_File).Image).Ok);
  }
};

// A file that cannot be opened reads as empty, so a report that was not written fails the caller's
// check of its content.
QByteArray Read_All(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixels that are not white.
int Ink(const QImage& image) {
  // The limit is a grey value of 200, so pale tints do not count as ink: black (0) adds 1, while
  // white (255) and pure yellow (215) add 0. A null image has no rows and gives 0.
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 200;
  return ink;
}

}  // namespace

class Report_Test : public QObject {
  Q_OBJECT

 private slots:
  void buttonBesideUpdateDeviceWithItsMenu() {
    Run r;
    r.Open_Plant();
    TFTessoraFirmWare* main = r.Main();
    QCOMPARE(main->Btn_Report->geometry(), QRect(258, 200, 170, 36));
    QCOMPARE(main->Btn_Report->text(), QStringLiteral("Report"));
    QCOMPARE(main->Btn_Report->menu(), main->Menu_Report);
    QCOMPARE(main->Act_Report_Html->text(), QStringLiteral("Save as HTML"));
    QCOMPARE(main->Act_Report_Pdf->text(), QStringLiteral("Save as PDF"));
    // This tests a bit, so a wider policy that includes Tab, such as Qt::StrongFocus, passes too.
    QVERIFY(main->Btn_Report->focusPolicy() & Qt::TabFocus);
    // The menu shows the windows' colours, whatever the desktop's theme.
    const QPalette common = Window_Palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                     QPalette::Button, QPalette::ButtonText, QPalette::Highlight,
                                     QPalette::HighlightedText})
      QCOMPARE(main->Menu_Report->palette().color(role), common.color(role));
  }

  void saveAsHtml() {
    Run r;
    r.Open_Plant();
    const QString file = r.File(QStringLiteral("out/plant.html"));
    QDir().mkpath(r.File(QStringLiteral("out")));
    // One name answers one dialog. The second trigger below finds none left, which stands for
    // Cancel.
    r.Files.Names = {file};
    r.Main()->Act_Report_Html->trigger();
    QCOMPARE(r.Messages.Errors(), QStringList());
    // The suggestion lies in the project folder and carries the configuration's name, but the
    // report goes to the name the dialog gave back.
    QCOMPARE(r.Files.Suggested, QStringList({r.File(QStringLiteral("PROJECTS/Plant/Plant-commissioning-report.html"))}));
    const Report_Page page = Parse_Report(Read_All(file).toStdString());
    QVERIFY2(page.Well_Formed, page.Error.c_str());
    QCOMPARE(page.By_Id.at("configuration"), std::string("Plant"));
    QCOMPARE(page.By_Id.at("image-eip.ip"), std::string("192.168.0.77"));
    QCOMPARE(r.Messages.Infos(), QStringList({QStringLiteral("Report saved: ") + file}));

    // Cancel in the dialog: nothing written, nothing said.
    r.Messages.Clear();
    r.Main()->Act_Report_Html->trigger();
    QVERIFY(r.Messages.Calls.empty());
  }

  void noConfigurationOrNoSavedValues() {
    Run r;
    r.Services.Files = &r.Files;
    r.Start();
    r.Main()->Act_Report_Pdf->trigger();
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(18)}));
    QVERIFY(Create_Project_Folder(r.WS, "Empty") == New_Project_Result::Created);
    Activate_Project(r.WS, "Empty");
    // Without this the error of the first case would still be counted, and the size below would be
    // 2.
    r.Messages.Clear();
    r.Main()->Act_Report_Html->trigger();
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY(r.Messages.Errors()[0].contains(QStringLiteral("No ParGen.xml")));
    // Captions was not cleared between the cases, so this covers both triggers: each refusal comes
    // before the file dialog.
    QVERIFY(r.Files.Captions.isEmpty());  // no file asked for
  }

  // The PDF of the same page: a PDF file whose first page shows the report.
  void saveAsPdfRendersThePage() {
    Run r;
    r.Open_Plant();
    const QString file = r.File(QStringLiteral("plant.pdf"));
    r.Files.Names = {file};
    r.Main()->Act_Report_Pdf->trigger();
    QCOMPARE(r.Messages.Errors(), QStringList());
    const QByteArray pdf = Read_All(file);
    QVERIFY(pdf.startsWith("%PDF-"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The skip comes after the signature check, so a machine without the tool still tests that a
    // PDF is saved.
    if (pdftoppm.isEmpty()) QSKIP("pdftoppm (poppler-utils) is not installed: sh scripts/install-deps.sh");
    QProcess render;
    // With -singlefile the picture is named page.png, without a page number, which is the name
    // loaded below.
    render.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"),
                            QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                            QStringLiteral("-singlefile"), file, r.File(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(r.File(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());
    // A4 or Letter, portrait.
    QVERIFY(page.height() > page.width());
    // At 50 dpi an A4 page is about 413 by 585 pixels, some 241,000 in all, so 2000 dark ones are
    // under one percent.
    QVERIFY2(Ink(page) > 2000, "the page is blank");
  }

  // After a run Update Device asks whether to save the report; the answer
  // names the format.
  void updateDeviceOffersTheReportAfterARun() {
    // These three are declared outside the inner block because r keeps pointers to them and must
    // be gone before they are.
    Answering_Pinger ping;
    Posix_Launcher launcher;
    Fake_File_Dialog files;
    {
      Update_Device_Run r;
      r.Services.Ping = &ping;
      r.Services.Launcher = &launcher;
      r.Services.Files = &files;
      r.Start();
      QCOMPARE(Create_Project_Folder(r.WS, "P"), New_Project_Result::Created);
      r.W->Main->Set_Files();
      QVERIFY(Write_ParGen_File(r.WS.ParGen_File, ParGen_Defaults()).Ok);
      const QString updater = Q(r.WS.Exe_Path) + "/TCP_40125_Update.exe";
      // A script with nothing but its first line ends at once with status 0, so the launcher runs
      // a real process that succeeds.
      QVERIFY(Write_File(updater, "#!/bin/sh\n"));
      // The execute bit is added to the permissions the file has; without it the system refuses to
      // start the script.
      QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner));
      QVERIFY(Write_File(Q(r.WS.Master_Path) + "/sim40125.sim", "firmware"));
      const QString file = r.File(QStringLiteral("after-run.pdf"));
      files.Names = {file};
      // The answer is an index from 0 into the offered choices: 1 picks "Save as PDF", which the
      // %PDF- check at the end confirms.
      r.Messages.Choices = {1};
      TFBootTCP* d = r.Boot();
      // The click that opens the dialog and the steps taken inside it are passed separately, since
      // a modal dialog holds up the click until it closes.
      Drive_Modal(
          d, [&] { r.W->Main->Btn_Click(r.W->Main->Btn_CreateBin); },
          [&] {
            r.Set_Address("127", "0", "0", "1");
            d->Btn_Ping->click();
            d->Btn_Next->click();
            d->Btn_Update->click();
            // The updater is a separate process, so its end is awaited with events running; the
            // checks below need the finished run.
            QTRY_VERIFY_WITH_TIMEOUT(!d->Updating(), 10000);
          });
      // value() gives an empty string for a missing entry, so a lacking message fails the
      // comparison instead of reading past the list.
      QCOMPARE(r.Messages.Infos().value(0), r.Text(2487));
      QCOMPARE(r.Messages.Questions(), QStringList({r.Text(kText_Report_Question)}));
      // Place 1 among all calls fixes the order: the message about the run, then the question,
      // then "Report saved".
      QCOMPARE(r.Messages.Calls.at(1).Choices, QStringList({"Save as HTML", "Save as PDF"}));
      QCOMPARE(r.Messages.Infos().value(1), QStringLiteral("Report saved: ") + file);
      QVERIFY(Read_All(file).startsWith("%PDF-"));
      // The windows go first, while the rest of r and the three services are still alive.
      r.W.reset();
    }
  }
};

QTEST_MAIN(Report_Test)
#include "tst_Report.moc"
