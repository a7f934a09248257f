#pragma once
// A program run driven through its Update Device dialog: the dialog, its
// showing and its four address boxes. A test's own run derives from it, adds
// the services it replaces and resets W in its own destructor, so that the
// windows go before those services.
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "support/Test_Program.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

namespace tessora::test {

struct Update_Device_Run : Program_Run {
  TFBootTCP* Boot() { return W->BootTCP(); }
  void Show() {
    Boot()->show();
    QVERIFY(QTest::qWaitForWindowExposed(Boot()));
  }
  void Set_Address(const QString& a, const QString& b, const QString& c, const QString& d) {
    Boot()->E_IP1->setText(a);
    Boot()->E_IP2->setText(b);
    Boot()->E_IP3->setText(c);
    Boot()->E_IP4->setText(d);
  }
  QStringList Boxes() {
    return {Boot()->E_IP1->text(), Boot()->E_IP2->text(), Boot()->E_IP3->text(), Boot()->E_IP4->text()};
  }
};

// Opens the Find and Probe window with `open` (a click, or a call that shows
// it modally) and runs `check` once its search or probe has ended (never
// inside it: the search keeps repainting while it waits); the window is
// closed afterwards if `check` left it open.
inline void When_Searched(TFFind_Device* f, const std::function<void()>& open, const std::function<void()>& check) {
  bool ran = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QString status = f->L_Status->text();
    if (ran || !f->isVisible() || !f->Btn_Search->isEnabled() || status.isEmpty() ||
        status.endsWith(QStringLiteral("...")))
      return;
    ran = true;
    check();
    if (f->isVisible()) f->reject();
  });
  QTimer::singleShot(20000, f, [f] { f->reject(); });  // never hang
  poll.start();
  open();
  poll.stop();
  QVERIFY(ran);
}

}  // namespace tessora::test
