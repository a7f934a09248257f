// Every shipped language, English included, on every window at its specified
// size: no caption is wider than its control (a label than its own width, a
// list's cell than its column), runs out of its window or box, or runs into a
// neighbouring control. Widths are measured with the control's own font (the
// window font) by QFontMetrics::horizontalAdvance.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QRegularExpression>
#include <QtTest>

#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "lang/Language_File.h"
#include "options/USoftOptions.h"
#include "pargen/UParGen.h"
#include "support/Fake_Network.h"
#include "support/Test_Program.h"
#include "support/Update_Device_Run.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

using namespace tessora;
using namespace tessora::test;

namespace {

const QString kShipped = QStringLiteral(TESSORA_TEST_DATA "/../../shipped/LANGUAGE");

int Advance(const QWidget* w, const QString& text) { return QFontMetrics(w->font()).horizontalAdvance(text); }

// Where the caption's ink lies, in the parent's coordinates: as wide as its
// advance, as high as its glyphs reach above and below the base line.
QRect Text_Rect(const QWidget* w, const QString& text, int advance) {
  const QFontMetrics fm(w->font());
  const QRect glyphs = fm.tightBoundingRect(text);
  return QRect(w->x(), w->y() + (w->height() - fm.height()) / 2 + fm.ascent() + glyphs.top(), advance,
               glyphs.height());
}

class Fit_Check {
 public:
  explicit Fit_Check(QString language) : language_(std::move(language)) {}
  QStringList Failures;

  void Window(QWidget* window, const QString& state) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(window) || w->window() != window) continue;
      const QString where = state + QStringLiteral(" / ") + w->objectName();
      if (auto* box = qobject_cast<QCheckBox*>(w)) {
        Within_Parent(w, w->geometry(), where, box->text());
        Clear_Of_Siblings(w, w->geometry(), where, box->text());
      } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        Button(b, where);
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        Group_Title(g, where);
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        Label(l, where);
      } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        if (tabs->tabBar()->sizeHint().width() > tabs->width())
          Fail(where, QStringLiteral("tabs"), tabs->tabBar()->sizeHint().width(), tabs->width());
      } else if (auto* list = qobject_cast<QTreeWidget*>(w)) {
        Column_Captions(list, where);
        Cells(list, where);
      }
    }
  }

 private:
  QString language_;

  void Fail(const QString& where, const QString& text, int needed, int room) {
    Failures << QStringLiteral("%1: %2 \"%3\" needs %4 px, has %5").arg(language_, where, text).arg(needed).arg(room);
  }

  // A flat picture button: border, padding and the picture beside the caption
  // leave this much room for the caption.
  void Button(QAbstractButton* b, const QString& where) {
    if (b->text().isEmpty()) return;
    int room = b->width() - 2 - 4 - 4;
    auto* tool = qobject_cast<QToolButton*>(b);
    if (!b->icon().isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly))
      room -= b->iconSize().width() + 4;
    const int needed = Advance(b, b->text());
    if (needed > room) Fail(where, b->text(), needed, room);
  }

  // Each column's caption within its section, clear of the padding on both sides.
  void Column_Captions(QTreeWidget* list, const QString& where) {
    const QHeaderView* header = list->header();
    for (int c = 0; c < list->columnCount(); ++c) {
      const QString text = list->headerItem()->text(c);
      const int room = header->sectionSize(c) - 2 * 4;
      const int needed = QFontMetrics(header->font()).horizontalAdvance(text);
      if (needed > room) Fail(where + QStringLiteral(" column %1").arg(c), text, needed, room);
    }
  }

  // Each cell's text within its column: on one line, or wrapped onto lines
  // the row is high enough for (no word wider than the column).
  void Cells(QTreeWidget* list, const QString& where) {
    const QFontMetrics fm(list->font());
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = list->topLevelItem(row);
      for (int c = 0; c < list->columnCount(); ++c) {
        const QString text = item->text(c);
        if (text.isEmpty()) continue;
        const QRect cell = list->visualItemRect(item);
        const int room = list->header()->sectionSize(c) - 2 * 4;
        const QString place = where + QStringLiteral(" row %1 column %2").arg(row).arg(c);
        if (!list->wordWrap()) {
          if (fm.horizontalAdvance(text) > room) Fail(place, text, fm.horizontalAdvance(text), room);
          continue;
        }
        const QRect wrapped = fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
        if (wrapped.width() > room) Fail(place, text, wrapped.width(), room);
        if (wrapped.height() > cell.height())
          Fail(place + QStringLiteral(" (lines higher than the row)"), text, wrapped.height(), cell.height());
      }
    }
  }

  // The caption stands on the frame line from 8 px, clear of the box's
  // collapse button.
  void Group_Title(QGroupBox* g, const QString& where) {
    int room = g->width() - 8 - 8;
    for (auto* b : g->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
      if (b->isVisibleTo(g) && b->y() < 20 && b->text().isEmpty()) room = std::min(room, b->x() - 8 - 4);
    const int needed = Advance(g, g->title());
    if (needed > room) Fail(where, g->title(), needed, room);
  }

  void Label(QLabel* l, const QString& where) {
    if (l->text().trimmed().isEmpty() || !l->pixmap().isNull()) return;
    const QString text = l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())
                             ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                             : l->text();
    // A block that wraps its lines (Update Device's summary): every word
    // within its width, every line within its height.
    if (l->wordWrap()) {
      for (const QString& word : text.split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]+")), Qt::SkipEmptyParts))
        if (Advance(l, word) > l->width()) Fail(where + QStringLiteral(" (a word)"), word, Advance(l, word), l->width());
      if (l->heightForWidth(l->width()) > l->height())
        Fail(where + QStringLiteral(" (its lines' height)"), text, l->heightForWidth(l->width()), l->height());
      return;
    }
    const int needed = Advance(l, text);
    // Every label holds its text within its own width: on one line, or, where
    // it wraps, on the lines its height has room for.
    const QRect own = l->contentsRect();
    if (l->wordWrap()) {
      const QRect wrapped = QFontMetrics(l->font()).boundingRect(own, Qt::TextWordWrap, text);
      if (wrapped.width() > own.width()) Fail(where, text, wrapped.width(), own.width());
      if (wrapped.height() > own.height())
        Fail(where + QStringLiteral(" (lines higher than the label)"), text, wrapped.height(), own.height());
    } else if (needed > own.width()) {
      Fail(where + QStringLiteral(" (cut at its own edge)"), text, needed, own.width());
    }
    if (l->wordWrap() || l->alignment() & (Qt::AlignHCenter | Qt::AlignRight) || l->textFormat() == Qt::RichText)
      return;
    const QRect ink = Text_Rect(l, text, needed);
    Within_Parent(l, ink, where, text);
    Clear_Of_Siblings(l, ink, where, text);
  }

  void Within_Parent(QWidget* w, const QRect& ink, const QString& where, const QString& text) {
    const int room = w->parentWidget()->width() - ink.x();
    if (ink.width() > room) Fail(where + QStringLiteral(" (out of its window or box)"), text, ink.width(), room);
  }

  void Clear_Of_Siblings(QWidget* w, const QRect& ink, const QString& where, const QString& text) {
    for (QObject* o : w->parentWidget()->children()) {
      auto* s = qobject_cast<QWidget*>(o);
      if (!s || s == w || !s->isVisibleTo(w->window()) || s->isWindow()) continue;
      // A caption's neighbour is its ink, any other control its whole area.
      auto* label = qobject_cast<QLabel*>(s);
      const QRect area = label && label->pixmap().isNull() && !label->text().isEmpty()
                             ? Text_Rect(label, label->text(), Advance(label, label->text()))
                             : s->geometry();
      if (area.contains(ink) || !area.intersects(ink)) continue;  // a frame round it, or apart
      Fail(where + QStringLiteral(" (runs into ") + s->objectName() + QStringLiteral(")"), text,
           ink.width(), std::max(0, s->x() - ink.x()));
    }
  }
};

}  // namespace

class Language_Fit_Test : public QObject {
  Q_OBJECT

 private slots:
  // A desktop font unlike the window font must not reach any control.
  void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 16)); }

  void everyLanguageFitsEveryWindow_data() {
    QTest::addColumn<QString>("language");
    const QStringList files = QDir(kShipped).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 6);
    for (const QString& f : files) QTest::newRow(qPrintable(f)) << f.chopped(4);
  }

  void everyLanguageFitsEveryWindow() {
    QFETCH(QString, language);
    Program_Run r;
    Fake_Finder finder;
    Fake_Prober prober;
    r.Services.Finder = &finder;
    r.Services.Prober = &prober;
    QVERIFY(QDir().mkpath(r.File(QStringLiteral("LANGUAGE"))));
    for (const QString& f : QDir(kShipped).entryList(QDir::Files))
      QVERIFY(QFile::copy(kShipped + QLatin1Char('/') + f, r.File(QStringLiteral("LANGUAGE/") + f)));
    QVERIFY(Write_File(r.File(QStringLiteral("Tessora.xml")),
                       "<Conf_Settings><lastlang><language>" + language.toUtf8() +
                           "</language></lastlang></Conf_Settings>"));
    r.Start();
    QCOMPARE(Q(r.WS.Language_Name), language);
    Fit_Check check(language);
    TFTessoraFirmWare* main = r.Main();

    check.Window(main, QStringLiteral("main window, no configuration"));
    // The longest configuration name that still fits the frame is the user's
    // business; the caption in front of it is the program's.
    r.WS.Project_Name = "Line A";
    main->Set_Lang();
    check.Window(main, QStringLiteral("main window, configuration open"));
    main->LL_Update->setText(r.Text(19));
    main->LL_Update->show();
    check.Window(main, QStringLiteral("main window, newer version"));

    for (auto [dialog, what] : {std::pair<QWidget*, const char*>{r.W->New_Project(), "New Configuration"},
                                {r.W->OpenConf(), "Open Configuration"},
                                {r.W->ParGen(), "Set Communication"}}) {
      dialog->show();
      check.Window(dialog, QString::fromLatin1(what));
      dialog->hide();
    }
    auto* options = r.W->SoftOptions();
    options->show();
    for (int page = 0; page < 3; ++page) {
      options->PC_Options->setCurrentIndex(page);
      check.Window(options, QStringLiteral("Software Options page %1").arg(page + 1));
    }
    options->LL_Check_Update->setText(r.Text(314));
    options->LL_Check_Update->show();
    options->PC_Options->setCurrentIndex(1);
    check.Window(options, QStringLiteral("Software Options, newer version"));
    options->hide();

    auto* boot = r.W->BootTCP();
    boot->show();
    for (int text : {1712, 1713, 1714, 2452}) {
      boot->LPing->setText(r.Text(text));
      boot->LPing->adjustSize();
      check.Window(boot, QStringLiteral("Update Device, address page, ping result %1").arg(text));
    }
    Answering_Pinger converter;
    r.Services.Ping = &converter;
    boot->LbButton1Click();
    boot->LbButton2Click();
    QVERIFY(!boot->Address_Page_Shown());
    check.Window(boot, QStringLiteral("Update Device, options page"));
    // While an update runs, the run's state stands in place of the page's
    // heading, the busy bar and Stop in the button bar.
    boot->Btn_Update->hide();
    boot->Btn_Probe->hide();
    boot->L_Options->hide();
    boot->PB_Run->show();
    boot->L_Run->show();
    boot->Btn_Stop->show();
    for (const QString& text : {r.Text(2479) + QStringLiteral("888"), r.Text(2486) + QStringLiteral("888"),
                                r.Text(2491), r.Text(1830) + QStringLiteral("888"), r.Text(1846)}) {
      boot->L_Run->setText(text);
      check.Window(boot, QStringLiteral("Update Device, update running"));
    }
    boot->hide();

    // Find and Probe, with every status their searches can end in.
    TFFind_Device* find = boot->Find_Window;
    const QString code = QStringLiteral(" KD40125");
    finder.Script.push_back({{0x0A4D0002, Identity_Of(0x0A4D0002, "KD40125 EtherNet/IP - Modbus TCP", 1)},
                             {0x0A4D0003, Identity_Of(0x0A4D0003, "ACME PLC", 2)}});
    uint32_t chosen = 0;
    When_Searched(find, [&] { find->Choose_Device(std::nullopt, chosen); }, [&] {
      for (const QString& status :
           {r.Text(1722), r.Text(1723), r.Text(1744), r.Text(1747) + QStringLiteral("12"),
            r.Text(1745) + QStringLiteral("12") + r.Text(1746) + QStringLiteral("34")}) {
        find->L_Status->setText(status);
        check.Window(find, QStringLiteral("Find, status ") + status);
      }
    });
    // A device that names another address than the one it answers from.
    Fake_Identity elsewhere = Identity_Of(0xC0A864C8, "KD40125 EtherNet/IP - Modbus TCP", 3);
    finder.Script.push_back({{0x0A3E0006, elsewhere}});
    When_Searched(find, [&] { find->Choose_Device(std::nullopt, chosen); },
                  [&] { check.Window(find, QStringLiteral("Find, a device naming another address")); });
    prober.Script = {Modbus_Outcome::Data};
    When_Searched(find, [&] { find->Show_Probe(Probe_Target{0x0A4D0002, 0x0A4D0002, 502}); }, [&] {
      for (const QString& status : {r.Text(1740), r.Text(1741), r.Text(1742), r.Text(1749) + code}) {
        find->L_Status->setText(status);
        check.Window(find, QStringLiteral("Probe, status ") + status);
      }
    });
    // Every result Probe can show: answers from another device, exceptions,
    // silence, refusals.
    for (auto [outcome, device] :
         {std::pair{Modbus_Outcome::No_Reply, "ACME Logix Controller 1756-L85E"},
          std::pair{Modbus_Outcome::Refused, "KD40125 EtherNet/IP - Modbus TCP"},
          std::pair{Modbus_Outcome::Exception, "KD40125 EtherNet/IP - Modbus TCP"}}) {
      finder.Script.push_back({{0x0A4D0002, Identity_Of(0x0A4D0002, device, 4)}});
      prober.Script = {outcome, outcome};
      When_Searched(find, [&] { find->Show_Probe(Probe_Target{0x0A4D0002, 0x0A4D0002, 502}); }, [&] {
        check.Window(find, QStringLiteral("Probe, result ") + find->LV_Devices->topLevelItem(1)->text(2));
      });
    }
    // Silence on both interfaces.
    prober.Script = {Modbus_Outcome::Timed_Out, Modbus_Outcome::Timed_Out};
    When_Searched(find, [&] { find->Show_Probe(Probe_Target{0x0A4D0002, 0x0A4D0002, 502}); },
                  [&] { check.Window(find, QStringLiteral("Probe, nobody answers")); });

    QVERIFY2(check.Failures.isEmpty(), qPrintable(QLatin1Char('\n') + check.Failures.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(Language_Fit_Test)
#include "tst_Language_Fit.moc"
