// The main window, New and Open Configuration and About, driven offscreen.
#include <cerrno>
#include <cstring>

#include <QFile>
#include <QHelpEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <sys/stat.h>

#include "base/Projects.h"
#include "base/Settings_File.h"
#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "pargen/UParGen.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"
#include "base/Product.h"
#include "image/Device_Image.h"
#include "pargen/Controllo_Dati.h"
#include "pargen/ParGen_File.h"
#include "support/Fake_Services.h"
#include "support/Test_Program.h"

using namespace tessora;
using namespace tessora::test;

namespace {

// The program with the main window's configuration lines at hand.
struct Run : Program_Run {
  QString Line1() { return Main()->L_Name_Conf->text(); }
  QString Line2() { return Main()->L_Name_Conf_L2->text(); }
};

const QByteArray kDefault_Settings =
    "<Conf_Settings><lastproj><projectname></projectname></lastproj><lastipadd><ipaddress>192.168.2.205</ipaddress>"
    "</lastipadd><lastlang><language>English</language></lastlang><lastinternet><enable_internet>0</enable_internet>"
    "<enable_update>0</enable_update><enable_jump_field_tables>0</enable_jump_field_tables>"
    "<Double_Click_Auto_Size>0</Double_Click_Auto_Size></lastinternet></Conf_Settings>";

}  // namespace

class Main_Window_Test : public QObject {
  Q_OBJECT

 private slots:
  void firstStartInEmptyFolder() {
    Run r;
    r.Start();
    for (const char* sub : {"MASTER", "PROJECTS", "LANGUAGE"}) QVERIFY(QFileInfo(r.Folder.File(sub)).isDir());
    QCOMPARE(r.Main()->windowTitle(), QStringLiteral("Velmora - Tessora KS40126 - EtherNet/IP / Modbus TCP Slave "));
    QCOMPARE(r.Main()->size(), QSize(694, 352));
    QCOMPARE(r.Main()->L_SW_Code->text(), QStringLiteral("KS40125"));
    QCOMPARE(r.Main()->L_SW_Desc->text(), QStringLiteral("EtherNet/IP / Modbus TCP Slave - Converter"));
    QCOMPARE(r.Line1(), QStringLiteral("None Configuration Opened "));
    QCOMPARE(r.Line2(), QStringLiteral("Use Step1 to open or create new configuration"));
    QCOMPARE(r.Main()->Btn_New->text(), QStringLiteral("New Configuration"));
    QCOMPARE(r.Main()->Btn_New->toolTip(), QStringLiteral("Create a new configuration for the device"));
    QCOMPARE(r.Main()->Btn_Close->toolTip(), QStringLiteral("Close Configurator"));
    QCOMPARE(r.Main()->Btn_CreateBin->geometry(), QRect(80, 200, 170, 36));
    QCOMPARE(r.Main()->Shape1->geometry(), QRect(10, 251, 674, 1));
    QCOMPARE(r.Main()->L_Velmora->pos(), QPoint(565, 216));
    QCOMPARE(r.Main()->palette().color(QPalette::Window), QColor(248, 247, 237));
    QVERIFY(!r.Main()->Timer_Update->isActive());
    QVERIFY(r.Main()->LL_Update->isHidden());
    QVERIFY(!QFile::exists(r.Folder.File("Tessora.xml")));
    r.Main()->close();
    QCOMPARE(Read_File(r.Folder.File("Tessora.xml")), kDefault_Settings);
  }

  // Like every window of the program, the main window is centred when shown.
  void mainWindowIsCentredWhenShown() {
    Run r;
    r.Start();
    r.Main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(r.Main()));
    const QRect avail = r.Main()->screen()->availableGeometry();
    const QRect frame = r.Main()->frameGeometry();
    QVERIFY2((frame.center() - avail.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                            .arg(avail.width()).arg(avail.height())));
    r.Main()->close();
  }

  void stepsNeedAConfiguration() {
    Run r;
    QVERIFY(Write_File(r.Folder.File("Tessora.xml"),
                       "<Conf_Settings><lastproj><projectname>Gone</projectname></lastproj></Conf_Settings>"));
    r.Start();
    QCOMPARE(r.Line1(), r.Text(9));
    QCOMPARE(r.Line2(), r.Text(10));
    r.Main()->Btn_Prm_Gen->click();
    r.Main()->Btn_CreateBin->click();
    QCOMPARE(r.Messages.Errors(), QStringList({"Error! Project not Valid", "Error! Project not Valid"}));
    QVERIFY(!QFile::exists(r.Folder.File("PROJECTS/Gone/bin/bank.bin")));
    r.Main()->close();
    QVERIFY(Read_File(r.Folder.File("Tessora.xml")).contains("<projectname></projectname>"));
  }

  void rememberedConfigurationReopens() {
    Run r;
    QDir().mkpath(r.Folder.File("PROJECTS/Line A"));
    QVERIFY(Write_File(r.Folder.File("Tessora.xml"),
                       "<Conf_Settings><lastproj><projectname>Line A</projectname></lastproj></Conf_Settings>"));
    r.Start();
    QCOMPARE(r.Line1(), QStringLiteral("Opened Configuration of the Converter : "));
    QCOMPARE(r.Line2(), QStringLiteral("Line A"));
    Shot(r.Main(), "main_window");
    QCOMPARE(Q(r.WS.ParGen_File), r.Folder.File("PROJECTS/Line A/ParGen.xml"));
    // A change of language keeps the configuration lines in their state.
    r.Main()->Change_Language();
    QCOMPARE(r.Line2(), QStringLiteral("Line A"));
  }

  void newConfiguration() {
    Run r;
    r.Start();
    QDir().mkpath(r.Folder.File("PROJECTS/Existing"));
    TFNew_Project* dlg = r.W->New_Project();
    QCOMPARE(dlg->size(), QSize(331, 162));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Create New Configuration"));
    int result = Drive_Modal(
        dlg, [&] { r.Main()->Btn_New->click(); },
        [&] {
          QVERIFY(dlg->E_New_Proj->text().isEmpty());
          Shot(dlg, "new_configuration");
          dlg->Btn_OK->click();  // empty name
          QTest::keyClicks(dlg->E_New_Proj, "Existing");
          dlg->Btn_OK->click();
          dlg->E_New_Proj->setText("../Outside");
          dlg->Btn_OK->click();
          QVERIFY(dlg->isVisible());
          QCOMPARE(dlg->E_New_Proj->text(), QStringLiteral("../Outside"));  // name kept after a message
          dlg->E_New_Proj->setText("Plant 3");
          QTest::keyClick(dlg->E_New_Proj, Qt::Key_Return);  // Enter acts as OK
        });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(r.Messages.Errors(), QStringList({"Error! Name Project is not valid",
                                               "Error! Name project is not valid because directory already exists",
                                               "Error! Name project is not valid"}));
    QVERIFY(!QFileInfo::exists(r.Folder.File("Outside")));
    QVERIFY(QFileInfo(r.Folder.File("PROJECTS/Plant 3/bin")).isDir());
    QCOMPARE(r.Line1(), r.Text(11));
    QCOMPARE(r.Line2(), QStringLiteral("Plant 3"));
    r.Main()->close();
    QVERIFY(Read_File(r.Folder.File("Tessora.xml")).contains("<projectname>Plant 3</projectname>"));

    // Cancel changes nothing; the next showing starts with an empty field.
    Run again;
    again.Start();
    Drive_Modal(again.W->New_Project(), [&] { again.Main()->Btn_New->click(); },
                [&] { again.W->New_Project()->E_New_Proj->setText("X"); });
    QVERIFY(again.WS.Project_Name.empty());
  }

  void openConfiguration() {
    Run r;
    r.Start();
    TFOpenConf* dlg = r.W->OpenConf();
    QCOMPARE(dlg->size(), QSize(377, 351));
    // Empty list: OK leaves no configuration active.
    int result = Drive_Modal(dlg, [&] { r.Main()->Btn_Open->click(); }, [&] {
      QCOMPARE(dlg->ListBox1->count(), 0);
      dlg->Btn_OK->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(r.WS.Project_Path.empty());
    QCOMPARE(r.Line1(), r.Text(9));
    r.Main()->Btn_Prm_Gen->click();
    QCOMPARE(r.Messages.Errors(), QStringList({"Error! Project not Valid"}));

    // Active "Alpha" listed as "ALPHA": that row is preselected and opened.
    QDir().mkpath(r.Folder.File("PROJECTS/ALPHA"));
    QDir().mkpath(r.Folder.File("PROJECTS/Beta"));
    QVERIFY(Write_File(r.Folder.File("PROJECTS/not-a-folder.txt"), "x"));
    Activate_Project(r.WS, "Alpha");
    Drive_Modal(dlg, [&] { r.Main()->Btn_Open->click(); }, [&] {
      QCOMPARE(dlg->ListBox1->count(), 2);
      Shot(dlg, "open_configuration");
      QCOMPARE(dlg->ListBox1->currentItem()->text(), QStringLiteral("ALPHA"));
      QCOMPARE(dlg->Name_Conf, std::string("ALPHA"));
      dlg->Btn_OK->click();
    });
    QCOMPARE(Q(r.WS.Project_Path), r.Folder.File("PROJECTS/ALPHA"));
    QCOMPARE(r.Line2(), QStringLiteral("ALPHA"));

    // Choosing another row by keyboard, then Cancel: nothing changes.
    Drive_Modal(dlg, [&] { r.Main()->Btn_Open->click(); }, [&] {
      dlg->ListBox1->setCurrentRow(dlg->ListBox1->currentRow() == 0 ? 1 : 0);
      QCOMPARE(dlg->Name_Conf, std::string("Beta"));
      dlg->Btn_Cancel->click();
    });
    QCOMPARE(r.WS.Project_Name, std::string("ALPHA"));

    // The active folder was deleted outside the program: row 0 is preselected.
    QDir(r.Folder.File("PROJECTS/ALPHA")).removeRecursively();
    Drive_Modal(dlg, [&] { r.Main()->Btn_Open->click(); }, [&] {
      QCOMPARE(dlg->ListBox1->count(), 1);
      QCOMPARE(dlg->ListBox1->currentRow(), 0);
      QCOMPARE(dlg->Name_Conf, std::string("Beta"));
    });
  }

  void languageFileOverlaysAtStart() {
    Run r;
    QVERIFY(Write_File(r.Folder.File("LANGUAGE/Italiano.lng"), "STR15 = Nuova Configurazione\nSTR18 = Errore!\n"));
    QVERIFY(Write_File(r.Folder.File("Tessora.xml"),
                       "<Conf_Settings><lastlang><language>Italiano</language></lastlang></Conf_Settings>"));
    r.Start();
    QCOMPARE(r.Main()->Btn_New->text(), QStringLiteral("Nuova Configurazione"));
    QCOMPARE(r.Main()->Btn_Open->text(), QStringLiteral("Open Configuration"));
    r.Main()->Btn_CreateBin->click();
    QCOMPARE(r.Messages.Errors(), QStringList({"Errore!"}));

    Run missing;
    QVERIFY(Write_File(missing.Folder.File("Tessora.xml"),
                       "<Conf_Settings><lastlang><language>Klingon</language></lastlang></Conf_Settings>"));
    missing.Start();
    QCOMPARE(missing.WS.Language_Name, std::string("English"));
    // Nothing to say: the status line under the steps stays hidden.
    QVERIFY(r.Main()->L_Status->isHidden());
    QVERIFY(missing.Main()->L_Status->isHidden());
  }

  // A later start with the same settings asks for the window: minimised or
  // hidden, it comes back.
  void bringToFrontRestoresTheWindow() {
    Run r;
    r.Start();
    r.Main()->showMinimized();
    QVERIFY(r.Main()->isMinimized());
    r.Main()->Bring_To_Front();
    QVERIFY(!r.Main()->isMinimized());
    QVERIFY(r.Main()->isVisible());
    r.Main()->hide();
    r.Main()->Bring_To_Front();
    QVERIFY(r.Main()->isVisible());
  }

  // A language file that is there but is not read (larger than the cap of
  // language files) is said in the status line, with the file and the
  // reason, instead of English texts without a word.
  void languageFileNotReadIsSaid() {
    Run r;
    const QString big = r.Folder.File("LANGUAGE/Gross.lng");
    QVERIFY(Write_File(big, "STR15 = Neue Konfiguration\n"));
    QVERIFY(QFile::resize(big, 17 << 20));  // sparse: no disk space used
    QVERIFY(Write_File(r.Folder.File("Tessora.xml"),
                       "<Conf_Settings><lastlang><language>Gross</language></lastlang></Conf_Settings>"));
    r.Start();
    QCOMPARE(r.Main()->Btn_New->text(), QStringLiteral("New Configuration"));
    QVERIFY(!r.Main()->L_Status->isHidden());
    const QString said = r.Main()->L_Status->text();
    QVERIFY2(said.startsWith(r.Text(2428) + " "), qPrintable(said));
    QVERIFY2(said.contains(big) && said.contains("too large"), qPrintable(said));
    QCOMPARE(said.count('\n'), 0);  // said once
    QCOMPARE(r.Main()->L_Status->textFormat(), Qt::PlainText);
  }

  void failedSettingsWriteIsReportedAndProgramCloses() {
    Run r;
    r.Start();
    QDir().mkpath(r.Folder.File("Tessora.xml"));  // a folder where the file must go
    r.Texts.Set(2450, "Scrittura non riuscita:");  // the message follows the language
    r.Main()->show();
    QVERIFY(r.Main()->close());
    QCOMPARE(r.Messages.Errors().size(), 1);
    QCOMPARE(r.Messages.Errors()[0], QStringLiteral("Scrittura non riuscita:\n") + r.Folder.File("Tessora.xml") + "\n" +
                                         QString::fromLocal8Bit(std::strerror(EISDIR)));
    QVERIFY(!r.Main()->isVisible());
  }

  // A settings file that exists but cannot be read (here a FIFO, which used to
  // hang the start) is reported with its reason and survives the close.
  void unreadableSettingsAreReportedAndKept() {
    Run r;
    const QString settings = r.Folder.File("Tessora.xml");
    QVERIFY(::mkfifo(settings.toLocal8Bit().constData(), 0600) == 0);
    r.Start();
    QTRY_COMPARE(r.Messages.Errors().size(), 1);
    QVERIFY(r.Messages.Errors()[0].startsWith(r.Text(2465)));
    QVERIFY2(r.Messages.Errors()[0].contains("not a regular file"), qPrintable(r.Messages.Errors()[0]));
    r.Main()->show();
    QVERIFY(r.Main()->close());
    QCOMPARE(r.Messages.Errors().size(), 1);
    struct stat st {};
    QVERIFY(::stat(settings.toLocal8Bit().constData(), &st) == 0 && S_ISFIFO(st.st_mode));
  }

  // A settings file that does not parse is reported at start with the reader's
  // line and column and where it was kept; the close then writes the settings
  // (it used to overwrite the broken file without a word or a copy).
  void brokenSettingsAreKeptAsideAndReported() {
    Run r;
    const QString settings = r.Folder.File("Tessora.xml");
    const QByteArray broken = "<Conf_Settings><lastipadd><ipaddress>10.0.0.9</ipaddress>\n</lastipadd>";
    QVERIFY(Write_File(settings, broken));
    r.Start();
    QTRY_COMPARE(r.Messages.Errors().size(), 1);
    const QString message = r.Messages.Errors()[0];
    QVERIFY2(message.startsWith(r.Text(2469) + "\n" + settings + ".bad\n"), qPrintable(message));
    QVERIFY2(message.contains("(line 2, column "), qPrintable(message));
    QCOMPARE(Read_File(settings + ".bad"), broken);
    r.Main()->show();
    QVERIFY(r.Main()->close());
    QCOMPARE(r.Messages.Errors().size(), 1);
    QCOMPARE(Read_File(settings), kDefault_Settings);
    QCOMPARE(Read_File(settings + ".bad"), broken);
  }

  // New Configuration says why a name is refused: a file of that name (text
  // 105, not 106, which speaks of a folder), a name Windows cannot hold, and
  // what the system said when it refused the folder.
  void newConfigurationSaysWhyANameIsRefused() {
    Run r;
    r.Start();
    QVERIFY(Write_File(r.Folder.File("PROJECTS/notes.txt"), "x"));
    TFNew_Project* dlg = r.W->New_Project();
    struct Restore {
      Mkdir_Function saved = Project_Mkdir();
      ~Restore() { Project_Mkdir() = saved; }
    } restore;
    Drive_Modal(
        dlg, [&] { r.Main()->Btn_New->click(); },
        [&] {
          for (const char* name : {"notes.txt", "COM1.xml", "Line|2"}) {
            dlg->E_New_Proj->setText(QString::fromUtf8(name));
            dlg->Btn_OK->click();
          }
          Project_Mkdir() = [](const char*, mode_t) {
            errno = ENOSPC;
            return -1;
          };
          dlg->E_New_Proj->setText("Plant 4");
          dlg->Btn_OK->click();
          QVERIFY(dlg->isVisible());
          dlg->Btn_Cancel->click();
        });
    const QString not_valid = r.Text(105);
    QCOMPARE(r.Messages.Errors(), QStringList({not_valid + "\n" + QString::fromLocal8Bit(std::strerror(EEXIST)),
                                               not_valid + "\n" + r.Text(2470), not_valid + "\n" + r.Text(2470),
                                               not_valid + "\n" + QString::fromLocal8Bit(std::strerror(ENOSPC))}));
    QVERIFY(!QFileInfo::exists(r.Folder.File("PROJECTS/COM1.xml")));
    QVERIFY(r.WS.Project_Name.empty());
  }

  // Language files are passed around between users: markup in a text is shown
  // as it is, in every label, hint and message box; the link labels build
  // their HTML themselves, escaped.
  // A folder whose name is not UTF-8 is never turned into another name (the
  // displayed one, with U+FFFD): clicking it and OK is refused with a message,
  // and Tessora.xml stays well-formed UTF-8.
  void nonUtf8FolderNameIsRefused() {
    Run r;
    r.Start();
    TFOpenConf* dlg = r.W->OpenConf();
    const std::string bad_name = "Line\xE8 1";  // Latin-1 e-grave, as an old copy tool leaves it
    QVERIFY(::mkdir((r.WS.Projects_Path + "/" + bad_name).c_str(), 0777) == 0);
    QDir().mkpath(r.Folder.File("PROJECTS/Good"));
    Activate_Project(r.WS, "Good");
    int result = Drive_Modal(dlg, [&] { r.Main()->Btn_Open->click(); }, [&] {
      QCOMPARE(dlg->ListBox1->count(), 2);
      const int row = dlg->ListBox1->currentRow() == 0 ? 1 : 0;
      dlg->ListBox1->setCurrentRow(row);
      QCOMPARE(dlg->Name_Conf, bad_name);
      dlg->Btn_OK->click();
      QVERIFY(dlg->isVisible());
      QCOMPARE(r.Messages.Errors().size(), 1);
      QVERIFY(r.Messages.Errors()[0].startsWith(r.Text(2468)));
      dlg->Btn_Cancel->click();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(r.WS.Project_Name, std::string("Good"));
    r.Main()->show();
    QVERIFY(r.Main()->close());
    Workspace_State back;
    Init_Workspace_Folders(back, r.WS.Exe_Path);
    Read_Settings(back);
    QCOMPARE(back.Project_Name, std::string("Good"));
  }

  // No dialog is made at start; each is made when first opened and then kept.
  // A dialog made after a language change shows the new texts; one made
  // before takes them through the change.
  void dialogsAreMadeWhenFirstOpened() {
    Run r;
    QVERIFY(Write_File(r.Folder.File("Tessora.xml"), kDefault_Settings));
    r.Start();
    QVERIFY(r.W->Made().empty());
    QVERIFY(r.Main()->findChildren<QDialog*>().isEmpty());

    TFNew_Project* made_first = r.W->New_Project();
    QCOMPARE(made_first->windowTitle(), r.Text(100));
    QCOMPARE(r.W->New_Project(), made_first);  // kept, not made again
    Drive_Modal(made_first, [&] { r.Main()->Btn_New->click(); }, [&] { made_first->Btn_Cancel->click(); });
    QCOMPARE(r.W->Made(), std::vector<TForm*>{made_first});

    // Another language: new texts for the New Configuration, Set Communication,
    // Update Device and Find windows.
    for (int i : {100, 102, 400, 401, 1717}) r.Texts.Set(i, "Nuovo " + std::to_string(i));
    r.Main()->Change_Language();
    QCOMPARE(made_first->windowTitle(), QStringLiteral("Nuovo 100"));
    QCOMPARE(made_first->Label1->text(), QStringLiteral("Nuovo 102"));

    QDir().mkpath(r.Folder.File("PROJECTS/P"));
    Activate_Project(r.WS, "P");
    TFParGen* par_gen = nullptr;
    Drive_Modal(r.W->ParGen(), [&] { r.Main()->Btn_Prm_Gen->click(); }, [&] {
      par_gen = r.W->ParGen();
      QVERIFY(par_gen->isVisible());
      par_gen->Btn_Cancel->click();
    });
    QVERIFY(par_gen);
    QCOMPARE(par_gen->windowTitle(), QStringLiteral("Nuovo 400"));
    QCOMPARE(par_gen->L_SW_Desc->text(), QStringLiteral("Nuovo 401"));
    TFBootTCP* boot = r.W->BootTCP();
    QVERIFY(boot->Find_Window);
    QCOMPARE(boot->Find_Window->windowTitle(), QStringLiteral("Nuovo 1717"));
    QCOMPARE(r.W->Made(), (std::vector<TForm*>{made_first, par_gen, boot}));
    QCOMPARE(r.Main()->findChildren<TFAbout*>().size(), 0);
  }

  void languageTextsAreShownAsPlainText() {
    Run r;
    r.Start();
    const QString markup = QStringLiteral("<img src=\"/nonexistent/x.png\"><b>x</b>");
    r.Make_Dialogs();  // the change reaches the dialogs made so far
    for (int i = 0; i < Text_Table::kSize; ++i) r.Texts.Set(i, S(markup));
    r.Main()->Change_Language();

    int labels = 0, hints = 0;
    for (QWidget* w : QApplication::allWidgets()) {
      if (auto* l = qobject_cast<QLabel*>(w); l && l->text().contains(QStringLiteral("<b>x</b>"))) {
        ++labels;
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));
      }
      if (auto* l = qobject_cast<QLabel*>(w); l && l->textFormat() == Qt::RichText && !l->text().isEmpty())
        QVERIFY2(!l->text().contains(QStringLiteral("<b>")), qPrintable(l->text()));
      if (w->toolTip() == markup) {
        ++hints;
        QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(w, &help);
        QVERIFY2(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")), qPrintable(QToolTip::text()));
        QToolTip::hideText();
      }
    }
    QVERIFY(labels >= 10);
    QVERIFY(hints >= 10);
    // The main window's link label, built by the program when a newer version is known.
    r.Main()->Check_Version = [](const std::function<void()>&) { return true; };
    r.Main()->Timer_UpdateTimer();
    QTRY_VERIFY(!r.Main()->Version_Job->Running());
    QVERIFY2(r.Main()->LL_Update->text().contains("&lt;b&gt;x&lt;/b&gt;"), qPrintable(r.Main()->LL_Update->text()));

    // The real message box, as the program shows it.
    Qt_Message_Box box;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(shown);
      seen = shown->textFormat() == Qt::PlainText && shown->text() == markup;
      shown->accept();
    });
    box.Show_Error(nullptr, markup);
    QVERIFY(seen);
  }

  void webLinksOpenTheHomePage() {
    Run r;
    r.Start();
    QTest::mouseClick(r.Main()->L_Velmora, Qt::LeftButton);
    QTest::mouseClick(r.W->About()->Label4, Qt::LeftButton);
    QTest::mouseClick(r.W->About()->Image1, Qt::LeftButton);
    const QString home = QStringLiteral("http://") + kMaker_Host + "/HOME/default.asp?frompg=KS40125";
    QCOMPARE(r.Urls.Opened, QStringList({home, home, home}));
    Drive_Modal(r.W->About(), [&] { r.Main()->Btn_Info->click(); }, [&] {
      QCOMPARE(r.W->About()->size(), QSize(406, 148));
      QCOMPARE(r.W->About()->windowTitle(), QStringLiteral("About..."));
      QCOMPARE(r.W->About()->Label10->text(), QStringLiteral("1.001"));
      Shot(r.W->About(), "about");
      r.W->About()->Btn_OK->click();
    });
  }

  void updateDeviceWritesTheImage() {
    Run r;
    r.Start();
    QDir().mkpath(r.Folder.File("PROJECTS/P/bin"));
    Activate_Project(r.WS, "P");
    auto press = [&] { Drive_Modal(r.W->BootTCP(), [&] { r.Main()->Btn_CreateBin->click(); }, [] {}); };
    // Nothing saved yet: refused with the way to Step 2; no image of the
    // record defaults (0.0.0.0, Modbus port 44818), and the dialog stays shut.
    r.Main()->Btn_CreateBin->click();  // would block in exec() if the dialog opened
    QCOMPARE(r.Messages.Errors(), QStringList({r.Text(2481)}));
    QVERIFY(!QFile::exists(r.Folder.File("PROJECTS/P/bin/bank.bin")));
    r.Messages.Clear();

    const std::string pargen = r.Folder.File("PROJECTS/P/ParGen.xml").toStdString();
    QVERIFY(Write_ParGen_File(pargen, ParGen_Defaults()));
    press();
    QByteArray first = Read_File(r.Folder.File("PROJECTS/P/bin/bank.bin"));
    QCOMPARE(first.size(), 2048);
    Device_Parameters p;
    Device_Image expected{};
    QVERIFY(Build_Device_Image(p, expected, pargen));
    QCOMPARE(first, QByteArray(reinterpret_cast<const char*>(expected.data()), 2048));
    press();
    QCOMPARE(Read_File(r.Folder.File("PROJECTS/P/bin/bank.bin")), first);
    QVERIFY(r.Messages.Errors().isEmpty());

    // A saved value that Set Communication would refuse (a hand edit): the
    // rule's message, the old image untouched, the dialog shut.
    ParGen_Values broken = ParGen_Defaults();
    broken.E_Port_Modbus_TCP_Slave = "70000";
    QVERIFY(Write_ParGen_File(pargen, broken));
    r.Main()->Btn_CreateBin->click();
    QCOMPARE(r.Messages.Errors().size(), 1);
    QCOMPARE(r.Messages.Errors()[0], Q(r.Texts[2482] + "\n" + Controllo_Message(Controllo_Dati(broken), r.Texts)));
    QCOMPARE(Read_File(r.Folder.File("PROJECTS/P/bin/bank.bin")), first);
    r.Messages.Clear();

    // Unparsable ParGen.xml: the reader's text (with line and column), nothing written.
    QVERIFY(Write_File(r.Folder.File("PROJECTS/P/ParGen.xml"), "<Par_Gen>\n<EtherNetIP_IP1>1</EtherNetIP_IP1>\n"));
    r.Main()->Btn_CreateBin->click();
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY2(r.Messages.Errors()[0].contains("line"), qPrintable(r.Messages.Errors()[0]));
    QCOMPARE(Read_File(r.Folder.File("PROJECTS/P/bin/bank.bin")), first);

    // The image cannot be written: reported, old file kept, the update dialog does not open.
    r.Messages.Clear();
    QVERIFY(Write_ParGen_File(pargen, ParGen_Defaults()));
    QDir(r.Folder.File("PROJECTS/P/bin")).removeRecursively();
    QVERIFY(Write_File(r.Folder.File("PROJECTS/P/bin"), "a file where the folder must be"));
    r.Main()->Btn_CreateBin->click();  // would block in exec() if the dialog opened
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY2(r.Messages.Errors()[0].startsWith(r.Text(2450) + "\n" + r.Folder.File("PROJECTS/P/bin/bank.bin") + "\n"),
             qPrintable(r.Messages.Errors()[0]));
  }
};

QTEST_MAIN(Main_Window_Test)
#include "tst_Main_Window.moc"
