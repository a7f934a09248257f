// The Software Options dialog offscreen: its pages, the language page with its
// flags and slots, the language change, the check boxes, OK and Cancel, and the
// manual version check (fake HTTP and once the real client on loopback).
#include <sys/stat.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QAccessible>
#include <QTabBar>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "base/Settings_File.h"
#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "base/Product.h"
#include "lang/ULang_Page.h"
#include "options/USoftOptions.h"
#include "options/Version_Check.h"
#include "platform/Curl_Http_Client.h"
#include "support/Fake_Services.h"
#include "support/Loopback_Http_Server.h"
#include "support/Test_Program.h"

using namespace tessora;
using namespace tessora::test;

namespace {

const QString kShipped_Language = QStringLiteral(TESSORA_TEST_DATA "/../../shipped/LANGUAGE");

// A 24-bit BMP of w x h: `key` in the bottom-left pixel and along the bottom
// row, `fill` elsewhere.
QByteArray Bmp(int w, int h, QRgb fill, QRgb key) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  for (int x = 0; x < w; ++x) image.setPixel(x, h - 1, key);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// The dialog alone, in its own program folder; no other window is created.
struct Dialog_Run : Program_Run {
  std::unique_ptr<TFSoftOptions> Dlg;

  Dialog_Run() {
    Init_Workspace_Folders(WS, Folder.Path());
    Set_Product_Constants(WS);
    Load_Language(Texts, WS.Language_Path, WS.Language_Name);
  }
  QString Lang_Dir() const { return Q(WS.Language_Path); }
  void Add_Language(const QString& name, const QByteArray& contents = "STR302 = X\r\n") {
    const QString path = Lang_Dir() + "/" + name + ".lng";
    QVERIFY2(Write_File(path, contents), qPrintable(path));
  }
  void Add_Shipped(const QString& file) {
    QFile::remove(Lang_Dir() + "/" + file);
    QVERIFY(QFile::copy(kShipped_Language + "/" + file, Lang_Dir() + "/" + file));
  }
  TFSoftOptions* Open() {
    if (!Dlg) Dlg = std::make_unique<TFSoftOptions>(WS, Texts, Services);
    Dlg->show();  // FormShow runs on every showing
    return Dlg.get();
  }
  void Close() { Dlg->reject(); }
  TLang_Page* Page() { return Dlg->TS_Language; }
  // Names of the slots shown, in slot order.
  QStringList Shown_Names() {
    QStringList names;
    for (int k = 0; k < TLang_Page::kSlots; ++k)
      if (!Page()->L_L[k]->isHidden()) names << Page()->L_L[k]->text();
    return names;
  }
};

// The whole program shown, for what goes through the main window.
struct Main_Run : Program_Run {
  void Start() {
    Program_Run::Start();
    Main()->show();
  }
  TFSoftOptions* Dlg() { return W->SoftOptions(); }
  QString Lang_Dir() const { return File(QStringLiteral("LANGUAGE")); }
};

}  // namespace

class Soft_Options_Test : public QObject {
  Q_OBJECT

 private slots:
  void layoutAndTexts() {
    Dialog_Run r;
    TFSoftOptions* d = r.Open();
    QCOMPARE(d->size(), QSize(509, 373));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QCOMPARE(d->windowTitle(), QStringLiteral("Software Options"));
    QCOMPARE(d->L_SW_Code->text(), QStringLiteral("KS40125"));
    QCOMPARE(d->L_SW_Desc->text(), QStringLiteral("Software Options"));
    QCOMPARE(d->Btn_OK->text(), QStringLiteral("OK"));
    QCOMPARE(d->Btn_Cancel->text(), QStringLiteral("Cancel"));
    for (QToolButton* b : {static_cast<QToolButton*>(d->Btn_OK), static_cast<QToolButton*>(d->Btn_Cancel),
                           static_cast<QToolButton*>(d->Btn_Check_Update),
                           static_cast<QToolButton*>(r.Page()->Btn_Prev), static_cast<QToolButton*>(r.Page()->Btn_Next)})
      QVERIFY2(b->toolButtonStyle() != Qt::ToolButtonIconOnly, qPrintable(b->objectName()));  // captions show
    QCOMPARE(d->Btn_OK->size(), QSize(110, 28));
    QCOMPARE(d->Btn_Cancel->size(), QSize(110, 28));
    QVERIFY(d->Btn_OK->x() < d->Btn_Cancel->x());
    QVERIFY(d->Btn_Cancel->x() + 110 < 509 / 2);
    QCOMPARE(d->Btn_Check_Update->size(), QSize(204, 28));
    QCOMPARE(d->Btn_Check_Update->text(), QStringLiteral("Check Available Update"));
    QCOMPARE(d->CB_En_Con->text(), QStringLiteral("Enable Internet Connection"));
    QCOMPARE(d->CB_Update->text(), QStringLiteral("Check Software Update at Start of Program"));
    QVERIFY(d->CB_Update->x() > d->CB_En_Con->x() && d->Btn_Check_Update->x() > d->CB_Update->x());
    QCOMPARE(d->CB_Soft_Set_Jump_Table->text(),
             QStringLiteral("Jump into next field in the tables by pressing the Enter Key"));
    QCOMPARE(d->CB_DoubleClick_Auto_Size->text(), QStringLiteral("Enable Auto Size of Table Columns by Double Click"));

    // Pages in order; the fourth exists with its tab hidden.
    QTabWidget* pc = d->PC_Options;
    QCOMPARE(pc->count(), 4);
    QCOMPARE(pc->widget(0), static_cast<QWidget*>(d->TS_Language));
    QCOMPARE(pc->widget(1), d->TS_Con_Options);
    QCOMPARE(pc->widget(2), d->TS_Soft_Settings);
    QCOMPARE(pc->widget(3), d->TS_AdvanceFunctions);
    QCOMPARE(pc->tabText(0), QStringLiteral("Language"));
    QCOMPARE(pc->tabText(1), QStringLiteral("Connection Options"));
    QCOMPARE(pc->tabText(2), QStringLiteral("Software Settings"));
    QVERIFY(pc->isTabVisible(0) && pc->isTabVisible(1) && pc->isTabVisible(2));
    QVERIFY(!pc->isTabVisible(3));
    QCOMPARE(pc->geometry(), QRect(0, 69, 509, 373 - 69 - 40));

    // Slot geometry: pictures 48 x 48 in two columns of three, names 16 px lower.
    const int lefts[2] = {24, 254}, label_lefts[2] = {80, 310}, tops[3] = {40, 94, 148};
    for (int k = 0; k < 6; ++k) {
      QCOMPARE(r.Page()->I_L[k]->objectName(), QStringLiteral("I_L%1").arg(k + 1));
      QCOMPARE(r.Page()->I_L[k]->geometry(), QRect(lefts[k / 3], tops[k % 3], 48, 48));
      QCOMPARE(r.Page()->L_L[k]->pos(), QPoint(label_lefts[k / 3], tops[k % 3] + 16));
    }
    QCOMPARE(r.Page()->Btn_Prev->text(), QStringLiteral("Previous"));
    QCOMPARE(r.Page()->Btn_Next->text(), QStringLiteral("Next"));
    QVERIFY(r.Page()->Btn_Prev->x() < r.Page()->L_Page_Lang->x());
    QVERIFY(r.Page()->L_Page_Lang->geometry().right() < r.Page()->Btn_Next->x());
    r.Close();
  }

  // Visible slots, page label and page buttons for several numbers of language files.
  void languagePages_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<QList<int>>("slots_per_page");  // expected visible slots on page 1, 2, ...
    QTest::newRow("none") << 0 << QList<int>{0};
    QTest::newRow("six") << 6 << QList<int>{6};
    QTest::newRow("seven") << 7 << QList<int>{6, 1};
    QTest::newRow("thirteen") << 13 << QList<int>{6, 6, 1};
  }
  void languagePages() {
    QFETCH(int, files);
    QFETCH(QList<int>, slots_per_page);
    Dialog_Run r;
    // Names created in a mixed order and case; shown sorted without regard to case.
    QStringList names;
    for (int i = files - 1; i >= 0; --i) {
      const QString name = QStringLiteral("%1ang%2").arg(i % 2 ? QStringLiteral("l") : QStringLiteral("L")).arg(i, 2, 10, QChar('0'));
      r.Add_Language(name);
      names.prepend(name);
    }
    TFSoftOptions* d = r.Open();
    const int pages = files == 0 ? 0 : static_cast<int>(slots_per_page.size());
    QCOMPARE(d->Pages(), pages);
    QCOMPARE(static_cast<int>(d->SL_Languages.size()), files);

    auto check_page = [&](int page) {
      QCOMPARE(d->Show_Page, page);
      const int n = slots_per_page[page - 1];
      const QStringList expected = names.mid((page - 1) * 6, n);
      QCOMPARE(r.Shown_Names(), expected);
      for (int k = 0; k < 6; ++k) {
        QCOMPARE(r.Page()->I_L[k]->isHidden(), k >= n);
        QCOMPARE(r.Page()->L_L[k]->isHidden(), k >= n);
      }
      const int shown_number = pages == 0 ? 0 : page;
      QCOMPARE(r.Page()->L_Page_Lang->text(), QStringLiteral("Page %1 / %2").arg(shown_number).arg(pages));
      QCOMPARE(r.Page()->Btn_Prev->isHidden(), page == 1);
      QCOMPARE(r.Page()->Btn_Next->isHidden(), page >= pages);
    };

#define CHECK_PAGE(page)                    \
  do {                                      \
    check_page(page);                       \
    if (QTest::currentTestFailed()) return; \
  } while (0)

    // With a default flag every slot that offers a language shows a picture.
    QVERIFY(Write_File(r.Lang_Dir() + "/DefaultFlag.bmp", Bmp(48, 32, qRgb(10, 200, 10), qRgb(255, 0, 255))));
    d->Create_Lang_List();

    CHECK_PAGE(1);
    // Previous on page 1 does nothing.
    d->Btn_NextClick(r.Page()->Btn_Prev);
    CHECK_PAGE(1);
    for (int page = 2; page <= pages; ++page) {
      QTest::mouseClick(r.Page()->Btn_Next, Qt::LeftButton);
      CHECK_PAGE(page);
    }
    // Next on the last page (and with no page at all) does nothing.
    d->Btn_NextClick(r.Page()->Btn_Next);
    CHECK_PAGE(std::max(pages, 1));
    if (pages > 1) {
      QTest::mouseClick(r.Page()->Btn_Prev, Qt::LeftButton);
      CHECK_PAGE(pages - 1);
    }
    // Reopening shows page 1 again.
    r.Close();
    r.Open();
    CHECK_PAGE(1);
    QCOMPARE(r.Page()->L_Sel_Lang->text(), QStringLiteral("Selected Language : English"));

    if (files == 0) {
      // Nothing offered: a click on the first slot asks nothing and changes nothing.
      d->LangClick(r.Page()->L_L[0]);
      d->LangClick(r.Page()->I_L[0]);
      QVERIFY(r.Messages.Calls.empty());
      QCOMPARE(d->Language_In_Use, std::string("English"));
    }
    r.Close();
  }

  void listingSkipsReadOnlyFilesAndFolders() {
    Dialog_Run r;
    r.Add_Language("Beta");
    r.Add_Language("alpha");
    r.Add_Language("Locked");
    QVERIFY(::chmod((r.Lang_Dir() + "/Locked.lng").toLocal8Bit().constData(), 0444) == 0);
    QDir().mkpath(r.Lang_Dir() + "/Folder.lng");
    QVERIFY(Write_File(r.Lang_Dir() + "/Notes.txt", "x"));
    r.Open();
    QCOMPARE(r.Shown_Names(), (QStringList{"alpha", "Beta"}));
    QCOMPARE(r.Dlg->SL_Languages, (std::vector<std::string>{"alpha.lng", "Beta.lng"}));
    r.Close();
  }

  // A language's own flag, else DefaultFlag.bmp, else its name alone.
  void flagFallbacks() {
    Dialog_Run r;
    r.Add_Language("Aaa");
    r.Add_Language("Bbb");
    r.Add_Language("Ccc");
    QVERIFY(Write_File(r.Lang_Dir() + "/Aaa.bmp", Bmp(48, 32, qRgb(200, 0, 0), qRgb(0, 0, 255))));
    QVERIFY(Write_File(r.Lang_Dir() + "/Ccc.bmp", "this is not a picture"));
    TFSoftOptions* d = r.Open();
    TLang_Page* p = r.Page();

    // No DefaultFlag.bmp: Bbb and the unreadable Ccc show their names alone.
    QCOMPARE(r.Shown_Names(), (QStringList{"Aaa", "Bbb", "Ccc"}));
    QVERIFY(!p->I_L[0]->isHidden());
    QVERIFY(p->I_L[1]->isHidden() && !p->L_L[1]->isHidden());
    QVERIFY(p->I_L[2]->isHidden() && !p->L_L[2]->isHidden());

    // Own flag: unscaled, and the colour of its bottom-left pixel is transparent.
    QPixmap own = p->I_L[0]->pixmap();
    QCOMPARE(own.size(), QSize(48, 32));
    QImage img = own.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(img.pixel(0, 31)), 0);
    QCOMPARE(qAlpha(img.pixel(47, 31)), 0);
    QCOMPARE(img.pixel(24, 10), qRgba(200, 0, 0, 255));
    QVERIFY(p->I_L[0]->alignment() & Qt::AlignTop);
    QVERIFY(p->I_L[0]->alignment() & Qt::AlignLeft);
    QVERIFY(!p->I_L[0]->hasScaledContents());

    // With DefaultFlag.bmp: Bbb takes it; the next opening shows it.
    QVERIFY(Write_File(r.Lang_Dir() + "/DefaultFlag.bmp", Bmp(20, 10, qRgb(0, 128, 0), qRgb(255, 255, 255))));
    r.Close();
    r.Open();
    QVERIFY(!p->I_L[1]->isHidden());
    QCOMPARE(p->I_L[1]->pixmap().size(), QSize(20, 10));
    QCOMPARE(p->I_L[0]->pixmap().size(), QSize(48, 32));
    // A flag that does not read as a picture leaves the name alone (no fallback of its own).
    QVERIFY(p->I_L[2]->isHidden() && !p->L_L[2]->isHidden());

    // A missing flag after a slot had one: the stale picture goes.
    QFile::remove(r.Lang_Dir() + "/Aaa.bmp");
    QFile::remove(r.Lang_Dir() + "/DefaultFlag.bmp");
    d->Create_Lang_List();
    QVERIFY(p->I_L[0]->isHidden() && !p->L_L[0]->isHidden());
    QVERIFY(p->I_L[0]->pixmap().isNull());
    r.Close();
  }

  // Clicking a picture or a name asks the question; No changes nothing, Yes
  // loads the texts at once and keeps the page, the stored setting waits for OK.
  void languageChangeAnswers() {
    Dialog_Run r;
    for (const char* n : {"A", "B", "C", "D", "E", "F"}) r.Add_Language(n);
    r.Add_Shipped("Italiano.lng");
    r.Add_Shipped("Italiano.bmp");
    TFSoftOptions* d = r.Open();
    QTest::mouseClick(r.Page()->Btn_Next, Qt::LeftButton);
    QCOMPARE(r.Shown_Names(), QStringList{"Italiano"});

    r.Messages.Answers = {false};
    QTest::mouseClick(r.Page()->I_L[0], Qt::LeftButton);
    QCOMPARE(r.Messages.Questions(), QStringList{"Do you want to change the Language from English to Italiano?"});
    QCOMPARE(d->Language_In_Use, std::string("English"));
    QCOMPARE(r.Text(300), QStringLiteral("Software Options"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Software Options"));

    r.Messages.Clear();
    r.Messages.Answers = {true};
    QTest::mouseClick(r.Page()->L_L[0], Qt::LeftButton);
    QCOMPARE(r.Messages.Questions().size(), 1);
    QCOMPARE(d->Language_In_Use, std::string("Italiano"));
    QCOMPARE(r.WS.Language_Name, std::string("English"));  // unchanged until OK
    QCOMPARE(r.Text(300), QStringLiteral("Opzioni del software"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Opzioni del software"));
    QCOMPARE(d->PC_Options->tabText(0), QStringLiteral("Lingua"));
    QCOMPARE(r.Page()->L_Sel_Lang->text(), QStringLiteral("Lingua selezionata : Italiano"));
    QCOMPARE(r.Page()->L_Page_Lang->text(), QStringLiteral("Pagina 2 / 2"));
    QCOMPARE(d->Show_Page, 2);
    QCOMPARE(r.Shown_Names(), QStringList{"Italiano"});
    QVERIFY(!r.Page()->Btn_Prev->isHidden());

    // The same language again: the question names it twice.
    r.Messages.Clear();
    r.Messages.Answers = {false};
    d->LangClick(r.Page()->I_L[0]);
    QCOMPARE(r.Messages.Questions(),
             QStringList{"Vuoi cambiare la lingua da Italiano a Italiano?"});

    d->Btn_OKClick();
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(r.WS.Language_Name, std::string("Italiano"));
  }

  // A chosen file that vanished after the listing: English texts, and the
  // stored setting is still put back.
  void languageFileGoneBeforeTheClick() {
    Dialog_Run r;
    r.Add_Language("Zulu", "STR300 = Zulu title\r\n");
    TFSoftOptions* d = r.Open();
    QFile::remove(r.Lang_Dir() + "/Zulu.lng");
    r.Messages.Answers = {true};
    d->LangClick(r.Page()->L_L[0]);
    QCOMPARE(d->Language_In_Use, std::string("Zulu"));
    QCOMPARE(r.WS.Language_Name, std::string("English"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Software Options"));
    QVERIFY(r.Messages.Errors().isEmpty());  // a file gone is no file to read
    r.Close();
  }

  // A listed file that cannot be read (here: larger than the cap of language
  // files) is said in an error box, with the file and the reason; English stays.
  void languageFileNotReadIsSaid() {
    Dialog_Run r;
    r.Add_Language("Gross", "STR300 = Gross title\r\n");
    QVERIFY(QFile::resize(r.Lang_Dir() + "/Gross.lng", 17 << 20));  // sparse: no disk space used
    TFSoftOptions* d = r.Open();
    r.Messages.Answers = {true};
    d->LangClick(r.Page()->L_L[0]);
    QCOMPARE(d->Language_In_Use, std::string("Gross"));
    QCOMPARE(d->windowTitle(), QStringLiteral("Software Options"));
    const QStringList errors = r.Messages.Errors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(r.Text(2428) + "\n") && errors[0].contains(r.Lang_Dir() + "/Gross.lng") &&
                 errors[0].contains("too large"),
             qPrintable(errors[0]));
    r.Close();
  }

  void checkBoxRules() {
    Dialog_Run r;
    r.WS.Enable_Internet = true;
    r.WS.Enable_Update = true;
    TFSoftOptions* d = r.Open();
    QVERIFY(d->CB_Update->isEnabled() && d->CB_Update->isChecked());
    QVERIFY(d->Btn_Check_Update->isEnabled());

    // Internet off: the update box is disabled but keeps its mark; no manual check.
    d->PC_Options->setCurrentWidget(d->TS_Con_Options);
    QTest::mouseClick(d->CB_En_Con, Qt::LeftButton, {}, QPoint(6, d->CB_En_Con->height() / 2));
    QVERIFY(!d->CB_En_Con->isChecked());
    QVERIFY(!d->CB_Update->isEnabled());
    QVERIFY(d->CB_Update->isChecked());
    QVERIFY(!d->Btn_Check_Update->isEnabled());

    // Internet on, update off: the button stays disabled; checking update enables it at once.
    d->CB_En_Con->setChecked(true);
    QVERIFY(d->CB_Update->isEnabled());
    d->CB_Update->setChecked(false);
    QVERIFY(!d->Btn_Check_Update->isEnabled());
    QTest::mouseClick(d->CB_Update, Qt::LeftButton, {}, QPoint(6, d->CB_Update->height() / 2));
    QVERIFY(d->CB_Update->isChecked());
    QVERIFY(d->Btn_Check_Update->isEnabled());

    // OK with internet off stores the update mark of the disabled box.
    d->CB_En_Con->setChecked(false);
    d->CB_Soft_Set_Jump_Table->setChecked(true);
    bool switched = false;
    d->Switch_Timer_Update = [&] {
      switched = true;
      // The flags are stored before the timer is switched.
      QVERIFY(!r.WS.Enable_Internet);
      QVERIFY(r.WS.Enable_Update);
    };
    d->Btn_OKClick();
    QVERIFY(switched);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(!r.WS.Enable_Internet);
    QVERIFY(r.WS.Enable_Update);
    QVERIFY(r.WS.Enable_Jump_Field_Tables);
    QVERIFY(!r.WS.Double_Click_Auto_Size);
  }

  // Every opening: language page first, boxes from the stored settings (a
  // Cancel forgets the changes), no result of an earlier check.
  void everyOpeningStartsFromTheStoredSettings() {
    Dialog_Run r;
    r.WS.Enable_Internet = true;
    r.WS.Enable_Update = false;
    r.WS.Double_Click_Auto_Size = true;
    TFSoftOptions* d = r.Open();
    QCOMPARE(d->PC_Options->currentWidget(), static_cast<QWidget*>(d->TS_Language));
    QVERIFY(d->CB_En_Con->isChecked());
    QVERIFY(!d->CB_Update->isChecked());
    QVERIFY(!d->Btn_Check_Update->isEnabled());
    QVERIFY(d->CB_DoubleClick_Auto_Size->isChecked());

    d->PC_Options->setCurrentWidget(d->TS_Soft_Settings);
    d->CB_En_Con->setChecked(false);
    d->CB_Update->setChecked(true);
    d->CB_DoubleClick_Auto_Size->setChecked(false);
    d->CB_Soft_Set_Jump_Table->setChecked(true);
    d->LL_Check_Update->show();
    QTest::mouseClick(d->Btn_Cancel, Qt::LeftButton);
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QVERIFY(r.WS.Enable_Internet && !r.WS.Enable_Update && r.WS.Double_Click_Auto_Size &&
            !r.WS.Enable_Jump_Field_Tables);

    r.Open();
    QCOMPARE(d->PC_Options->currentWidget(), static_cast<QWidget*>(d->TS_Language));
    QVERIFY(d->CB_En_Con->isChecked());
    QVERIFY(d->CB_Update->isEnabled());
    QVERIFY(!d->CB_Update->isChecked());
    QVERIFY(!d->Btn_Check_Update->isEnabled());
    QVERIFY(d->CB_DoubleClick_Auto_Size->isChecked());
    QVERIFY(!d->CB_Soft_Set_Jump_Table->isChecked());
    QVERIFY(d->LL_Check_Update->isHidden());
    r.Close();
  }

  // The manual check with a scripted service.
  void manualCheck_data() {
    QTest::addColumn<QString>("reply");  // "<none>": the request failed
    QTest::addColumn<bool>("fails_by_throwing");
    QTest::addColumn<bool>("newer");
    QTest::newRow("newer") << "VER. 1.002" << false << true;
    QTest::newRow("newer, blanks and line break around") << " \r\nver. 1.002 \r\n" << false << true;
    QTest::newRow("equal") << "VER. 1.001" << false << false;
    QTest::newRow("older") << "VER. 0.999" << false << false;
    QTest::newRow("unknown code") << "ver. 0.000" << false << false;
    QTest::newRow("empty reply") << "" << false << false;
    QTest::newRow("unreadable") << "VER. 10.01" << false << false;
    QTest::newRow("request failed") << "<none>" << false << false;
    QTest::newRow("client threw") << "VER. 1.002" << true << false;
  }
  void manualCheck() {
    QFETCH(QString, reply);
    QFETCH(bool, fails_by_throwing);
    QFETCH(bool, newer);
    Dialog_Run r;
    r.WS.Enable_Internet = r.WS.Enable_Update = true;
    if (reply != "<none>") r.Http.Reply = S(reply);
    r.Http.Throw = fails_by_throwing;
    // The request waits for the window's thread to run a timer: it would wait
    // in vain if the click held that thread until the reply.
    std::atomic<bool> timer_ran = false;
    r.Http.During = [&] {
      for (int i = 0; i < 500 && !timer_ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    TFSoftOptions* d = r.Open();
    d->PC_Options->setCurrentWidget(d->TS_Con_Options);
    QVERIFY(d->LL_Check_Update->isHidden());

    QTest::mouseClick(d->Btn_Check_Update, Qt::LeftButton);
    QVERIFY(d->Version_Job->Running());
    QTimer::singleShot(0, d, [&] { timer_ran = true; });
    QTRY_VERIFY(!d->Version_Job->Running());
    QVERIFY(timer_ran);
    QCOMPARE(r.Http.Requests.size(), size_t(1));
    const Http_Request& sent = r.Http.Requests[0];
    QCOMPARE(sent.Path_And_Query, std::string("/home/download/GetversionSW.asp?nomesw=KS40125"));
    QVERIFY(!d->LL_Check_Update->isHidden());
    const QString label = d->LL_Check_Update->text();
    if (newer) {
      QCOMPARE(label, Q(Version_Link_Html("New Version Available. Click Here for more Details")));
      QVERIFY(label.contains(Q(Download_Page_Url())));
      QVERIFY(label.contains(QStringLiteral("http://www.velmora.com/Home/download/download.asp#KD40125")));
      // The link goes to the default browser.
      emit d->LL_Check_Update->linkActivated(Q(Download_Page_Url()));
      QCOMPARE(r.Urls.Opened, QStringList{Q(Download_Page_Url())});
    } else {
      QCOMPARE(label, QStringLiteral("No Update Available"));
      QVERIFY(!label.contains("<a"));
    }
    QVERIFY(r.Messages.Calls.empty());  // nothing is reported
    QCOMPARE(d->Conv_Version("VER. 1.002"), 1002);
    r.Close();
    r.Open();
    QVERIFY(d->LL_Check_Update->isHidden());
    r.Close();
  }

  // A check whose reply never comes: a second click starts nothing, and the
  // end of its owner ends the request at its next wait instead of waiting for
  // the network; the result is never delivered.
  void versionJobEndsWithItsOwner() {
    std::atomic<int> started = 0;
    bool delivered = false;
    auto job = std::make_unique<TVersion_Check>();
    const auto endless = [&](const std::function<void()>& idle) {
      ++started;
      for (;;) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return true;
    };
    QVERIFY(job->Start(endless, [&](bool) { delivered = true; }));
    QVERIFY(!job->Start(endless, [&](bool) { delivered = true; }));
    QTRY_COMPARE(started.load(), 1);
    QElapsedTimer clock;
    clock.start();
    job.reset();
    QVERIFY(clock.elapsed() < 5000);
    QTest::qWait(50);
    QVERIFY(!delivered);
    QCOMPARE(started.load(), 1);
  }

  void manualCheckWithoutHttpClientIsNoUpdate() {
    Dialog_Run r;
    r.Services.Http = nullptr;
    TFSoftOptions* d = r.Open();
    QVERIFY(!d->Check_Version());
    d->Btn_Check_UpdateClick();
    QTRY_VERIFY(!d->Version_Job->Running());
    QCOMPARE(d->LL_Check_Update->text(), QStringLiteral("No Update Available"));
    r.Close();
  }

  // The real client against a loopback server (never the maker's host).
  void manualCheckOverLoopback() {
    Loopback_Http_Server server(Loopback_Http_Server::Ok("VER. 1.002\r\n"));
    Unused_Loopback_Port dead;
    Curl_Http_Client client(std::chrono::seconds(2), std::chrono::seconds(5));
    Dialog_Run r;
    r.Services.Http = &client;
    TFSoftOptions* d = r.Open();
    d->Version_Req.Host = "127.0.0.1";
    d->Version_Req.Port = server.Port();

    d->Btn_Check_UpdateClick();
    QTRY_VERIFY(!d->Version_Job->Running());
    QVERIFY(d->LL_Check_Update->text().contains(QStringLiteral("<a href=")));
    QVERIFY(server.Request().rfind("GET /home/download/GetversionSW.asp?nomesw=KS40125 HTTP/1.0\r\n", 0) == 0);
    QVERIFY(server.Request().find("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n") != std::string::npos);

    // Nothing listening: no update, no message.
    d->Version_Req.Port = dead.Port();
    d->Btn_Check_UpdateClick();
    QTRY_VERIFY(!d->Version_Job->Running());
    QCOMPARE(d->LL_Check_Update->text(), QStringLiteral("No Update Available"));
    QVERIFY(r.Messages.Calls.empty());
    r.Close();
  }

  // Through the program: the language change reaches the main window, OK stores
  // it in Tessora.xml, Cancel keeps the old setting while the texts stay changed.
  void languageChangeThroughTheProgram() {
    for (bool confirm : {true, false}) {
      Main_Run r;
      QDir().mkpath(r.Lang_Dir());
      for (const char* f : {"English.lng", "English.bmp", "Italiano.lng", "Italiano.bmp", "DefaultFlag.bmp"})
        QVERIFY(QFile::copy(kShipped_Language + "/" + f, r.Lang_Dir() + "/" + f));
      r.Start();
      TFTessoraFirmWare* m = r.Main();
      TFSoftOptions* d = r.Dlg();
      QCOMPARE(m->Btn_Opz->toolTip(), QStringLiteral("Options"));
      r.Messages.Answers = {true};
      Drive_Modal(
          d, [&] { QTest::mouseClick(m->Btn_Opz, Qt::LeftButton); },
          [&] {
            QCOMPARE(r.Dlg()->TS_Language->L_L[1]->text(), QStringLiteral("Italiano"));
            QTest::mouseClick(d->TS_Language->I_L[1], Qt::LeftButton);
            QCOMPARE(m->Btn_Opz->toolTip(), QStringLiteral("Opzioni"));
            QCOMPARE(m->Btn_New->text(), QStringLiteral("Nuova configurazione"));
            QCOMPARE(d->Btn_OK->text(), QStringLiteral("OK"));
            QCOMPARE(d->Btn_Cancel->text(), QStringLiteral("Annulla"));
            QCOMPARE(r.WS.Language_Name, std::string("English"));
            QTest::mouseClick(confirm ? d->Btn_OK : d->Btn_Cancel, Qt::LeftButton);
          });
      const QByteArray xml = Read_File(r.Folder.File("Tessora.xml"));
      if (confirm) {
        QCOMPARE(r.WS.Language_Name, std::string("Italiano"));
        QVERIFY(xml.contains("<language>Italiano</language>"));
      } else {
        QCOMPARE(r.WS.Language_Name, std::string("English"));
        QVERIFY(xml.isEmpty());  // Cancel writes nothing
        // The windows keep the new language until the program ends.
        QCOMPARE(m->Btn_Opz->toolTip(), QStringLiteral("Opzioni"));
      }
    }
  }

  // The keyboard alone: Tab reaches each language shown, the arrow keys move
  // between them, Enter asks as a click does and OK (Space) stores the
  // choice. The tab bar's arrows stop at the last page shown. Each language
  // is a named control with a press action for screen readers.
  void languageByKeyboardAlone() {
    Main_Run r;
    QDir().mkpath(r.Lang_Dir());
    for (const char* f : {"Deutsch.lng", "English.lng", "Italiano.lng", "Italiano.bmp", "DefaultFlag.bmp"})
      QVERIFY(QFile::copy(kShipped_Language + "/" + f, r.Lang_Dir() + "/" + f));
    r.Start();
    TFTessoraFirmWare* m = r.Main();
    TFSoftOptions* d = r.Dlg();
    r.Messages.Answers = {true};
    QStringList focus_path;
    auto key = [&](int k) {
      QWidget* at = d->focusWidget() ? d->focusWidget() : static_cast<QWidget*>(d);
      QTest::keyClick(at, static_cast<Qt::Key>(k));
      focus_path << (d->focusWidget() ? d->focusWidget()->objectName() : QStringLiteral("-"));
    };
    auto tab_to = [&](QWidget* target) {
      for (int i = 0; i < 20 && d->focusWidget() != target; ++i) key(Qt::Key_Tab);
      return d->focusWidget() == target;
    };
    TLang_Page* page = nullptr;
    Drive_Modal(
        d, [&] { QTest::keyClick(m->Btn_Opz, Qt::Key_Space); },
        [&] {
          page = d->TS_Language;
          QCOMPARE(d->Show_Page, 1);
          QVERIFY2(tab_to(d->PC_Options->tabBar()), qPrintable(focus_path.join(QLatin1Char(' '))));
          for (int i = 0; i < 4; ++i) key(Qt::Key_Right);
          QCOMPARE(d->PC_Options->currentIndex(), 2);  // never the hidden fourth page
          for (int i = 0; i < 2; ++i) key(Qt::Key_Left);
          QCOMPARE(d->PC_Options->currentIndex(), 0);

          QVERIFY2(tab_to(page->L_L[0]), qPrintable(focus_path.join(QLatin1Char(' '))));
          for (int k = 0; k < 3; ++k) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(page->L_L[k]);
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->text(QAccessible::Name), QStringList({"Deutsch", "English", "Italiano"})[k]);
            QVERIFY(a->state().focusable);
            QVERIFY(a->actionInterface() &&
                    a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
          }
          key(Qt::Key_Down);
          key(Qt::Key_Down);
          QCOMPARE(d->focusWidget(), page->L_L[2]);
          key(Qt::Key_Down);  // the last language shown: stays
          key(Qt::Key_Right);  // no second column on this page
          QCOMPARE(d->focusWidget(), page->L_L[2]);
          QVERIFY(r.Messages.Questions().isEmpty());
          key(Qt::Key_Return);
          QCOMPARE(r.Messages.Questions(),
                   QStringList{"Do you want to change the Language from English to Italiano?"});
          QCOMPARE(d->Language_In_Use, std::string("Italiano"));
          QCOMPARE(m->Btn_Opz->toolTip(), QStringLiteral("Opzioni"));
          QVERIFY(tab_to(d->Btn_OK));
          key(Qt::Key_Space);
        });
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(r.WS.Language_Name, std::string("Italiano"));
    QVERIFY(Read_File(r.Folder.File("Tessora.xml")).contains("<language>Italiano</language>"));

    // A screen reader's press action asks the same question, once the request
    // has returned; Space and Enter do so too.
    r.Messages.Clear();
    r.Messages.Answers = {false, false, false};
    d->show();
    QAccessibleInterface* english = QAccessible::queryAccessibleInterface(page->L_L[1]);
    english->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(r.Messages.Questions().isEmpty());
    QTRY_COMPARE(r.Messages.Questions().size(), 1);
    QTest::keyClick(page->L_L[0], Qt::Key_Space);
    QTest::keyClick(page->L_L[0], Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(r.Messages.Questions(), QStringList({"Vuoi cambiare la lingua da Italiano a English?",
                                                  "Vuoi cambiare la lingua da Italiano a Deutsch?",
                                                  "Vuoi cambiare la lingua da Italiano a Deutsch?"}));
    r.Dlg()->reject();
  }

  // Pictures of the three pages with shipped languages and flags. Saved when
  // TESSORA_SCREENSHOT_DIR names a folder.
  void screenshots() {
    Dialog_Run r;
    for (const char* f : {"English.lng", "English.bmp", "Italiano.lng", "Italiano.bmp", "DefaultFlag.bmp"})
      r.Add_Shipped(f);
    r.Add_Language("Deutsch", "STR302 = Sprache\r\n");
    r.WS.Enable_Internet = true;
    r.WS.Enable_Update = true;
    TFSoftOptions* d = r.Open();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    const QString dir = qEnvironmentVariable("TESSORA_SCREENSHOT_DIR");
    const char* names[] = {"language", "connection", "settings"};
    for (int i = 0; i < 3; ++i) {
      d->PC_Options->setCurrentIndex(i);
      if (i == 1) {
        r.Http.Reply = "VER. 1.002";
        d->Btn_Check_UpdateClick();
        QTRY_VERIFY(!d->Version_Job->Running());
      }
      QPixmap shot = d->grab();
      QCOMPARE(shot.size(), QSize(509, 373));
      if (!dir.isEmpty()) QVERIFY(shot.save(dir + QStringLiteral("/options_%1.png").arg(names[i])));
    }
    // Two language pages: Next on the first, Previous on the second.
    for (const char* n : {"Espanol", "Francais", "Nederlands", "Polski", "Svenska"}) r.Add_Language(n);
    d->PC_Options->setCurrentIndex(0);
    d->Create_Lang_List();
    if (!dir.isEmpty()) QVERIFY(d->grab().save(dir + QStringLiteral("/options_language_page1.png")));
    d->Btn_NextClick(r.Page()->Btn_Next);
    if (!dir.isEmpty()) QVERIFY(d->grab().save(dir + QStringLiteral("/options_language_page2.png")));
    r.Close();
  }
};

QTEST_MAIN(Soft_Options_Test)
#include "tst_USoftOptions.moc"
