#pragma once
// A program run driven through its Update Device dialog: the dialog, its
// showing and its four address boxes. A test's own run derives from it, adds
// the services it replaces and resets W in its own destructor, so that the
// windows go before those services.
#include <QStringList>
#include <QtTest>

#include "support/Test_Program.h"
#include "update/UBootTCP.h"

namespace tessora::test {

struct Update_Device_Run : Program_Run {
  TFBootTCP* Boot() { return static_cast<TFBootTCP*>(W->BootTCP); }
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

}  // namespace tessora::test
