// Set Communication window, driven offscreen in a throw-away program folder
// with the windows created as the program creates them.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Configuration_Lock.h"
#include "base/Added_Texts.h"
#include "base/Projects.h"
#include "app/UTessoraFirmWare.h"
#include "app/UWindows.h"
#include "pargen/UParGen.h"
#include "support/Fake_Services.h"
#include "support/Test_Program.h"

using namespace tessora;
using namespace tessora::test;

namespace {

// QTest sends the keys of a null widget to whichever widget has the focus, as typing does.
QWidget* const kFocused = nullptr;

// One run of the program in its own folder, its windows created at once.
struct Run : Program_Run {
  Run() {
    Start();
    // The defaults give both interfaces one address, which OK warns about:
    // answered Yes here, except where a test looks at the warnings.
    Messages.Pass_Question = [this](const QString& text) { return text.endsWith(Text(kText_Warnings_Save_Anyway)); };
  }
  TFParGen* P() { return W->ParGen(); }
  QString ParGen_File() { return Q(WS.ParGen_File); }

  // Creates the configuration and makes it the active one.
  void Project(const std::string& name) {
    QCOMPARE(Create_Project_Folder(WS, name), New_Project_Result::Created);
    W->Main->Set_Files();
  }

  // Shows the window the way Set Communication does (without the modal loop).
  void Show() {
    P()->show();
    QVERIFY(QTest::qWaitForWindowExposed(P()));
  }
  void Show_Active() {
    Show();
    P()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(P()));
  }

  // Opens the window through the main window's button and runs `while_open` in it.
  int Open(const std::function<void()>& while_open) {
    return Drive_Modal(
        P(), [this] { W->Main->Btn_Click(W->Main->Btn_Prm_Gen); }, while_open);
  }

  QStringList Row(QLineEdit* a, QLineEdit* b, QLineEdit* c, QLineEdit* d) {
    return {a->text(), b->text(), c->text(), d->text()};
  }
};

// The file the window writes for `values`, spelled out element by element.
QByteArray Expected_File(const QList<QPair<const char*, const char*>>& elements) {
  QByteArray out = "<Par_Gen>";
  for (const auto& [name, text] : elements) out += QByteArray("<") + name + ">" + text + "</" + name + ">";
  return out + "</Par_Gen><!--SW_VERSION = 1.001-->";
}

// A control's place in the window's client area (OK and Cancel stand in the button bar).
QRect In_Window(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Where OK or Cancel stands: at its specified place where the window fits
// its screen, at the foot of the window where its boxes scroll (on the low screen).
QRect Button_Place(const TFParGen* p, int left, int top) {
  const bool scrolls = p->height() < p->Client_Size().height();
  return QRect(left, scrolls ? p->height() - 41 : top, 112, 28);
}

}  // namespace

class ParGen_Test : public QObject {
  Q_OBJECT

 private slots:
  void controlsTextsAndLanguageChange() {
    Run r;
    TFParGen* p = r.P();
    QCOMPARE(p->windowTitle(), QStringLiteral("Set Communication"));
    QCOMPARE(p->L_SW_Code->text(), QStringLiteral("KS40125"));
    QCOMPARE(p->L_SW_Code->pos(), QPoint(16, 8));
    QCOMPARE(p->L_SW_Code->font().pixelSize(), 32);
    QCOMPARE(p->L_SW_Desc->text(), QStringLiteral("Set Communication Setting"));
    QCOMPARE(p->L_SW_Desc->pos(), QPoint(16, 42));
    QVERIFY(p->L_SW_Desc->font().bold());
    QVERIFY(p->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(p->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(p->minimumSize(), p->maximumSize());

    const char* edits[] = {
        "E_IP1", "E_IP2", "E_IP3", "E_IP4", "E_SM1", "E_SM2", "E_SM3", "E_SM4", "E_GAT1", "E_GAT2", "E_GAT3",
        "E_GAT4", "E_PORT", "E_NB_Input", "E_NB_Output", "E_Port_Modbus_TCP_Slave", "E_IP1_Modbus_TCP_Slave",
        "E_IP2_Modbus_TCP_Slave", "E_IP3_Modbus_TCP_Slave", "E_IP4_Modbus_TCP_Slave", "E_SM1_Modbus_TCP_Slave",
        "E_SM2_Modbus_TCP_Slave", "E_SM3_Modbus_TCP_Slave", "E_SM4_Modbus_TCP_Slave", "E_GAT1_Modbus_TCP_Slave",
        "E_GAT2_Modbus_TCP_Slave", "E_GAT3_Modbus_TCP_Slave", "E_GAT4_Modbus_TCP_Slave"};
    for (const char* name : edits) QVERIFY2(p->findChild<QLineEdit*>(QString::fromLatin1(name)), name);
    for (const char* name : {"E_IP1", "E_SM4", "E_GAT2", "E_IP3_Modbus_TCP_Slave", "E_GAT4_Modbus_TCP_Slave"})
      QCOMPARE(p->findChild<QLineEdit*>(QString::fromLatin1(name))->width(), 60);

    struct Caption {
      const char* name;
      const char* property;
      const char* text;
    };
    const Caption captions[] = {
        {"GB_EtherNetIP", "title", " EtherNet/IP "},
        {"L_EtherNetIP_IP", "text", "IP ADDRESS"},
        {"L_EtherNetIP_SM", "text", "SUBNET Mask"},
        {"CB_EN_GAT", "text", "GATEWAY"},
        {"L_EtherNetIP_Port", "text", "Port"},
        {"L_EtherNetIP_NumIn", "text", "Number Byte Input"},
        {"L_EtherNetIP_NumOut", "text", "Number Byte Output"},
        {"GB_Modbus_TCP_Slave", "title", " Modbus TCP Slave "},
        {"L_Modbus_TCP_Slave_IP_Add", "text", "IP ADDRESS"},
        {"L_Modbus_TCP_Slave_SM_Add", "text", "SUBNET Mask"},
        {"CB_En_GAT_Modbus_TCP_Slave", "text", "GATEWAY"},
        {"L_ModbusTCPSlave_Port", "text", "Port"},
        {"Btn_OK", "text", "OK"},
        {"Btn_Cancel", "text", "Cancel"},
        {"Btn_EtherNetIP_Collapse", "toolTip", "Collapse"},
        {"Btn_Modbus_TCP_Slave_Collapse", "toolTip", "Collapse"},
        {"Btn_EtherNetIP_Expande", "toolTip", "Expand"},
        {"Btn_Modbus_TCP_Slave_Expande", "toolTip", "Expand"},
    };
    for (const Caption& c : captions) {
      QObject* o = p->findChild<QObject*>(QString::fromLatin1(c.name));
      QVERIFY2(o, c.name);
      QCOMPARE(o->property(c.property).toString(), QString::fromLatin1(c.text));
    }

    QCOMPARE(p->GB_EtherNetIP->width(), 296);
    QCOMPARE(p->GB_Modbus_TCP_Slave->width(), 296);
    QVERIFY(!p->E_PORT->isEnabled());
    QCOMPARE(p->E_PORT->geometry().left(), 82);
    QCOMPARE(p->E_PORT->width(), 192);
    QVERIFY(p->E_Port_Modbus_TCP_Slave->isEnabled());
    QCOMPARE(p->E_Port_Modbus_TCP_Slave->width(), 192);
    QCOMPARE(In_Window(p->Btn_OK), Button_Place(p, 71, 605));
    QCOMPARE(In_Window(p->Btn_Cancel), Button_Place(p, 192, 605));
    for (TLbButton* b : {p->Btn_EtherNetIP_Collapse, p->Btn_EtherNetIP_Expande, p->Btn_Modbus_TCP_Slave_Collapse,
                         p->Btn_Modbus_TCP_Slave_Expande})
      QCOMPARE(b->geometry(), QRect(280, 10, 11, 11));
    QCOMPARE(p->Btn_EtherNetIP_Collapse->parentWidget(), p->GB_EtherNetIP);
    QCOMPARE(p->Btn_Modbus_TCP_Slave_Expande->parentWidget(), p->GB_Modbus_TCP_Slave);

    // A language change reaches the window through the main window.
    r.Texts.Set(400, "Kommunikation");
    r.Texts.Set(499, " Modbus TCP Esclavo ");
    r.Texts.Set(444, "Aufklappen");
    r.W->Main->Change_Language();
    QCOMPARE(p->windowTitle(), QStringLiteral("Kommunikation"));
    QCOMPARE(p->GB_Modbus_TCP_Slave->title(), QStringLiteral(" Modbus TCP Esclavo "));
    QCOMPARE(p->Btn_EtherNetIP_Expande->toolTip(), QStringLiteral("Aufklappen"));
  }

  void opensWithDefaultsAndCancelsWithoutAsking() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    bool checked = false;
    int result = r.Open([&] {
      QCOMPARE(r.Row(p->E_IP1, p->E_IP2, p->E_IP3, p->E_IP4), QStringList({"192", "168", "0", "5"}));
      QCOMPARE(r.Row(p->E_SM1, p->E_SM2, p->E_SM3, p->E_SM4), QStringList({"255", "255", "255", "0"}));
      QCOMPARE(r.Row(p->E_GAT1, p->E_GAT2, p->E_GAT3, p->E_GAT4), QStringList({"192", "168", "0", "1"}));
      QCOMPARE(r.Row(p->E_IP1_Modbus_TCP_Slave, p->E_IP2_Modbus_TCP_Slave, p->E_IP3_Modbus_TCP_Slave,
                     p->E_IP4_Modbus_TCP_Slave),
               QStringList({"192", "168", "0", "5"}));
      QCOMPARE(r.Row(p->E_SM1_Modbus_TCP_Slave, p->E_SM2_Modbus_TCP_Slave, p->E_SM3_Modbus_TCP_Slave,
                     p->E_SM4_Modbus_TCP_Slave),
               QStringList({"255", "255", "255", "0"}));
      QCOMPARE(r.Row(p->E_GAT1_Modbus_TCP_Slave, p->E_GAT2_Modbus_TCP_Slave, p->E_GAT3_Modbus_TCP_Slave,
                     p->E_GAT4_Modbus_TCP_Slave),
               QStringList({"192", "168", "0", "1"}));
      QVERIFY(!p->CB_EN_GAT->isChecked() && !p->CB_En_GAT_Modbus_TCP_Slave->isChecked());
      QCOMPARE(p->E_PORT->text(), QStringLiteral("44818"));
      QVERIFY(!p->E_PORT->isEnabled());
      QCOMPARE(p->E_NB_Input->text(), QStringLiteral("496"));
      QCOMPARE(p->E_NB_Output->text(), QStringLiteral("496"));
      QCOMPARE(p->E_Port_Modbus_TCP_Slave->text(), QStringLiteral("502"));
      QVERIFY(!p->Is_Change);
      p->Btn_Cancel->click();
      QVERIFY(!p->isVisible());
      checked = true;
    });
    QVERIFY(checked);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(r.Messages.Calls.empty());
    QVERIFY(!QFile::exists(r.ParGen_File()));
  }

  void withoutConfigurationTheButtonGivesText18() {
    Run r;
    r.W->Main->Btn_Click(r.W->Main->Btn_Prm_Gen);
    QVERIFY(!r.P()->isVisible());
    QCOMPARE(r.Messages.Errors(), QStringList{r.Text(18)});
  }

  void geometryOfTheFourCollapseStates() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    struct State {
      bool ethernet_open, modbus_open;
      int ethernet_height, modbus_top, modbus_height, buttons_top, client_height;
    };
    const State states[] = {
        {true, true, 292, 368, 224, 605, 646},
        {false, true, 26, 102, 224, 339, 380},
        {true, false, 292, 368, 26, 407, 448},
        {false, false, 26, 102, 26, 141, 182},
    };
    auto set = [&](bool ethernet_open, bool modbus_open) {
      if (ethernet_open != p->GB_EtherNetIP_Visible)
        (ethernet_open ? p->Btn_EtherNetIP_Expande : p->Btn_EtherNetIP_Collapse)->click();
      if (modbus_open != p->GB_Modbus_TCP_Slave_Visible)
        (modbus_open ? p->Btn_Modbus_TCP_Slave_Expande : p->Btn_Modbus_TCP_Slave_Collapse)->click();
    };
    r.Show();
    // Every state reached from every other one.
    for (const State& from : states) {
      for (const State& s : states) {
        set(from.ethernet_open, from.modbus_open);
        set(s.ethernet_open, s.modbus_open);
        QCOMPARE(p->GB_EtherNetIP->geometry(), QRect(8, 70, 296, s.ethernet_height));
        QCOMPARE(p->GB_Modbus_TCP_Slave->geometry(), QRect(8, s.modbus_top, 296, s.modbus_height));
        QCOMPARE(In_Window(p->Btn_OK), Button_Place(p, 71, s.buttons_top));
        QCOMPARE(In_Window(p->Btn_Cancel), Button_Place(p, 192, s.buttons_top));
        QCOMPARE(p->Client_Size(), QSize(312, s.client_height));
        if (s.client_height + kTitle_Bar_Allowance <= p->screen()->availableGeometry().height())
          QCOMPARE(p->size(), p->Client_Size());
        QCOMPARE(p->Btn_EtherNetIP_Collapse->isVisible(), s.ethernet_open);
        QCOMPARE(p->Btn_EtherNetIP_Expande->isVisible(), !s.ethernet_open);
        QCOMPARE(p->Btn_Modbus_TCP_Slave_Collapse->isVisible(), s.modbus_open);
        QCOMPARE(p->Btn_Modbus_TCP_Slave_Expande->isVisible(), !s.modbus_open);
        QCOMPARE(p->L_EtherNetIP_IP->isVisible(), s.ethernet_open);
        QCOMPARE(p->L_Modbus_TCP_Slave_IP_Add->isVisible(), s.modbus_open);
      }
    }
    // Collapsing is not a change, and the state outlives closing and reopening.
    set(false, true);
    QVERIFY(!p->Is_Change);
    p->Btn_Cancel->click();
    QVERIFY(r.Messages.Calls.empty());
    r.Open([&] {
      QCOMPARE(p->size(), QSize(312, 380));
      QCOMPARE(p->GB_Modbus_TCP_Slave->y(), 102);
      // Values of a collapsed box are still validated...
      p->E_NB_Output->setText("500");
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Errors(), QStringList{r.Text(459) + "496"});
      QVERIFY(p->isVisible());
      QVERIFY(!p->GB_EtherNetIP_Visible);
      // ... and saved.
      p->E_NB_Output->setText("17");
      p->Btn_OK->click();
      QVERIFY(!p->isVisible());
    });
    QVERIFY(Read_File(r.ParGen_File()).contains("<EtherNetIP_NB_Output>17</EtherNetIP_NB_Output>"));
  }

  void fullStopJumpsToTheNextByteBox() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Show_Active();
    // The window opens in the first address box with its text selected.
    QCOMPARE(QApplication::focusWidget(), p->E_IP1);
    QCOMPARE(p->E_IP1->selectedText(), QStringLiteral("192"));
    QTest::keyClicks(kFocused, "192.168.0.10");
    QCOMPARE(r.Row(p->E_IP1, p->E_IP2, p->E_IP3, p->E_IP4), QStringList({"192", "168", "0", "10"}));
    QCOMPARE(QApplication::focusWidget(), p->E_IP4);
    // The chain goes on from the address into the mask and the gateway.
    QTest::keyClicks(kFocused, ".255.");
    QCOMPARE(p->E_SM1->text(), QStringLiteral("255"));
    QCOMPARE(QApplication::focusWidget(), p->E_SM2);
    QCOMPARE(p->E_SM2->selectedText(), QStringLiteral("255"));
    // In the last box of a chain the full stop vanishes and the focus stays.
    for (QLineEdit* last : {p->E_GAT4, p->E_GAT4_Modbus_TCP_Slave}) {
      last->setFocus(Qt::OtherFocusReason);
      last->setText("1");
      last->end(false);
      QTest::keyClicks(kFocused, ".2");
      QCOMPARE(last->text(), QStringLiteral("12"));
      QCOMPARE(QApplication::focusWidget(), last);
    }
    // The Modbus TCP slave chain.
    p->E_SM4_Modbus_TCP_Slave->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(kFocused, "0.");
    QCOMPARE(p->E_SM4_Modbus_TCP_Slave->text(), QStringLiteral("0"));
    QCOMPARE(QApplication::focusWidget(), p->E_GAT1_Modbus_TCP_Slave);
    // Letters reach the boxes; port and byte counts keep a typed full stop.
    p->E_IP2->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(kFocused, "ab");
    QCOMPARE(p->E_IP2->text(), QStringLiteral("ab"));
    for (QLineEdit* plain : {p->E_NB_Input, p->E_NB_Output, p->E_Port_Modbus_TCP_Slave}) {
      plain->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(kFocused, "1.5");
      QCOMPARE(plain->text(), QStringLiteral("1.5"));
      QCOMPARE(QApplication::focusWidget(), plain);
    }
    // Enter and Escape do nothing.
    QTest::keyClick(kFocused, Qt::Key_Return);
    QTest::keyClick(kFocused, Qt::Key_Escape);
    QVERIFY(p->isVisible());
    QVERIFY(r.Messages.Calls.empty());
  }

  void tabOrder() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Show_Active();
    p->Btn_Modbus_TCP_Slave_Collapse->click();  // its Expand button takes the place in the order
    p->E_IP1->setFocus(Qt::TabFocusReason);
    const QStringList expected = {
        "E_IP2", "E_IP3", "E_IP4", "E_SM1", "E_SM2", "E_SM3", "E_SM4", "E_GAT1", "E_GAT2", "E_GAT3", "E_GAT4",
        "CB_EN_GAT", "E_NB_Input", "E_NB_Output", "Btn_EtherNetIP_Collapse", "Btn_OK", "Btn_Cancel",
        "E_Port_Modbus_TCP_Slave", "E_IP1_Modbus_TCP_Slave", "E_IP2_Modbus_TCP_Slave", "E_IP3_Modbus_TCP_Slave",
        "E_IP4_Modbus_TCP_Slave", "E_SM1_Modbus_TCP_Slave", "E_SM2_Modbus_TCP_Slave", "E_SM3_Modbus_TCP_Slave",
        "E_SM4_Modbus_TCP_Slave", "CB_En_GAT_Modbus_TCP_Slave", "E_GAT1_Modbus_TCP_Slave",
        "E_GAT2_Modbus_TCP_Slave", "E_GAT3_Modbus_TCP_Slave", "E_GAT4_Modbus_TCP_Slave",
        "Btn_Modbus_TCP_Slave_Expande", "E_IP1"};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
      QTest::keyClick(kFocused, Qt::Key_Tab);
      seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, expected);
    // A box reached with Tab has its whole text selected.
    QCOMPARE(p->E_IP1->selectedText(), QStringLiteral("192"));
  }

  void firstBrokenRuleOnlyAndNothingWritten() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Show();
    p->E_SM3->setText("");
    p->E_NB_Input->setText("501");
    p->CB_En_GAT_Modbus_TCP_Slave->click();
    p->E_GAT2_Modbus_TCP_Slave->setText("x");
    struct Step {
      QLineEdit* fix;
      const char* text;
      QString message;
    };
    const Step steps[] = {
        {p->E_SM3, "255", r.Text(451)},
        {p->E_NB_Input, "500", r.Text(458) + "500"},
        {p->E_GAT2_Modbus_TCP_Slave, "168", r.Text(514)},
    };
    for (const Step& s : steps) {
      r.Messages.Clear();
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Errors(), QStringList{s.message});
      QVERIFY(p->isVisible());
      QVERIFY(!QFile::exists(r.ParGen_File()));
      s.fix->setText(QString::fromLatin1(s.text));
    }
    QCOMPARE(r.Text(458) + "500", QStringLiteral("Error EtherNet/IP!! Number Byte Input must be between 0 and 500"));
    // The input is left exactly as typed while the message is up.
    QCOMPARE(p->E_SM3->text(), QStringLiteral("255"));
    r.Messages.Clear();
    p->Btn_OK->click();
    QVERIFY(r.Messages.Calls.empty());
    QVERIFY(!p->isVisible());
    QCOMPARE(p->result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(r.ParGen_File()));
  }

  void saveWritesTheExactFile() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    // Nothing changed: OK still writes the defaults.
    int result = r.Open([&] { p->Btn_OK->click(); });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(Read_File(r.ParGen_File()), Read_File(QStringLiteral(TESSORA_TEST_DATA "/pargen/defaults_written.xml")));

    result = r.Open([&] {
      p->E_IP1->setText(" 12");
      p->E_IP2->setText("$FF");
      p->E_IP4->setText("10");
      p->E_SM4->setText("128");
      p->E_GAT1->setText("abc");  // unticked: not tested, saved as typed
      p->E_GAT4->setText("");
      p->E_NB_Input->setText("500");
      p->E_NB_Output->setText("0");
      p->E_Port_Modbus_TCP_Slave->setText("65535");
      p->E_IP4_Modbus_TCP_Slave->setText("6");
      p->CB_En_GAT_Modbus_TCP_Slave->click();
      p->E_GAT3_Modbus_TCP_Slave->setText("2");
      // Ticking the EtherNet/IP gateway makes the same input fail.
      p->CB_EN_GAT->click();
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Errors(), QStringList{r.Text(453)});
      QVERIFY(p->isVisible());
      p->CB_EN_GAT->click();
      p->Btn_OK->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(r.Messages.Errors().size(), 1);
    const QByteArray expected = Expected_File({
        {"EtherNetIP_IP1", " 12"},         {"EtherNetIP_IP2", "$FF"},          {"EtherNetIP_IP3", "0"},
        {"EtherNetIP_IP4", "10"},          {"EtherNetIP_SM1", "255"},          {"EtherNetIP_SM2", "255"},
        {"EtherNetIP_SM3", "255"},         {"EtherNetIP_SM4", "128"},          {"EtherNetIP_GAT1", "abc"},
        {"EtherNetIP_GAT2", "168"},        {"EtherNetIP_GAT3", "0"},           {"EtherNetIP_GAT4", ""},
        {"EtherNetIP_EN_GAT", "0"},        {"EtherNetIP_PORT", "44818"},       {"EtherNetIP_NB_Input", "500"},
        {"EtherNetIP_NB_Output", "0"},     {"Modbus_TCP_Slave_Port", "65535"}, {"Modbus_TCP_Slave_IP1", "192"},
        {"Modbus_TCP_Slave_IP2", "168"},   {"Modbus_TCP_Slave_IP3", "0"},      {"Modbus_TCP_Slave_IP4", "6"},
        {"Modbus_TCP_Slave_SM1", "255"},   {"Modbus_TCP_Slave_SM2", "255"},    {"Modbus_TCP_Slave_SM3", "255"},
        {"Modbus_TCP_Slave_SM4", "0"},     {"Modbus_TCP_Slave_GAT1", "192"},   {"Modbus_TCP_Slave_GAT2", "168"},
        {"Modbus_TCP_Slave_GAT3", "2"},    {"Modbus_TCP_Slave_GAT4", "1"},     {"Modbus_TCP_Slave_EN_GAT", "1"},
    });
    QCOMPARE(Read_File(r.ParGen_File()), expected);

    // The next opening shows exactly what was saved.
    r.Open([&] {
      QCOMPARE(r.Row(p->E_IP1, p->E_IP2, p->E_IP3, p->E_IP4), QStringList({" 12", "$FF", "0", "10"}));
      QCOMPARE(r.Row(p->E_GAT1, p->E_GAT2, p->E_GAT3, p->E_GAT4), QStringList({"abc", "168", "0", ""}));
      QVERIFY(!p->CB_EN_GAT->isChecked());
      QVERIFY(p->CB_En_GAT_Modbus_TCP_Slave->isChecked());
      QCOMPARE(p->E_Port_Modbus_TCP_Slave->text(), QStringLiteral("65535"));
      QVERIFY(!p->Is_Change);
    });
  }

  void cancelAsksOnlyAfterAChange() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Open([&] {
      p->E_IP4->setText("77");
      p->Btn_OK->click();
    });
    struct Edit {
      const char* what;
      std::function<void()> act;
    };
    const Edit edits[] = {
        {"address typed", [&] { p->E_IP3_Modbus_TCP_Slave->setText("9"); }},
        {"former text restored", [&] {
           p->E_IP4->setText("78");
           p->E_IP4->setText("77");
         }},
        {"gateway ticked", [&] { p->CB_EN_GAT->click(); }},
        {"disabled port changed", [&] { p->E_PORT->setText("1"); }},
    };
    for (const Edit& e : edits) {
      qInfo() << e.what;
      r.Messages.Clear();
      r.Messages.Answers = {false, true};
      int result = r.Open([&] {
        e.act();
        QVERIFY(p->Is_Change);
        const QStringList before = {p->E_IP4->text(), p->E_IP3_Modbus_TCP_Slave->text(), p->E_PORT->text()};
        const bool ticked = p->CB_EN_GAT->isChecked();
        p->Btn_Cancel->click();  // No: stays open, edits kept
        QVERIFY(p->isVisible());
        QCOMPARE(QStringList({p->E_IP4->text(), p->E_IP3_Modbus_TCP_Slave->text(), p->E_PORT->text()}), before);
        QCOMPARE(p->CB_EN_GAT->isChecked(), ticked);
        p->Btn_Cancel->click();  // Yes: closes
        QVERIFY(!p->isVisible());
      });
      QCOMPARE(result, int(QDialog::Rejected));
      QCOMPARE(r.Messages.Questions(), QStringList({r.Text(474), r.Text(474)}));
      QVERIFY(r.Messages.Errors().isEmpty());
      // Reopening shows the file's values again.
      r.Open([&] {
        QCOMPARE(r.Row(p->E_IP1_Modbus_TCP_Slave, p->E_IP2_Modbus_TCP_Slave, p->E_IP3_Modbus_TCP_Slave,
                       p->E_IP4_Modbus_TCP_Slave),
                 QStringList({"192", "168", "0", "5"}));
        QCOMPARE(p->E_IP4->text(), QStringLiteral("77"));
        QVERIFY(!p->CB_EN_GAT->isChecked());
        QCOMPARE(p->E_PORT->text(), QStringLiteral("44818"));
        QVERIFY(!p->Is_Change);
      });
    }
    QCOMPARE(r.Text(474), QStringLiteral("Do you want to exit without saving changes?"));

    // The close box never asks.
    r.Messages.Clear();
    int result = r.Open([&] {
      p->E_IP1->setText("1");
      p->close();
      QVERIFY(!p->isVisible());
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(r.Messages.Calls.empty());
  }

  void unparsableFileShowsTheErrorAndTheDefaults() {
    Run r;
    r.Project("First");
    TFParGen* p = r.P();
    r.Open([&] {
      p->E_IP1->setText("10");
      p->E_IP1_Modbus_TCP_Slave->setText("11");
      p->CB_EN_GAT->click();
      p->E_NB_Input->setText("8");
      p->Btn_OK->click();
    });
    QVERIFY(r.Messages.Calls.empty());

    r.Project("Second");
    const QByteArray broken = "<Par_Gen>\n<EtherNetIP_IP1>192</EtherNetIP_IP1>\n<EtherNetIP_IP2>1";
    QVERIFY(Write_File(r.ParGen_File(), broken));
    bool opened = false;
    r.Open([&] {
      opened = true;
      QCOMPARE(r.Messages.Errors().size(), 1);
      const QString error = r.Messages.Errors().first();
      QVERIFY2(error.contains(QStringLiteral("line 3")) && error.contains(QStringLiteral("column")),
               qPrintable(error));
      QVERIFY2(error.contains(QStringLiteral("ParGen.xml")), qPrintable(error));
      // The defaults, not what the first configuration left in the fields.
      QCOMPARE(p->E_IP1->text(), QStringLiteral("192"));
      QCOMPARE(p->E_IP1_Modbus_TCP_Slave->text(), QStringLiteral("192"));
      QVERIFY(!p->CB_EN_GAT->isChecked());
      QCOMPARE(p->E_NB_Input->text(), QStringLiteral("496"));
      QVERIFY(!p->Is_Change);
      p->Btn_Cancel->click();
      QVERIFY(!p->isVisible());
    });
    QVERIFY(opened);
    QCOMPARE(Read_File(r.ParGen_File()), broken);
  }

  // Every malformed file: the reader's error and the defaults. OK then asks
  // before anything is written over the user's file, and keeps it as .bad.
  void malformedFileIsKeptUnlessTheUserAgrees() {
    Run r;
    r.Project("P");
    TFParGen* p = r.P();
    const QDir malformed(QStringLiteral(TESSORA_TEST_DATA "/xml/malformed"));
    const QStringList files = malformed.entryList(QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 10);
    for (const QString& name : files) {
      r.Messages.Clear();
      QVERIFY(QFile::remove(r.ParGen_File()) || !QFile::exists(r.ParGen_File()));
      QVERIFY(QFile::copy(malformed.filePath(name), r.ParGen_File()));
      r.Show();
      QVERIFY2(r.Messages.Errors().size() == 1, qPrintable(name));
      QVERIFY2(r.Messages.Errors()[0].contains("line "), qPrintable(r.Messages.Errors()[0]));
      QCOMPARE(p->Values(), ParGen_Defaults());
      p->hide();
    }

    const QByteArray old = Read_File(r.ParGen_File());
    const QString bad = r.ParGen_File() + ".bad";
    r.Open([&] {
      const QString reader_error = r.Messages.Errors().last();
      r.Messages.Clear();
      r.Messages.Answers = {false};
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Questions().size(), 1);
      QVERIFY(r.Messages.Questions()[0].startsWith(r.Text(2466)));
      QVERIFY(r.Messages.Questions()[0].contains(reader_error));
      QVERIFY(p->isVisible());
      QCOMPARE(Read_File(r.ParGen_File()), old);
      QVERIFY(!QFile::exists(bad));

      r.Messages.Answers = {true};
      p->Btn_OK->click();
      QVERIFY(!p->isVisible());
    });
    QCOMPARE(Read_File(bad), old);
    QCOMPARE(Read_ParGen_File(S(r.ParGen_File())), ParGen_Defaults());

    // Read cleanly now: OK asks nothing.
    r.Messages.Clear();
    r.Open([&] { p->Btn_OK->click(); });
    QVERIFY(r.Messages.Calls.empty());
  }

  // tessora-cli set holds the configuration's lock from its read to its
  // write: OK waits until it is done, and only then replaces the file.
  void okWaitsForAnotherWriterOfTheConfiguration() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Open([&] { p->Btn_OK->click(); });
    const QByteArray before = Read_File(r.ParGen_File());
    std::atomic<bool> locked{false};
    QByteArray while_held;
    const std::string folder = r.WS.Project_Path;
    std::thread other([&] {
      Configuration_Lock lock;
      std::string reason;
      if (!lock.Lock(folder, reason)) return;
      locked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      while_held = Read_File(r.ParGen_File());
    });
    for (int i = 0; i < 400 && !locked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!locked) {
      other.join();
      QFAIL("the configuration could not be locked");
    }
    const int result = r.Open([&] {
      p->E_NB_Input->setText("123");
      p->Btn_OK->click();
    });
    other.join();
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(while_held, before);
    QVERIFY(Read_File(r.ParGen_File()).contains("<EtherNetIP_NB_Input>123<"));
  }

  // A writer that keeps the lock does not freeze the window: OK gives up
  // after a short wait with text 2474, the values stay, and OK saves them
  // once the other writer is done.
  void okGivesUpOnAWriterThatKeepsTheLock() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Open([&] { p->Btn_OK->click(); });
    const QByteArray before = Read_File(r.ParGen_File());
    auto other = std::make_unique<Configuration_Lock>();
    std::string reason;
    QVERIFY(other->Lock(r.WS.Project_Path, reason));
    const int result = r.Open([&] {
      p->E_NB_Input->setText("123");
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Errors().size(), 1);
      QVERIFY(r.Messages.Errors().first().startsWith(r.Text(2474)));
      QVERIFY(p->isVisible());
      QCOMPARE(p->E_NB_Input->text(), QStringLiteral("123"));
      QCOMPARE(Read_File(r.ParGen_File()), before);
      other.reset();
      r.Messages.Clear();
      p->Btn_OK->click();
      QVERIFY(r.Messages.Calls.empty());
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(Read_File(r.ParGen_File()).contains("<EtherNetIP_NB_Input>123<"));
  }

  void failedSaveKeepsWindowValuesAndOldFile() {
    struct Case {
      const char* what;
      std::function<void(Run&)> break_it;
      bool old_file_kept;
      bool asked;  // the file is gone: OK asks first, and the answer is to overwrite
    };
    const Case cases[] = {
        {"configuration folder removed", [](Run& r) { QVERIFY(QDir(Q(r.WS.Project_Path)).removeRecursively()); },
         false, true},
        {"file without any write permission",
         [](Run& r) { QVERIFY(QFile::setPermissions(r.ParGen_File(), QFileDevice::ReadOwner)); }, true, false},
    };
    for (const Case& c : cases) {
      qInfo() << c.what;
      Run r;
      r.Project("Plant");
      TFParGen* p = r.P();
      r.Open([&] {
        p->E_IP4->setText("20");
        p->Btn_OK->click();
      });
      const QByteArray old = Read_File(r.ParGen_File());
      QVERIFY(old.contains("<EtherNetIP_IP4>20<"));
      r.Open([&] {
        p->E_IP4->setText("30");
        p->E_GAT1_Modbus_TCP_Slave->setText("zz");
        c.break_it(r);
        r.Messages.Choices = {1};
        p->Btn_OK->click();
        QCOMPARE(r.Messages.Questions().size(), c.asked ? 1 : 0);
        QCOMPARE(r.Messages.Errors().size(), 1);
        const QString error = r.Messages.Errors().first();
        // Text 2450, then the file, then the system's reason.
        const QStringList lines = error.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == 3 && lines[0] == r.Text(2450) && lines[1] == r.ParGen_File() && !lines[2].isEmpty(),
                 qPrintable(error));
        QVERIFY(p->isVisible());
        QCOMPARE(p->E_IP4->text(), QStringLiteral("30"));
        QCOMPARE(p->E_GAT1_Modbus_TCP_Slave->text(), QStringLiteral("zz"));
        // Once the cause is gone, OK saves the same input.
        r.Messages.Clear();
        QFile::setPermissions(r.ParGen_File(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (c.old_file_kept) {
          QCOMPARE(Read_File(r.ParGen_File()), old);
          p->Btn_OK->click();
          QVERIFY(r.Messages.Calls.empty());
          QVERIFY(!p->isVisible());
        }
      });
      if (c.old_file_kept) QVERIFY(Read_File(r.ParGen_File()).contains("<EtherNetIP_IP4>30<"));
      // No stray temporary file beside the target.
      const QStringList left = QDir(Q(r.WS.Project_Path)).entryList(QDir::Files | QDir::Hidden);
      QVERIFY2(left.size() <= 1, qPrintable(left.join(',')));
    }
  }

  // tessora-cli set changes the file while the window is open: OK without an
  // edit must not put the old values back. It asks; showing the saved values
  // reloads the fields, Cancel goes back to the window, overwriting saves the
  // window's values. Nothing is written before the answer.
  void okAsksWhenTheFileChangedMeanwhile() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Open([&] { p->Btn_OK->click(); });
    ParGen_Values by_cli = ParGen_Defaults();
    by_cli.E_Port_Modbus_TCP_Slave = "1502";
    const int result = r.Open([&] {
      QCOMPARE(p->E_Port_Modbus_TCP_Slave->text(), QStringLiteral("502"));
      QVERIFY(Write_ParGen_File(r.WS.ParGen_File, by_cli));
      const QByteArray changed = Read_File(r.ParGen_File());

      r.Messages.Clear();
      r.Messages.Choices = {-1};  // Cancel: back to the window
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Questions(), QStringList{r.Text(2421) + QLatin1Char('\n') + r.ParGen_File()});
      QCOMPARE(r.Messages.Calls[0].Choices, QStringList({r.Text(2422), r.Text(2423)}));
      QVERIFY(r.Messages.Errors().isEmpty());
      QVERIFY(p->isVisible());
      QCOMPARE(Read_File(r.ParGen_File()), changed);
      QCOMPARE(p->E_Port_Modbus_TCP_Slave->text(), QStringLiteral("502"));

      r.Messages.Clear();
      r.Messages.Choices = {0};  // the saved values again
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Questions().size(), 1);
      QVERIFY(p->isVisible());
      QCOMPARE(Read_File(r.ParGen_File()), changed);
      QCOMPARE(p->E_Port_Modbus_TCP_Slave->text(), QStringLiteral("1502"));
      QVERIFY(!p->Is_Change);

      // What is shown now is what is saved: OK asks nothing.
      r.Messages.Clear();
      p->E_IP4->setText("9");
      p->Btn_OK->click();
      QVERIFY(r.Messages.Calls.empty());
    });
    QCOMPARE(result, int(QDialog::Accepted));
    ParGen_Values expected = by_cli;
    expected.E_IP4 = "9";
    QCOMPARE(Read_ParGen_File(r.WS.ParGen_File), expected);

    // Overwrite: the window's values replace the change.
    r.Messages.Clear();
    const int overwritten = r.Open([&] {
      p->E_IP4->setText("10");
      QVERIFY(Write_ParGen_File(r.WS.ParGen_File, ParGen_Defaults()));
      r.Messages.Choices = {1};
      p->Btn_OK->click();
    });
    QCOMPARE(overwritten, int(QDialog::Accepted));
    QCOMPARE(r.Messages.Questions().size(), 1);
    expected.E_IP4 = "10";
    QCOMPARE(Read_ParGen_File(r.WS.ParGen_File), expected);
  }

  // A file that became unreadable meanwhile (a folder in its place) is a
  // change too. Overwriting keeps it beside the new file, as a file that
  // could not be read at the opening is kept.
  void okAsksWhenTheFileBecameUnreadable() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Open([&] { p->Btn_OK->click(); });
    const int result = r.Open([&] {
      QVERIFY(QFile::remove(r.ParGen_File()));
      QVERIFY(QDir().mkdir(r.ParGen_File()));
      r.Messages.Clear();
      r.Messages.Choices = {-1, 1};
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Questions().size(), 1);
      QVERIFY(QFileInfo(r.ParGen_File()).isDir());
      p->Btn_OK->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(r.Messages.Questions().size(), 2);
    QVERIFY(r.Messages.Errors().isEmpty());
    QVERIFY(QFileInfo(r.ParGen_File() + ".bad").isDir());
    QCOMPARE(Read_ParGen_File(r.WS.ParGen_File), ParGen_Defaults());
  }

  // No box is open while OK holds the configuration's lock: a tessora-cli
  // set started meanwhile never waits for the user.
  void noBoxIsShownWhileTheLockIsHeld() {
    struct Case {
      const char* what;
      std::function<void(Run&)> prepare;  // while the window is open, before OK
      int boxes;
    };
    const Case cases[] = {
        {"broken rule", [](Run& r) { r.P()->E_SM3->setText(""); }, 1},
        {"save error",
         [](Run& r) { QVERIFY(QFile::setPermissions(r.ParGen_File(), QFileDevice::ReadOwner)); }, 1},
        {"file changed meanwhile: question, overwrite, save error",
         [](Run& r) {
           ParGen_Values other = ParGen_Defaults();
           other.E_IP4 = "6";
           QVERIFY(Write_ParGen_File(r.WS.ParGen_File, other));
           QVERIFY(QFile::setPermissions(r.ParGen_File(), QFileDevice::ReadOwner));
           r.Messages.Choices = {1};
         },
         2},
        {"file changed meanwhile: question, show the saved values, read error",
         [](Run& r) {
           QVERIFY(QFile::remove(r.ParGen_File()));
           QVERIFY(QDir().mkdir(r.ParGen_File()));
           r.Messages.Choices = {0};
         },
         2},
    };
    for (const Case& c : cases) {
      qInfo() << c.what;
      Run r;
      r.Project("Plant");
      TFParGen* p = r.P();
      r.Open([&] { p->Btn_OK->click(); });
      int boxes = 0, locked = 0;
      r.Messages.On_Call = [&] {
        ++boxes;
        Configuration_Lock other;
        std::string reason;
        if (!other.Lock(r.WS.Project_Path, reason, 0) || !other.Locked()) ++locked;
      };
      r.Open([&] {
        r.Messages.Clear();
        c.prepare(r);
        p->Btn_OK->click();
        QVERIFY(p->isVisible());
      });
      QCOMPARE(boxes, c.boxes);
      QCOMPARE(locked, 0);
      r.Messages.On_Call = nullptr;
    }
  }

  // The real three-answer box: each answer gives its index, Cancel and
  // Escape give -1, the text is plain.
  void realChoiceBoxGivesTheAnswersIndex() {
    Qt_Message_Box box;
    const QString text = QStringLiteral("<b>changed</b>");
    const QStringList answers{QStringLiteral("Show"), QStringLiteral("Overwrite")};
    auto answer_with = [&](const std::function<void(QMessageBox*)>& act) {
      QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(shown);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(shown->text(), text);
        act(shown);
      });
      return box.Ask_Choice(nullptr, text, answers);
    };
    auto click = [](const QString& caption) {
      return [caption](QMessageBox* shown) {
        for (QAbstractButton* b : shown->buttons())
          if (b->text() == caption) return b->click();
        QFAIL(qPrintable(caption));
      };
    };
    QCOMPARE(answer_with(click(answers[0])), 0);
    QCOMPARE(answer_with(click(answers[1])), 1);
    QCOMPARE(answer_with([](QMessageBox* shown) { shown->button(QMessageBox::Cancel)->click(); }), -1);
    QCOMPARE(answer_with([](QMessageBox* shown) { QTest::keyClick(shown, Qt::Key_Escape); }), -1);
  }

  void keptOnScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("to");
    const QRect screen(0, 0, 1280, 1024);
    QTest::newRow("fits: stays") << QRect(484, 421, 312, 182) << screen << QPoint(484, 421);
    QTest::newRow("grown past the bottom: moved up just enough")
        << QRect(484, 421, 312, 646) << screen << QPoint(484, 1024 - 646);
    QTest::newRow("bottom edge on the last row: stays") << QRect(10, 378, 312, 646) << screen << QPoint(10, 378);
    QTest::newRow("taller than the screen: top edge at the top")
        << QRect(484, 100, 312, 1100) << screen << QPoint(484, 0);
    QTest::newRow("panel above: never above the available area")
        << QRect(40, 300, 312, 700) << QRect(0, 32, 800, 568) << QPoint(40, 32);
    QTest::newRow("panel below: bottom above it") << QRect(40, 300, 312, 400) << QRect(0, 0, 800, 560)
                                                  << QPoint(40, 160);
    QTest::newRow("second screen to the right") << QRect(1500, 900, 312, 646) << QRect(1280, 0, 1920, 1080)
                                                << QPoint(1500, 1080 - 646);
    QTest::newRow("above the top: brought down") << QRect(40, -30, 312, 182) << screen << QPoint(40, 0);
  }
  void keptOnScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, to);
    QCOMPARE(TFParGen::Kept_On_Screen(frame, available), to);
  }

  // Opened collapsed low on the screen, then expanded: the window moves up so
  // that its buttons stay on the screen, but never above the screen's top.
  // ctest runs this on the default offscreen screen (800 x 800, where the
  // expanded window fits) and on a screen 600 high (where it does not and
  // scrolls).
  void expandingKeepsTheWindowOnTheScreen() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    p->Btn_EtherNetIP_Collapse->click();
    p->Btn_Modbus_TCP_Slave_Collapse->click();
    r.Show();
    const QRect avail = p->screen()->availableGeometry();
    qInfo() << "available" << avail;
    // The whole frame on the screen, or its top edge at the screen's top when it is taller.
    auto on_screen = [&](const char* step) {
      const QRect frame = p->frameGeometry();
      if (frame.height() <= avail.height()) {
        QVERIFY2(avail.contains(frame), step);
      } else {
        QVERIFY2(frame.top() == avail.top(), step);
      }
    };
    on_screen("opened collapsed");
    p->move(p->x(), avail.bottom() + 1 - p->frameGeometry().height());  // down to the bottom edge
    QCOMPARE(p->frameGeometry().bottom(), avail.bottom());

    p->Btn_EtherNetIP_Expande->click();  // 182 -> 448
    QCOMPARE(p->size(), QSize(312, 448));
    on_screen("EtherNet/IP expanded");
    QCOMPARE(p->frameGeometry().bottom(), avail.bottom());  // moved up no further than needed

    p->Btn_Modbus_TCP_Slave_Expande->click();  // 448 -> 646
    if (646 + kTitle_Bar_Allowance <= avail.height()) {
      QCOMPARE(p->size(), QSize(312, 646));
    } else {
      // Lower than that: the boxes scroll, OK and Cancel stay in the window.
      QVERIFY(p->Scroll_Area());
      QCOMPARE(p->height(), avail.height() - kTitle_Bar_Allowance);
      QVERIFY(p->rect().contains(In_Window(p->Btn_Cancel)));
    }
    on_screen("both expanded");

    // Collapsing leaves it where it is; a new showing centres it, on the screen as far as it fits.
    const QPoint before = p->pos();
    p->Btn_Modbus_TCP_Slave_Collapse->click();
    QCOMPARE(p->pos(), before);
    p->Btn_Modbus_TCP_Slave_Expande->click();
    p->hide();
    r.Show();
    on_screen("shown again expanded");
  }

  // Each showing starts in E_IP1 with its text selected, not where the focus was left.
  void everyShowingStartsInTheFirstAddressBox() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    for (QWidget* left_in : std::initializer_list<QWidget*>{p->E_NB_Output, p->Btn_OK, p->E_GAT3_Modbus_TCP_Slave,
                                                            p->Btn_EtherNetIP_Collapse}) {
      r.Open([&] {
        QCOMPARE(p->focusWidget(), p->E_IP1);
        QCOMPARE(p->E_IP1->selectedText(), QStringLiteral("192"));
        left_in->setFocus(Qt::MouseFocusReason);
        QCOMPARE(p->focusWidget(), left_in);
        if (left_in == p->Btn_EtherNetIP_Collapse) p->Btn_EtherNetIP_Collapse->click();  // the first box collapsed
        p->Btn_Cancel->click();
      });
    }
    // Collapsed: E_IP1 is cut off by its box but still takes the focus.
    QVERIFY(!p->GB_EtherNetIP_Visible);
    r.Open([&] {
      QCOMPARE(p->focusWidget(), p->E_IP1);
      QCOMPARE(p->E_IP1->selectedText(), QStringLiteral("192"));
    });
  }

  void activationKeepsTheTopEdgeOnScreen() {
    Run r;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Show();
    p->move(40, -30);
    p->FormActivate();
    QCOMPARE(p->pos(), QPoint(40, 0));
    p->move(40, 25);
    p->FormActivate();
    QCOMPARE(p->pos(), QPoint(40, 25));
  }

  // After a rule's message its box has the focus and a mark, which goes
  // with the first change of its text; only that box is marked.
  void ruleErrorFocusesAndMarksItsField() {
    Run r;
    r.Messages.Pass_Question = nullptr;
    r.Project("Plant");
    TFParGen* p = r.P();
    r.Show_Active();
    auto marked = [p] {
      QStringList names;
      for (QLineEdit* e : p->findChildren<QLineEdit*>())
        if (e->property("tessora_marked").toBool()) names << e->objectName();
      return names;
    };
    struct Step {
      QLineEdit* box;
      const char* wrong;
      int text;
    };
    const Step steps[] = {{p->E_SM3, "", 451}, {p->E_NB_Input, "501", 458}, {p->E_IP2_Modbus_TCP_Slave, "x", 506}};
    for (const Step& s : steps) {
      s.box->setText(QString::fromLatin1(s.wrong));
      p->E_IP1->setFocus();
      r.Messages.Clear();
      p->Btn_OK->click();
      QCOMPARE(r.Messages.Errors().size(), 1);
      QVERIFY(r.Messages.Errors()[0].startsWith(r.Text(s.text)));
      QCOMPARE(p->focusWidget(), s.box);
      QCOMPARE(marked(), QStringList{s.box->objectName()});
      QVERIFY(!s.box->styleSheet().isEmpty());
      QCOMPARE(s.box->text(), QString::fromLatin1(s.wrong));  // the input stays as typed
      QTest::keyClicks(s.box, QStringLiteral("1"));
      QCOMPARE(marked(), QStringList());
      QVERIFY(s.box->styleSheet().isEmpty());
      s.box->setText(QStringLiteral("255"));
      if (s.box == p->E_NB_Input) s.box->setText(QStringLiteral("496"));
    }
    // A mark left when the window closes is gone at the next opening.
    p->E_IP1->setText("300");
    p->Btn_OK->click();
    QCOMPARE(marked(), QStringList{"E_IP1"});
    p->reject();
    r.Open([&] { QCOMPARE(marked(), QStringList()); });
  }

  // Values that pass every rule but that a network cannot use: one question
  // with every warning; No goes back to the first box named (all named boxes
  // marked), Yes saves.
  void networkWarningsAskBeforeSaving() {
    Run r;
    r.Messages.Pass_Question = nullptr;
    r.Project("Plant");
    TFParGen* p = r.P();
    struct Case {
      const char* name;
      std::function<void()> edit;
      QLineEdit* focused;
      QStringList marked;
      QString warning;
    };
    const Case cases[] = {
        {"the defaults share one address", [] {}, p->E_IP1_Modbus_TCP_Slave, {"E_IP1_Modbus_TCP_Slave"},
         "Warning! The EtherNet/IP and Modbus TCP Slave interfaces have the same IP address 192.168.0.5"},
        {"mask with a gap and gateway outside",
         [&] {
           p->E_IP3_Modbus_TCP_Slave->setText("1");
           p->E_SM2->setText("0");
           p->CB_EN_GAT->click();
           p->E_GAT3->setText("1");
         },
         p->E_SM1, {"E_SM1", "E_GAT1"}, "Warning! The EtherNet/IP subnet mask 255.0.255.0 is not contiguous"},
        {"loopback address",
         [&] {
           p->E_IP1_Modbus_TCP_Slave->setText("127");
         },
         p->E_IP1_Modbus_TCP_Slave, {"E_IP1_Modbus_TCP_Slave"},
         "Warning! The Modbus TCP Slave IP address 127.168.0.5 lies in 127.0.0.0/8"},
    };
    for (const Case& c : cases) {
      QFile::remove(r.ParGen_File());
      r.Messages.Clear();
      r.Messages.Answers = {false, true};
      const int result = r.Open([&] {
        c.edit();
        p->Btn_OK->click();
        QVERIFY2(p->isVisible(), c.name);
        QVERIFY2(!QFile::exists(r.ParGen_File()), c.name);
        QCOMPARE(r.Messages.Questions().size(), 1);
        const QString question = r.Messages.Questions()[0];
        QVERIFY2(question.startsWith(c.warning), qPrintable(question));
        QVERIFY2(question.endsWith(r.Text(kText_Warnings_Save_Anyway)), qPrintable(question));
        QCOMPARE(p->focusWidget(), c.focused);
        QStringList marked;
        for (QLineEdit* e : p->findChildren<QLineEdit*>())
          if (e->property("tessora_marked").toBool()) marked << e->objectName();
        marked.sort();
        QStringList expected = c.marked;
        expected.sort();
        QCOMPARE(marked, expected);
        p->Btn_OK->click();  // Yes: saved as it stands
      });
      QCOMPARE(result, int(QDialog::Accepted));
      QVERIFY2(QFile::exists(r.ParGen_File()), c.name);
      QVERIFY(r.Messages.Errors().isEmpty());
    }
    // Values a network can use save without a question.
    r.Messages.Clear();
    const int result = r.Open([&] {
      p->E_IP1_Modbus_TCP_Slave->setText("10");
      p->Btn_OK->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(r.Messages.Calls.empty());
  }
};

QTEST_MAIN(ParGen_Test)
#include "tst_UParGen.moc"
