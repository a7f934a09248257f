// Every window on the laptop screens people have: 1366 x 768 and 1280 x 720,
// each with a 40-pixel panel, at 100, 125 and 150 %. A desktop that scales by
// s gives the windows a screen of (width / s) x ((height - 40) / s) of their
// own pixels, and draws everything s times larger, so the windows are tried on
// screens of those sizes (one offscreen screen each, side by side). On each,
// the whole window, title bar included, stays in the available area; OK and
// Cancel (the button bar) stay visible; every other control is in the window or
// in its scroll area, which brings the focused control into view; and the tab
// order is the one the window has on a large screen. Where a window fits, it
// keeps its size.
#include <cmath>
#include <functional>
#include <map>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
#include "app/UTessoraFirmWare.h"
#include "options/USoftOptions.h"
#include "pargen/UParGen.h"
#include "support/Fake_Network.h"
#include "support/Test_Program.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

using namespace tessora;
using namespace tessora::test;

namespace {

struct Screen_Case {
  int Width, Height, Percent;
  QString Name() const { return QStringLiteral("%1x%2 at %3 %").arg(Width).arg(Height).arg(Percent); }
  // The available area in the windows' pixels.
  QSize Available() const {
    return QSize(static_cast<int>(std::floor(Width * 100.0 / Percent)),
                 static_cast<int>(std::floor((Height - 40) * 100.0 / Percent)));
  }
};

const Screen_Case kScreens[] = {{1366, 768, 100}, {1366, 768, 125}, {1366, 768, 150},
                                {1280, 720, 100}, {1280, 720, 125}, {1280, 720, 150}};
// Where the windows get their reference size and tab order.
const QSize kLarge(1920, 1160);

// The offscreen screens: the large one first, then one per case, side by side.
QByteArray Screen_Configuration() {
  QByteArray screens;
  int x = 0;
  auto add = [&](const QString& name, QSize size) {
    if (!screens.isEmpty()) screens += ",\n";
    screens += QStringLiteral(R"({ "name": "%1", "x": %2, "y": 0, "width": %3, "height": %4, )"
                              R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 })")
                   .arg(name)
                   .arg(x)
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8();
    x += size.width() + 100;
  };
  add(QStringLiteral("Large"), kLarge);
  for (const Screen_Case& c : kScreens) add(c.Name(), c.Available());
  return "{ \"screens\": [\n" + screens + "\n] }\n";
}

// The controls Tab reaches, in order.
QList<QWidget*> Tab_Order(QWidget* window) {
  QList<QWidget*> order;
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
    if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
      order << w;
  return order;
}

QRect In_Window(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

QScrollArea* Scrolled_By(const QWidget* w) {
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
  return nullptr;
}

// What the windows are seen in: each opened as the user opens it.
struct Fit_Run : Program_Run {
  Fake_Finder Finder;
  Fake_Prober Prober;
  Answering_Pinger Converter;
  Fit_Run() {
    Services.Finder = &Finder;
    Services.Prober = &Prober;
    Services.Ping = &Converter;
    Start();
  }
  ~Fit_Run() { W.reset(); }
};

struct Window_State {
  QString Name;
  std::function<QWidget*(Fit_Run&)> Window;
  std::function<void(Fit_Run&)> After_Show;  // brings the window into this state
};

std::vector<Window_State> States() {
  auto plain = [](QString name, std::function<QWidget*(Fit_Run&)> window) {
    return Window_State{std::move(name), std::move(window), {}};
  };
  std::vector<Window_State> states{
      plain(QStringLiteral("main window"), [](Fit_Run& r) { return r.Main(); }),
      plain(QStringLiteral("New Configuration"), [](Fit_Run& r) { return r.W->New_Project(); }),
      plain(QStringLiteral("Open Configuration"), [](Fit_Run& r) { return r.W->OpenConf(); }),
      plain(QStringLiteral("About"), [](Fit_Run& r) { return r.W->About(); }),
      plain(QStringLiteral("Set Communication"), [](Fit_Run& r) { return r.W->ParGen(); }),
      plain(QStringLiteral("Options"), [](Fit_Run& r) { return r.W->SoftOptions(); }),
      plain(QStringLiteral("Update Device"), [](Fit_Run& r) { return r.W->BootTCP(); }),
      Window_State{QStringLiteral("Update Device, options page"), [](Fit_Run& r) { return r.W->BootTCP(); },
                   [](Fit_Run& r) {
                     r.W->BootTCP()->LbButton1Click();
                     r.W->BootTCP()->LbButton2Click();
                   }},
      plain(QStringLiteral("Find"), [](Fit_Run& r) {
        r.W->BootTCP()->Find_Window->Find_Window_Ms = 1;
        return r.W->BootTCP()->Find_Window;
      })};
  return states;
}

struct Reference {
  QSize Size;
  QStringList Tab_Order;
};

QStringList Names(const QList<QWidget*>& widgets) {
  QStringList names;
  for (QWidget* w : widgets) names << w->objectName();
  return names;
}

QScreen* Screen_Named(const QString& name) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->name() == name) return s;
  return nullptr;
}

QWidget* Show_On(Fit_Run& r, const Window_State& state, QScreen* screen) {
  QWidget* window = state.Window(r);
  window->setScreen(screen);
  window->move(screen->geometry().topLeft());
  window->show();
  if (state.After_Show) state.After_Show(r);
  QTest::qWait(10);  // the Find window's search
  return window;
}

}  // namespace

class Window_Fit_Test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 1 + int(std::size(kScreens))); }

  void everyWindowFitsEveryLaptopScreen() {
    Fit_Run r;
    QScreen* large = Screen_Named(QStringLiteral("Large"));
    QVERIFY(large);
    std::map<QString, Reference> reference;
    for (const Window_State& state : States()) {
      QWidget* window = Show_On(r, state, large);
      reference[state.Name] = {window->size(), Names(Tab_Order(window))};
      window->hide();
    }

    QStringList failures;
    for (size_t i = 0; i < std::size(kScreens); ++i) {
      const Screen_Case& c = kScreens[i];
      QScreen* screen = Screen_Named(c.Name());
      QVERIFY(screen);
      QCOMPARE(screen->availableGeometry().size(), c.Available());
      for (const Window_State& state : States()) {
        const QString where = c.Name() + QStringLiteral(", ") + state.Name + QStringLiteral(": ");
        auto fail = [&](const QString& what) { failures << where + what; };
        QWidget* window = Show_On(r, state, screen);
        QCOMPARE(window->screen(), screen);
        const Reference& ref = reference[state.Name];
        // The window, a title bar above it, in the available area.
        QRect frame = window->frameGeometry();
        if (frame.height() == window->height()) frame.setTop(frame.top() - kTitle_Bar_Allowance);
        if (!screen->availableGeometry().contains(frame))
          fail(QStringLiteral("frame %1x%2 at %3,%4 leaves the available area")
                   .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()));
        if (c.Percent == 100 && window->size() != ref.Size)
          fail(QStringLiteral("size %1x%2, not %3x%4")
                   .arg(window->width()).arg(window->height()).arg(ref.Size.width()).arg(ref.Size.height()));
        const QStringList order = Names(Tab_Order(window));
        if (order != ref.Tab_Order) fail(QStringLiteral("tab order ") + order.join(QLatin1Char(' ')));

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        for (QWidget* w : window->findChildren<QWidget*>()) {
          if (!w->isVisibleTo(window) || w->window() != window) continue;
          const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w);
          if (!control) continue;
          QScrollArea* area = Scrolled_By(w);
          const bool bar_button = w->objectName().startsWith(QStringLiteral("Btn_OK")) ||
                                  w->objectName() == QStringLiteral("Btn_Cancel") ||
                                  w->objectName() == QStringLiteral("Btn_Close");
          if (bar_button && area) fail(w->objectName() + QStringLiteral(" scrolls away"));
          if (!area) {
            // Frameless buttons sit on a box's frame line; the rest in full.
            if (!window->rect().contains(In_Window(w)))
              fail(w->objectName() + QStringLiteral(" is outside the window"));
            continue;
          }
          if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()) continue;
          w->setFocus(Qt::TabFocusReason);
          const QRect in_view(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
          if (!area->viewport()->rect().contains(in_view))
            fail(w->objectName() + QStringLiteral(" is not scrolled into view when focused"));
        }
        window->hide();
      }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(QLatin1Char('\n') + failures.join(QLatin1Char('\n'))));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("screens.json"));
  if (!Write_File(file, Screen_Configuration())) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toUtf8());
  QApplication app(argc, argv);
  Window_Fit_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_Window_Fit.moc"
