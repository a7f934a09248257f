// Find and Probe in the Update Device dialog, driven offscreen with a scripted
// finder and prober: no network traffic at all.
#include <QPainter>
#include <QtTest>

#include "base/UPalette.h"
#include "support/Fake_Network.h"
#include "support/Fake_Services.h"
#include "support/Test_Program.h"
#include "support/Update_Device_Run.h"
#include "update/UBootTCP.h"
#include "update/UFind_Device.h"

using namespace tessora;
using namespace tessora::test;

namespace {

constexpr uint32_t kA = 0x0A4D0002;  // 10.77.0.2
constexpr uint32_t kB = 0x0A4D0003;  // 10.77.0.3

Fake_Identity Id(uint32_t address, const char* name, uint32_t serial) { return Identity_Of(address, name, serial); }

struct Run : Update_Device_Run {
  Fake_Finder Finder;
  Fake_Prober Prober;
  Run() {
    Services.Finder = &Finder;
    Services.Prober = &Prober;
    Start();
  }
  ~Run() { W.reset(); }
  TFFind_Device* Find() { return Boot()->Find_Window; }
  // Next as after a successful ping of 10.77.0.2.
  void To_Options_Page() {
    Set_Address("10", "77", "0", "2");
    Boot()->Esegui_Ping = true;
    Boot()->Pinged_Address = "10.77.0.2";
    Boot()->LbButton2Click();
  }
  QStringList Row(int row) {
    QStringList out;
    const QTreeWidgetItem* item = Find()->LV_Devices->topLevelItem(row);
    for (int c = 0; item && c < item->columnCount(); ++c) out << item->text(c);
    return out;
  }
  void Open(QAbstractButton* button, const std::function<void()>& check) {
    When_Searched(Find(), [button] { QTest::mouseClick(button, Qt::LeftButton); }, check);
  }
};

// A picture of the user guide, made only when TESSORA_SCREENSHOT_DIR is set
// (TESSORA_SCREENSHOT_DIR=docs build-tests/tst_UFind_Device): the Update
// Device dialog with the Find and Probe window beside it.
void Shot_Beside(QWidget* dialog, QWidget* window, const char* name) {
  const QString dir = qEnvironmentVariable("TESSORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QImage canvas(10 + dialog->width() + 12 + window->width() + 10, 10 + window->height() + 8, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  QPainter painter(&canvas);
  painter.drawPixmap(10, 10, dialog->grab());
  painter.drawPixmap(10 + dialog->width() + 12, 10, window->grab());
  painter.end();
  const QString file = QDir(dir).filePath(QString::fromLatin1(name) + ".png");
  if (!canvas.save(file)) qWarning("screenshot not saved: %s", qPrintable(file));
}

}  // namespace

class Find_Device_Test : public QObject {
  Q_OBJECT

 private slots:
  void placesKeepTheDialogsOwnControlsFree() {
    Run r;
    TFBootTCP* d = r.Boot();
    QCOMPARE(d->size(), QSize(350, 233));
    QCOMPARE(d->Btn_Find->geometry(), QRect(255, 93, 90, 28));
    QCOMPARE(d->Btn_Probe->geometry(), QRect(252, 6, 90, 28));
    QCOMPARE(d->Btn_Find->text(), QStringLiteral("Find"));
    QCOMPARE(d->Btn_Probe->text(), QStringLiteral("Probe"));
    // Inside the window, clear of every control of the same page.
    const QRect client(0, 0, 350, 233);
    QVERIFY(client.contains(d->Btn_Find->geometry()));
    for (QWidget* w : std::initializer_list<QWidget*>{d->L_IP_Address, d->E_IP1, d->E_IP2, d->E_IP3, d->E_IP4,
                                                      d->L_Dot3, d->L_Ping, d->Btn_Ping, d->LPing})
      QVERIFY2(!w->geometry().intersects(d->Btn_Find->geometry()), qPrintable(w->objectName()));
    QVERIFY(!d->Btn_Update->geometry().intersects(d->Btn_Probe->geometry()));
    QVERIFY(QRect(0, 0, 350, 40).contains(d->Btn_Probe->geometry()));

    r.Show();
    QVERIFY(d->Btn_Find->isVisible());
    QVERIFY(!d->Btn_Probe->isVisible());
    r.To_Options_Page();
    QVERIFY(!d->Btn_Find->isVisible());
    QVERIFY(d->Btn_Probe->isVisible());
    d->hide();

    // Texts follow a language change.
    r.Texts.Set(1716, "Cerca");
    r.Texts.Set(1717, "Cerca i convertitori");
    d->Set_Lang();
    QCOMPARE(d->Btn_Find->text(), QStringLiteral("Cerca"));
    QCOMPARE(r.Find()->windowTitle(), QStringLiteral("Cerca i convertitori"));
  }

  void chosenConverterFillsTheBoxes() {
    Run r;
    r.Show();
    r.Set_Address(" 10", "077", "0", "9 ");  // read as the ping reads it
    r.Finder.Script.push_back({{kB, Id(kB, "KD40125 Second", 0xB)}, {kA, Id(0x0A000001, "KD40125 First", 0xA)}});
    r.Open(r.Boot()->Btn_Find, [&] {
      QCOMPARE(r.Find()->LV_Devices->topLevelItemCount(), 2);
      QCOMPARE(r.Row(0), QStringList({"10.77.0.2 (10.0.0.1)", "KD40125 First", "1.2", "0x0000000A"}));
      QCOMPARE(r.Row(1), QStringList({"10.77.0.3", "KD40125 Second", "1.2", "0x0000000B"}));
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("Converters found: 2"));
      QCOMPARE(r.Find()->Btn_Search->text(), QStringLiteral("Search again"));
      r.Find()->LV_Devices->setCurrentItem(r.Find()->LV_Devices->topLevelItem(1));
      QTest::mouseClick(r.Find()->Btn_Choose, Qt::LeftButton);
    });
    QCOMPARE(r.Boxes(), QStringList({"10", "77", "0", "3"}));
    // The address in the boxes was asked directly, besides the broadcast.
    QCOMPARE(r.Finder.Queries.size(), size_t(1));
    QVERIFY(r.Finder.Queries[0].Broadcast);
    QCOMPARE(r.Finder.Queries[0].Unicast, std::vector<uint32_t>{0x0A4D0009});
    // Choosing is no ping: Next still asks for one.
    QVERIFY(!r.Boot()->Esegui_Ping);
    r.Boot()->LbButton2Click();
    QCOMPARE(r.Messages.Errors(), QStringList{"Device not found in network"});
  }

  // Every device of the segment is listed, this product's converters first;
  // only a converter is preselected, other devices are shown as such.
  void convertersFirstOtherDevicesAsSuch() {
    Run r;
    r.Show();
    r.Set_Address("0", "0", "0", "0");
    r.Finder.Script.push_back({{0x0A4D0001, Id(0x0A4D0001, "ACME PLC", 0x00112233)},
                               {0x0A4D0005, Id(0x0A4D0005, "KD40125 EtherNet/IP - Modbus TCP", 0x00402502)},
                               {kB, Id(kB, "KD40125 EtherNet/IP - Modbus TCP", 0x00402501)}});
    r.Open(r.Boot()->Btn_Find, [&] {
      TFFind_Device* f = r.Find();
      QCOMPARE(r.Row(0).at(0), QStringLiteral("10.77.0.3"));
      QCOMPARE(r.Row(1).at(0), QStringLiteral("10.77.0.5"));
      QCOMPARE(r.Row(2), QStringList({"10.77.0.1", "ACME PLC", "1.2", "0x00112233"}));
      QCOMPARE(f->L_Status->text(), QStringLiteral("Converters found: 2, other EtherNet/IP devices: 1"));
      QCOMPARE(f->L_Status->palette().color(QPalette::WindowText), Green_Colour());
      QCOMPARE(f->LV_Devices->currentItem(), f->LV_Devices->topLevelItem(0));
      const QTreeWidgetItem* other = f->LV_Devices->topLevelItem(2);
      QCOMPARE(other->foreground(1).color(), Grey_Colour());
      QCOMPARE(other->toolTip(0), QStringLiteral("Other device, not a KD40125"));
      QVERIFY(f->LV_Devices->topLevelItem(0)->toolTip(0).isEmpty());
      Shot_Beside(r.Boot(), f, "find-converters");

      // Only other devices: nothing preselected, but one can be chosen.
      r.Finder.Script.push_back({{0x0A4D0001, Id(0x0A4D0001, "ACME PLC", 1)}, {kB, Id(kB, "Drive", 2)}});
      QTest::mouseClick(f->Btn_Search, Qt::LeftButton);
      QCOMPARE(f->L_Status->text(), QStringLiteral("No converter answered. Other EtherNet/IP devices: 2"));
      QCOMPARE(f->L_Status->palette().color(QPalette::WindowText), Red_Colour());
      QVERIFY(!f->LV_Devices->currentItem() || !f->LV_Devices->currentItem()->isSelected());
      QVERIFY(!f->Btn_Choose->isEnabled());
      f->LV_Devices->setCurrentItem(f->LV_Devices->topLevelItem(1));
      QVERIFY(f->Btn_Choose->isEnabled());
      QTest::mouseClick(f->Btn_Choose, Qt::LeftButton);
    });
    QCOMPARE(r.Boxes(), QStringList({"10", "77", "0", "3"}));
  }

  void nothingFoundOrNoNetworkLeavesTheBoxes() {
    Run r;
    r.Show();
    r.Set_Address("0", "0", "0", "0");
    r.Open(r.Boot()->Btn_Find, [&] {
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("No device answered"));
      QVERIFY(!r.Find()->Btn_Choose->isEnabled());
      QTest::mouseClick(r.Find()->Btn_Choose, Qt::LeftButton);  // nothing to choose: stays open
      QVERIFY(r.Find()->isVisible());
      // No interface to broadcast on: a message of its own, not "no device".
      r.Finder.No_Interface = true;
      QTest::mouseClick(r.Find()->Btn_Search, Qt::LeftButton);
      QCOMPARE(r.Find()->L_Status->text(),
               QStringLiteral("No network interface can send: none is up with an IPv4 address"));
      QCOMPARE(r.Find()->L_Status->palette().color(QPalette::WindowText), Red_Colour());
      r.Finder.Fail = true;
      QTest::mouseClick(r.Find()->Btn_Search, Qt::LeftButton);
      QCOMPARE(r.Find()->L_Status->text(),
               QStringLiteral("The network cannot be used: no UDP socket: Operation not permitted"));
      QCOMPARE(r.Find()->L_Status->palette().color(QPalette::WindowText), Red_Colour());
      QTest::mouseClick(r.Find()->Btn_Close, Qt::LeftButton);
    });
    QCOMPARE(r.Boxes(), QStringList({"0", "0", "0", "0"}));
    // 0.0.0.0 is no address to ask directly.
    QVERIFY(r.Finder.Queries.at(0).Unicast.empty());
    QVERIFY(r.Messages.Errors().isEmpty());
  }

  void closedOrClickedAgainWhileSearching() {
    Run r;
    r.Show();
    r.Set_Address("1", "2", "3", "4");
    // A second click on Search again while the search listens starts no second search.
    r.Finder.During = [&] { QTest::mouseClick(r.Find()->Btn_Search, Qt::LeftButton); };
    r.Finder.Script.push_back({{kA, Id(kA, "First", 1)}});
    r.Open(r.Boot()->Btn_Find, [&] { QCOMPARE(r.Find()->LV_Devices->topLevelItemCount(), 1); });
    QCOMPARE(r.Finder.Queries.size(), size_t(1));

    // Closed while listening: the late answers fill nothing.
    r.Finder.During = [&] { r.Find()->reject(); };
    r.Finder.Script.push_back({{kA, Id(kA, "First", 1)}});
    QTest::mouseClick(r.Boot()->Btn_Find, Qt::LeftButton);
    QCOMPARE(r.Finder.Queries.size(), size_t(2));
    QVERIFY(!r.Find()->isVisible());
    QCOMPARE(r.Find()->LV_Devices->topLevelItemCount(), 0);
    QCOMPARE(r.Boxes(), QStringList({"1", "2", "3", "4"}));
  }

  void probeShowsEachInterface() {
    Run r;
    r.WS.Project_Path = r.Folder.Path() + "/PROJECTS/P";
    // No saved configuration yet: an error, and nothing is asked.
    r.Show();
    r.To_Options_Page();
    QTest::mouseClick(r.Boot()->Btn_Probe, Qt::LeftButton);
    QCOMPARE(r.Messages.Errors().size(), 1);
    QVERIFY(r.Messages.Errors()[0].startsWith(QStringLiteral("Cannot read the configuration: ")));
    // Only the options page's own question for the identity at the pinged address went out.
    QCOMPARE(r.Finder.Queries.size(), size_t(1));
    QVERIFY(!r.Finder.Queries[0].Broadcast);
    QCOMPARE(r.Finder.Queries[0].Unicast, std::vector<uint32_t>{0x0A4D0002});

    QVERIFY(Write_File(r.File("PROJECTS/P/ParGen.xml"),
                       "<Par_Gen><EtherNetIP_IP1>10</EtherNetIP_IP1><EtherNetIP_IP2>77</EtherNetIP_IP2>"
                       "<EtherNetIP_IP3>0</EtherNetIP_IP3><EtherNetIP_IP4>2</EtherNetIP_IP4>"
                       "<Modbus_TCP_Slave_IP1>10</Modbus_TCP_Slave_IP1><Modbus_TCP_Slave_IP2>77</Modbus_TCP_Slave_IP2>"
                       "<Modbus_TCP_Slave_IP3>0</Modbus_TCP_Slave_IP3><Modbus_TCP_Slave_IP4>3</Modbus_TCP_Slave_IP4>"
                       "<Modbus_TCP_Slave_Port>1502</Modbus_TCP_Slave_Port></Par_Gen>"));
    r.Finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
    r.Prober.Script = {Modbus_Outcome::Refused};
    r.Open(r.Boot()->Btn_Probe, [&] {
      QVERIFY(!r.Find()->Btn_Choose->isVisible());
      QCOMPARE(r.Find()->LV_Devices->columnCount(), 3);
      QCOMPARE(r.Find()->LV_Devices->headerItem()->text(2), QStringLiteral("Result"));
      QCOMPARE(r.Row(0), QStringList({"EtherNet/IP", "10.77.0.2:44818", "Found: KD40125, revision 1.2"}));
      QCOMPARE(r.Row(1), QStringList({"Modbus TCP", "10.77.0.3:1502", "Not answering (Connection refused)"}));
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("Not every interface answers"));
      QCOMPARE(r.Find()->Btn_Search->text(), QStringLiteral("Probe again"));
      // Asked again: the slave connects and keeps silent.
      r.Finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
      r.Prober.Script = {Modbus_Outcome::No_Reply, Modbus_Outcome::No_Reply};
      QTest::mouseClick(r.Find()->Btn_Search, Qt::LeftButton);
      QCOMPARE(r.Row(1),
               QStringList({"Modbus TCP", "10.77.0.3:1502", "Not answering (connected, no reply within 1000 ms)"}));
      // Another device at the EtherNet/IP address: it answers, but is flagged.
      r.Finder.Script.push_back({{kA, Id(kA, "ACME PLC", 7)}});
      r.Prober.Script = {Modbus_Outcome::Data};
      QTest::mouseClick(r.Find()->Btn_Search, Qt::LeftButton);
      QCOMPARE(r.Row(0), QStringList({"EtherNet/IP", "10.77.0.2:44818", "Other device: ACME PLC, revision 1.2"}));
      QCOMPARE(r.Find()->LV_Devices->topLevelItem(0)->foreground(2).color(), Red_Colour());
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("The device at the EtherNet/IP address is not a KD40125"));
      QCOMPARE(r.Find()->L_Status->palette().color(QPalette::WindowText), Red_Colour());
      // Now both answer, the exception named.
      r.Finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
      r.Prober.Script = {Modbus_Outcome::Exception};
      QTest::mouseClick(r.Find()->Btn_Search, Qt::LeftButton);
      QCOMPARE(r.Row(1),
               QStringList({"Modbus TCP", "10.77.0.3:1502", "Answers with Modbus exception 2, illegal data address"}));
      QCOMPARE(r.Find()->LV_Devices->topLevelItem(0)->toolTip(2),
               QStringLiteral("Found: KD40125, revision 1.2, 0x00000007"));
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("Every interface answers"));
      Shot_Beside(r.Boot(), r.Find(), "probe-configuration");
    });
    QCOMPARE(r.Prober.Asked.at(0), std::make_pair(kB, uint16_t(1502)));
    // The dialog stays on its options page.
    QVERIFY(r.Boot()->Btn_Update->isVisible());

    // The same window finds devices again with the columns of Find.
    r.Boot()->hide();
    r.Show();
    r.Open(r.Boot()->Btn_Find, [&] {
      QCOMPARE(r.Find()->LV_Devices->columnCount(), 4);
      QCOMPARE(r.Find()->LV_Devices->headerItem()->text(3), QStringLiteral("Serial number"));
      QVERIFY(r.Find()->Btn_Choose->isVisible());
      QCOMPARE(r.Find()->windowTitle(), QStringLiteral("Find the converters on the network"));
      QCOMPARE(r.Find()->Btn_Search->text(), QStringLiteral("Search again"));
    });
  }
};

QTEST_MAIN(Find_Device_Test)
#include "tst_UFind_Device.moc"
