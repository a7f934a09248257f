// Enter and Escape in every dialog: Enter clicks the focused picture button,
// Escape closes the dialog as its Cancel or close box does; in Set
// Communication neither key has a meaning, not even on a focused button.
#include <functional>

#include <QMessageBox>
#include <QtTest>

#include "app/UAbout.h"
#include "app/UNew_Project.h"
#include "app/UOpenConf.h"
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

struct Key_Run : Program_Run {
  Fake_Finder Finder;
  Fake_Prober Prober;
  Key_Run() {
    Services.Finder = &Finder;
    Services.Prober = &Prober;
    Start();
  }
  ~Key_Run() { W.reset(); }
};

// The key goes where the keyboard sends it: to the focused control.
void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* to = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(to, key, modifiers);
}

// A dialog of the table: how it is opened and closed again, and the button
// that closes it without doing anything.
struct Dialog_Case {
  std::function<TForm*(Key_Run&)> Window;
  std::function<TLbButton*(TForm*)> Cancel;
  bool Keys_Work = true;
  // Find and Probe run modally: `open` shows them, `check` runs while they are up.
  std::function<void(Key_Run&, const std::function<void()>&)> Modal;
};

}  // namespace

Q_DECLARE_METATYPE(Dialog_Case)

class Dialog_Keys_Test : public QObject {
  Q_OBJECT

 private slots:
  void enterAndEscape_data() {
    QTest::addColumn<Dialog_Case>("dialog");
    auto cancel_of = [](const char* member) {
      return [member](TForm* f) { return f->findChild<TLbButton*>(QString::fromLatin1(member)); };
    };
    auto plain = [&](std::function<TForm*(Key_Run&)> window, const char* cancel, bool keys_work = true) {
      return Dialog_Case{std::move(window), cancel_of(cancel), keys_work, {}};
    };
    QTest::newRow("New Configuration") << plain([](Key_Run& r) { return r.W->New_Project(); }, "Btn_Cancel");
    QTest::newRow("Open Configuration") << plain([](Key_Run& r) { return r.W->OpenConf(); }, "Btn_Cancel");
    QTest::newRow("About") << plain([](Key_Run& r) { return r.W->About(); }, "Btn_OK");
    QTest::newRow("Options") << plain([](Key_Run& r) { return r.W->SoftOptions(); }, "Btn_Cancel");
    QTest::newRow("Update Device") << plain([](Key_Run& r) { return r.W->BootTCP(); }, "Btn_Cancel");
    QTest::newRow("Find") << Dialog_Case{
        [](Key_Run& r) { return r.W->BootTCP()->Find_Window; }, cancel_of("Btn_Close"), true,
        [](Key_Run& r, const std::function<void()>& check) {
          TFFind_Device* f = r.W->BootTCP()->Find_Window;
          uint32_t chosen = 0;
          When_Searched(f, [&] { f->Choose_Device(std::nullopt, chosen); }, check);
        }};
    QTest::newRow("Probe") << Dialog_Case{
        [](Key_Run& r) { return r.W->BootTCP()->Find_Window; }, cancel_of("Btn_Close"), true,
        [](Key_Run& r, const std::function<void()>& check) {
          TFFind_Device* f = r.W->BootTCP()->Find_Window;
          r.Prober.Script = {Modbus_Outcome::Data};
          When_Searched(f, [&] { f->Show_Probe(Probe_Target{0x7F000001, 0x7F000001, 502}); }, check);
        }};
    QTest::newRow("Set Communication") << plain([](Key_Run& r) { return r.W->ParGen(); }, "Btn_Cancel", false);
  }

  void enterAndEscape() {
    QFETCH(Dialog_Case, dialog);
    Key_Run r;
    TForm* form = dialog.Window(r);
    QVERIFY(form);
    QCOMPARE(form->Enter_And_Escape_Work(), dialog.Keys_Work);
    TLbButton* cancel = dialog.Cancel(form);
    QVERIFY(cancel);

    // Each step with the dialog shown and active; true when it closed.
    auto closes = [&](const std::function<void()>& keys) {
      bool closed = false;
      auto step = [&] {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        keys();
        QCoreApplication::processEvents();
        closed = !form->isVisible();
      };
      if (dialog.Modal) {
        dialog.Modal(r, step);
      } else {
        form->show();
        step();
        form->hide();
      }
      return closed;
    };
    const bool works = dialog.Keys_Work;
    QVERIFY2(closes([&] { Press(form, Qt::Key_Escape); }) == works, "Escape");
    QVERIFY2(closes([&] {
               cancel->setFocus(Qt::TabFocusReason);
               Press(form, Qt::Key_Return);
             }) == works,
             "Return on the Cancel button");
    QVERIFY2(closes([&] {
               cancel->setFocus(Qt::TabFocusReason);
               Press(form, Qt::Key_Enter, Qt::KeypadModifier);
             }) == works,
             "Enter of the keypad on the Cancel button");
    // Space clicks a focused button in every window, Set Communication too.
    QVERIFY2(closes([&] {
               cancel->setFocus(Qt::TabFocusReason);
               Press(form, Qt::Key_Space);
             }),
             "Space on the Cancel button");
    QVERIFY(r.Messages.Calls.empty());
  }

  // Enter in an edit box clicks nothing: there is no default button.
  void enterInAnEditBoxDoesNothing() {
    Key_Run r;
    TFBootTCP* boot = r.W->BootTCP();
    boot->show();
    boot->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(boot));
    boot->E_IP2->setFocus();
    Press(boot, Qt::Key_Return);
    QVERIFY(boot->isVisible());
    QVERIFY(boot->Address_Page_Shown());
    QVERIFY(r.Messages.Calls.empty());
  }

  // After an error box the keyboard goes on in the control the user was on:
  // an edit box (Enter in New Configuration's empty name) and a button
  // (Enter on Update Device's Next before a ping).
  void focusReturnsAfterAnErrorBox_data() {
    QTest::addColumn<int>("window");
    QTest::newRow("New Configuration, name box") << 0;
    QTest::newRow("Update Device, Next") << 1;
  }
  void focusReturnsAfterAnErrorBox() {
    QFETCH(int, window);
    Key_Run r;
    Qt_Message_Box boxes;
    r.Services.Messages = &boxes;
    TForm* form = window == 0 ? static_cast<TForm*>(r.W->New_Project()) : r.W->BootTCP();
    QWidget* control = window == 0 ? static_cast<QWidget*>(r.W->New_Project()->E_New_Proj) : r.W->BootTCP()->Btn_Next;
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    control->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), control);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      shown = box->icon() == QMessageBox::Critical;
      QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(control, Qt::Key_Return);
    QVERIFY(shown);
    QVERIFY(form->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), form);
    QCOMPARE(QApplication::focusWidget(), control);
    form->hide();
  }

  // The main window's picture buttons, which are no dialog's, take Enter too.
  void enterClicksAPictureButtonOutsideDialogs() {
    QWidget holder;
    TLbButton button(&holder, QIcon(), QStringLiteral("Go"));
    int clicks = 0;
    connect(&button, &QToolButton::clicked, [&] { ++clicks; });
    holder.show();
    holder.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&holder));
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicks, 2);
    button.setEnabled(false);
    QTest::keyClick(&button, Qt::Key_Return);
    QCOMPARE(clicks, 2);
  }
};

QTEST_MAIN(Dialog_Keys_Test)
#include "tst_Dialog_Keys.moc"
