// The common look under a dark desktop theme: every window is created while the
// application palette is dark and the application font large, as a dark system
// theme gives them, and every caption must still stand dark on the light
// background of the common style, in the window font.
// Also: the program's pictures are drawn at full resolution at every scale.
#include <cmath>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "base/UFonts.h"
#include "base/UIcons.h"
#include "base/UPalette.h"
#include "base/UWidgets.h"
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

// A dark theme as KDE Breeze Dark or qt6ct's "darker" scheme gives it.
QPalette Dark_Palette() {
  QPalette p;
  const QColor window(42, 46, 50), text(239, 240, 241), base(27, 30, 32), button(49, 54, 59);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, window);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, button);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Highlight, QColor(61, 174, 233));
    p.setColor(group, QPalette::HighlightedText, text);
    p.setColor(group, QPalette::ToolTipBase, window);
    p.setColor(group, QPalette::ToolTipText, text);
    p.setColor(group, QPalette::PlaceholderText, QColor(120, 120, 120));
    p.setColor(group, QPalette::Light, QColor(64, 69, 76));
    p.setColor(group, QPalette::Mid, QColor(35, 38, 41));
    p.setColor(group, QPalette::Dark, QColor(20, 22, 24));
  }
  return p;
}

double Luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What the caption of a control is and how to take it away for a moment.
struct Caption {
  QString Text;
  std::function<void(const QString&)> Set;
};

std::optional<Caption> Caption_Of(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (!l->pixmap().isNull() || l->textFormat() == Qt::RichText) return std::nullopt;
    return Caption{l->text(), [l](const QString& t) { l->setText(t); }};
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return Caption{b->text(), [b](const QString& t) { b->setText(t); }};
  if (auto* g = qobject_cast<QGroupBox*>(w)) return Caption{g->title(), [g](const QString& t) { g->setTitle(t); }};
  if (auto* e = qobject_cast<QLineEdit*>(w)) return Caption{e->text(), [e](const QString& t) { e->setText(t); }};
  return std::nullopt;
}

struct Caption_Look {
  double Contrast = 0;      // strongest contrast between a caption pixel and the background under it
  double Background = 0;    // luminance of the background colour under the caption
};

// Grabs the window with and without the caption: the pixels that change are the
// caption's; the picture without it shows the background under them.
Caption_Look Look_Of(QWidget* window, QWidget* control, const Caption& caption) {
  const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
  const QImage with = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  caption.Set(QString());
  const QImage without = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  caption.Set(caption.Text);
  Caption_Look look;
  const qreal dpr = with.devicePixelRatio();
  const QRect pixels(area.topLeft() * dpr, area.size() * dpr);
  for (int y = pixels.top(); y <= pixels.bottom() && y < with.height(); ++y)
    for (int x = pixels.left(); x <= pixels.right() && x < with.width(); ++x) {
      const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
      if (a == b) continue;
      const double c = Contrast(a, b);
      if (c > look.Contrast) {
        look.Contrast = c;
        look.Background = Luminance(b);
      }
    }
  return look;
}

// Every visible caption of the window: dark on light, readable.
void Check_Captions(QWidget* window, const char* what) {
  int checked = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    const std::optional<Caption> caption = Caption_Of(w);
    if (!caption || caption->Text.trimmed().isEmpty()) continue;
    const Caption_Look look = Look_Of(window, w, *caption);
    const QString where = QStringLiteral("%1 / %2 \"%3\"").arg(QLatin1String(what), w->objectName(), caption->Text);
    // The window font (in its sizes), never the desktop's.
    QVERIFY2(w->font().family() == Window_Font().family() && QList<int>({11, 13, 32}).contains(w->font().pixelSize()),
             qPrintable(where + QStringLiteral(": font ") + w->font().toString()));
    // 3:1 is what large text and the specified grey captions reach; white on
    // cream, the fault under a dark theme, is about 1.1:1.
    QVERIFY2(look.Contrast >= 3.0, qPrintable(where + QStringLiteral(": contrast %1").arg(look.Contrast)));
    QVERIFY2(look.Background > 0.6, qPrintable(where + QStringLiteral(": dark background")));
    ++checked;
  }
  QVERIFY2(checked > 0, what);
}

// The colour under a control: that of the nearest control, itself included,
// that fills its background.
QColor Background_Under(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (p->autoFillBackground() || p->isWindow()) return p->palette().color(p->backgroundRole());
  return QColor();
}

// Every text colour of the window's visible, enabled controls against its
// background: 4.5:1 at least. Picture buttons paint their caption black on
// their own light fill (buttonsAndBoxesPaintTheirOwnFrames); disabled texts
// are not read as content.
void Check_Text_Contrast(QWidget* window, const QString& what, QStringList& failures) {
  auto check = [&](const QWidget* w, const QString& text, const QColor& fg, const QColor& bg) {
    const double c = Contrast(fg.rgb(), bg.rgb());
    if (c < 4.5)
      failures << QStringLiteral("%1 / %2 \"%3\": %4 on %5 is %6:1")
                      .arg(what, w->objectName(), text, fg.name(), bg.name())
                      .arg(c, 0, 'f', 2);
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->window() != window || !w->isEnabled()) continue;
    const QPalette& pal = w->palette();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (!e->text().isEmpty()) check(e, e->text(), pal.color(QPalette::Text), pal.color(QPalette::Base));
      if (!e->placeholderText().isEmpty())
        check(e, e->placeholderText(), pal.color(QPalette::PlaceholderText), pal.color(QPalette::Base));
    } else if (auto* list = qobject_cast<QTreeWidget*>(w)) {
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        for (int col = 0; col < list->columnCount(); ++col) {
          const QTreeWidgetItem* item = list->topLevelItem(i);
          const QBrush brush = item->foreground(col);
          check(list, item->text(col), brush.style() == Qt::NoBrush ? pal.color(QPalette::Text) : brush.color(),
                pal.color(QPalette::Base));
        }
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().trimmed().isEmpty() || !l->pixmap().isNull()) continue;
      const bool link = l->textFormat() == Qt::RichText && l->text().contains(QStringLiteral("<a"));
      check(l, l->text(), pal.color(link ? QPalette::Link : l->foregroundRole()), Background_Under(l));
    } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
      check(b, b->text(), pal.color(QPalette::WindowText), Background_Under(b));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      check(g, g->title(), pal.color(QPalette::WindowText), Background_Under(g));
    }
  }
}

// Neither the ping nor anything else answers.
class Silent_Pinger : public Pinger {
 public:
  void Send_Echo(const std::string&, const std::string&) override {}
  std::optional<int> Poll_Reply() override { return 0; }
};

// The program with every window created, in a throw-away folder.
struct Run_Windows : Program_Run {
  Run_Windows() { Start(); }
};

}  // namespace

class Window_Look_Test : public QObject {
  Q_OBJECT
  QPalette Light_Palette;  // the desktop's own, before the dark one replaces it

 private slots:
  // The desktop's palette and font, both unlike the common look (qt6ct, for
  // one, sets a larger font for the whole application).
  void initTestCase() {
    Light_Palette = QApplication::palette();
    QApplication::setPalette(Dark_Palette());
    QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 16));
  }

  void everyCaptionReadableUnderADarkTheme() {
    Run_Windows r;
    auto* main = r.Main();
    Check_Captions(main, "main window");
    for (auto [dialog, what] : {std::pair<QWidget*, const char*>{r.W->New_Project(), "New Configuration"},
                                {r.W->OpenConf(), "Open Configuration"},
                                {r.W->About(), "About"},
                                {r.W->ParGen(), "Set Communication"}}) {
      dialog->show();
      Check_Captions(dialog, what);
      dialog->hide();
    }
    auto* options = r.W->SoftOptions();
    options->show();
    for (int page = 0; page < 3; ++page) {
      options->PC_Options->setCurrentIndex(page);
      Check_Captions(options, "Software Options");
    }
    options->hide();
    auto* boot = r.W->BootTCP();
    boot->show();
    Check_Captions(boot, "Update Device, address page");
    Answering_Pinger converter;
    r.Services.Ping = &converter;
    boot->LbButton1Click();
    boot->LbButton2Click();
    QVERIFY(!boot->Address_Page_Shown());
    Check_Captions(boot, "Update Device, options page");
    boot->hide();
  }

  // Every text of every window, in each of its states, under a light and a dark desktop palette.
  void everyTextReadsAtFourAndAHalfToOne_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light desktop") << false;
    QTest::newRow("dark desktop") << true;
  }
  void everyTextReadsAtFourAndAHalfToOne() {
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? Dark_Palette() : Light_Palette);
    Run_Windows r;
    Fake_Finder finder;
    Fake_Prober prober;
    r.Services.Finder = &finder;
    r.Services.Prober = &prober;
    QStringList failures;
    auto* main = r.Main();
    main->LL_Update->setText(QStringLiteral("<a href=\"x\">") + r.Text(19) + QStringLiteral("</a>"));
    main->LL_Update->show();
    Check_Text_Contrast(main, QStringLiteral("main window"), failures);
    for (auto [dialog, what] : {std::pair<QWidget*, const char*>{r.W->New_Project(), "New Configuration"},
                                {r.W->OpenConf(), "Open Configuration"},
                                {r.W->About(), "About"},
                                {r.W->ParGen(), "Set Communication"}}) {
      dialog->show();
      Check_Text_Contrast(dialog, QString::fromLatin1(what), failures);
      dialog->hide();
    }
    auto* options = r.W->SoftOptions();
    options->show();
    for (int page = 0; page < 3; ++page) {
      options->PC_Options->setCurrentIndex(page);
      Check_Text_Contrast(options, QStringLiteral("Software Options page %1").arg(page + 1), failures);
    }
    options->hide();
    auto* boot = r.W->BootTCP();
    boot->show();
    Silent_Pinger silent;
    Answering_Pinger converter;
    for (Pinger* pinger : std::initializer_list<Pinger*>{&silent, &converter}) {
      r.Services.Ping = pinger;
      boot->LbButton1Click();
      QVERIFY(!boot->LPing->text().isEmpty());
      Check_Text_Contrast(boot, QStringLiteral("Update Device, ping result ") + boot->LPing->text(), failures);
    }
    boot->LbButton2Click();
    QVERIFY(!boot->Address_Page_Shown());
    Check_Text_Contrast(boot, QStringLiteral("Update Device, options page"), failures);
    boot->hide();
    // Find with this product's converter and another device; Probe with no answer.
    TFFind_Device* find = boot->Find_Window;
    finder.Script.push_back({{0x0A4D0002, Identity_Of(0x0A4D0002, "KD40125 EtherNet/IP - Modbus TCP", 1)},
                             {0x0A4D0003, Identity_Of(0x0A4D0003, "ACME PLC", 2)}});
    uint32_t chosen = 0;
    When_Searched(find, [&] { find->Choose_Device(std::nullopt, chosen); },
                  [&] { Check_Text_Contrast(find, QStringLiteral("Find ") + find->L_Status->text(), failures); });
    finder.Script.clear();
    When_Searched(find, [&] { find->Choose_Device(std::nullopt, chosen); },
                  [&] { Check_Text_Contrast(find, QStringLiteral("Find ") + find->L_Status->text(), failures); });
    When_Searched(find, [&] { find->Show_Probe(Probe_Target{0x7F000001, 0x7F000001, 502}); },
                  [&] { Check_Text_Contrast(find, QStringLiteral("Probe ") + find->L_Status->text(), failures); });
    r.W.reset();
    QApplication::setPalette(before);
    QVERIFY2(failures.isEmpty(), qPrintable(QLatin1Char('\n') + failures.join(QLatin1Char('\n'))));
  }

  void editFieldsAndHintsKeepTheirColours() {
    Run_Windows r;
    auto* par_gen = r.W->ParGen();
    par_gen->show();
    // The edit boxes take the window palette: white, black text.
    QCOMPARE(par_gen->E_IP1->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(par_gen->E_IP1->palette().color(QPalette::Text), QColor(Qt::black));
    QCOMPARE(par_gen->L_SW_Code->palette().color(QPalette::WindowText), Grey_Colour());
    QVERIFY(Contrast(QToolTip::palette().color(QPalette::ToolTipText).rgb(),
                     QToolTip::palette().color(QPalette::ToolTipBase).rgb()) > 7.0);
    QVERIFY(Luminance(QToolTip::palette().color(QPalette::ToolTipBase).rgb()) > 0.6);
  }

  // Picture buttons and the Set Communication group boxes paint their own
  // frames (a style sheet would put every control of the window under the
  // toolkit's style-sheet style and slow the start down): the colours of each
  // state, whatever the desktop theme, and no style sheet anywhere.
  void buttonsAndBoxesPaintTheirOwnFrames() {
    Run_Windows r;
    QList<QWidget*> windows{r.Main(), r.W->New_Project(), r.W->OpenConf(), r.W->About(), r.W->ParGen(), r.W->SoftOptions(),
                            r.W->BootTCP()};
    for (QWidget* window : windows) {
      QVERIFY2(!window->testAttribute(Qt::WA_StyleSheet), qPrintable(window->objectName()));
      for (QWidget* w : window->findChildren<QWidget*>())
        QVERIFY2(!w->testAttribute(Qt::WA_StyleSheet), qPrintable(w->objectName()));
    }

    QWidget holder;
    Apply_Window_Style(&holder);
    holder.resize(200, 60);
    TLbButton button(&holder, Picture(QStringLiteral("ok")), QStringLiteral("Caption"));
    button.setGeometry(10, 10, 170, 36);
    TLbButton other(&holder);  // takes the focus when the button must not have it
    other.setGeometry(0, 0, 1, 1);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    auto pixel = [&](int x, int y) { return QColor(button.grab().toImage().pixel(x, y)); };
    const QColor frame(0xc8, 0xc4, 0xb0), light(0xfb, 0xfa, 0xf4), hover_frame(0x9a, 0x92, 0x70),
        hover(0xe6, 0xe1, 0xc8), pressed(0xd6, 0xd0, 0xb0), focus_frame(0x6a, 0x62, 0x50);
    struct State {
      const char* Name;
      bool Under_Mouse, Down, Focus;
      QColor Frame, Fill;
    };
    for (const State& st : {State{"normal", false, false, false, frame, light},
                            State{"under the mouse", true, false, false, hover_frame, hover},
                            State{"pressed under the mouse", true, true, false, hover_frame, pressed},
                            State{"focused under the mouse", true, false, true, focus_frame, hover},
                            State{"focused", false, false, true, focus_frame, light}}) {
      button.setAttribute(Qt::WA_UnderMouse, st.Under_Mouse);
      button.setDown(st.Down);
      if (st.Focus) button.setFocus(); else other.setFocus();
      QCOMPARE(button.hasFocus(), st.Focus);
      QVERIFY2(pixel(85, 0) == st.Frame && pixel(0, 18) == st.Frame, st.Name);
      QVERIFY2(pixel(160, 18) == st.Fill, st.Name);
      QVERIFY2(pixel(0, 0) != st.Frame, st.Name);  // rounded corner
      // The focus frame is 2 pixels wide; other frames 1.
      QVERIFY2((pixel(85, 1) == st.Frame && pixel(1, 18) == st.Frame) == st.Focus, st.Name);
    }
    button.setDown(false);
    button.setAttribute(Qt::WA_UnderMouse, false);
    other.setFocus();
    // The real mouse: lit while over the button, plain again when it leaves.
    QTest::mouseMove(&button, QPoint(50, 18));
    QTRY_COMPARE(pixel(160, 18), hover);
    QTest::mouseMove(&holder, QPoint(195, 55));
    QTRY_COMPARE(pixel(160, 18), light);
    // The caption: black, grey when disabled, never the desktop's colours.
    auto darkest = [&] {
      const QImage img = button.grab().toImage();
      int least = 255 * 3;
      for (int y = 2; y < 34; ++y)
        for (int x = 40; x < 150; ++x) {
          const QRgb c = img.pixel(x, y);
          least = std::min(least, qRed(c) + qGreen(c) + qBlue(c));
        }
      return least;
    };
    QVERIFY(darkest() < 60);
    button.setEnabled(false);
    QVERIFY(darkest() >= 3 * 0x60 && darkest() <= 3 * 0x90);  // #787878 blended at the glyph edges
    button.setEnabled(true);

    // A frameless button shows its picture alone.
    button.Set_Frameless();
    QCOMPARE(pixel(85, 0), Window_Colour());
    QCOMPARE(pixel(160, 18), Window_Colour());

    // A group box of Set Communication: the frame runs 7 pixels down, broken
    // behind the caption, closed all round with a collapsed box too.
    auto* par_gen = r.W->ParGen();
    par_gen->show();
    for (int collapsed : {0, 1}) {
      if (collapsed) par_gen->Btn_GB_Collapse(par_gen->Btn_EtherNetIP_Collapse);
      QGroupBox* box = par_gen->GB_EtherNetIP;
      const QImage img = box->grab().toImage();
      const int w = box->width(), h = box->height();
      QCOMPARE(QColor(img.pixel(w - 20, 7)), frame);
      QCOMPARE(QColor(img.pixel(w - 20, h - 1)), frame);
      QCOMPARE(QColor(img.pixel(0, h / 2 + 4)), frame);
      QCOMPARE(QColor(img.pixel(w - 1, h / 2 + 4)), frame);
      const int caption = QFontMetrics(box->font()).horizontalAdvance(box->title());
      for (int x = 10; x < 8 + caption; ++x) QVERIFY(QColor(img.pixel(x, 7)) != frame);
    }
  }

  // At 200 % every button picture is drawn from its SVG at twice the pixels,
  // never a small raster picture blown up.
  void picturesAreDrawnAtEveryScale() {
    Run_Windows r;
    QList<QWidget*> windows{r.Main(), r.W->New_Project(), r.W->OpenConf(), r.W->ParGen(), r.W->SoftOptions(), r.W->BootTCP()};
    int buttons = 0;
    for (QWidget* window : windows) {
      QVERIFY(!window->windowIcon().isNull());
      for (auto* b : window->findChildren<QAbstractButton*>()) {
        if (b->icon().isNull()) continue;
        for (qreal scale : {1.0, 1.5, 2.0}) {
          const QPixmap pm = b->icon().pixmap(b->iconSize(), scale);
          QVERIFY2(!pm.isNull(), qPrintable(b->objectName()));
          QCOMPARE(pm.size(), (QSizeF(b->iconSize()) * scale).toSize());
          // Not blank: some pixel is opaque.
          const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
          bool drawn = false;
          for (int y = 0; y < img.height() && !drawn; ++y)
            for (int x = 0; x < img.width() && !drawn; ++x) drawn = qAlpha(img.pixel(x, y)) > 200;
          QVERIFY2(drawn, qPrintable(b->objectName()));
        }
        ++buttons;
      }
    }
    QVERIFY(buttons >= 20);
    // Every picture of the set draws, the program icon and the logo included.
    const QStringList files = QDir(QStringLiteral(":/pictures")).entryList({QStringLiteral("*.svg")});
    QVERIFY(files.contains(QStringLiteral("tessora.svg")) && files.contains(QStringLiteral("logo.svg")));
    for (const QString& f : files) {
      const QImage img = Picture(f.chopped(4)).pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32);
      int opaque = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 200;
      QVERIFY2(opaque > 48, qPrintable(f));
    }
    // One picture, one icon for the whole run.
    QCOMPARE(Picture(QStringLiteral("ok")).cacheKey(), Picture(QStringLiteral("ok")).cacheKey());
  }
};

QTEST_MAIN(Window_Look_Test)
#include "tst_Window_Look.moc"
