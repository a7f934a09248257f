// Find and Probe in the Update Device dialog with the real UDP finder and
// Modbus TCP prober, against two stand-ins that answer broadcasts after their
// random delay, inside private network namespaces (support/Private_Network.h):
// once where the program's interface has a broadcast address and once where
// its address was added by hand without one. The whole Qt program runs in
// the namespace's process; without root or the ip tool it is skipped.
#include <QtTest>

#include <cstdio>

#include "platform/Libmodbus_Prober.h"
#include "platform/Udp_Device_Finder.h"
#include "support/Fake_Converter.h"
#include "support/Private_Network.h"
#include "support/Update_Device_Run.h"

using namespace tessora;
using namespace tessora::test;

namespace {

struct Run : Update_Device_Run {
  Udp_Device_Finder Finder;
  Libmodbus_Prober Prober;
  Run() {
    Services.Finder = &Finder;
    Services.Prober = &Prober;
    Start();
  }
  ~Run() { W.reset(); }
  TFFind_Device* Find() { return Boot()->Find_Window; }
  QStringList Row(int row) {
    QStringList out;
    const QTreeWidgetItem* item = Find()->LV_Devices->topLevelItem(row);
    for (int c = 0; item && c < item->columnCount(); ++c) out << item->text(c);
    return out;
  }
};

}  // namespace

class Find_Device_Network_Test : public QObject {
  Q_OBJECT

 private slots:
  void findListsBothStandInsConverterFirst() {
    Run r;
    r.Show();
    r.Set_Address("0", "0", "0", "0");
    When_Searched(r.Find(), [&] { QTest::mouseClick(r.Boot()->Btn_Find, Qt::LeftButton); }, [&] {
      QCOMPARE(r.Find()->LV_Devices->topLevelItemCount(), 2);
      QCOMPARE(r.Row(0), QStringList({"10.77.0.2", "KD40125 EtherNet/IP - Modbus TCP", "1.2", "0x0000000A"}));
      QCOMPARE(r.Row(1), QStringList({"10.77.0.3", "Second device", "1.2", "0x0000000B"}));
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("Converters found: 1, other EtherNet/IP devices: 1"));
      QCOMPARE(r.Find()->LV_Devices->currentItem(), r.Find()->LV_Devices->topLevelItem(0));
      QTest::mouseClick(r.Find()->Btn_Choose, Qt::LeftButton);
    });
    QCOMPARE(r.Boxes(), QStringList({"10", "77", "0", "2"}));
  }

  void probeOfAConfigurationThatAnswers() {
    Run r;
    r.WS.Project_Path = r.Folder.Path() + "/PROJECTS/P";
    QVERIFY(Write_File(r.File("PROJECTS/P/ParGen.xml"),
                       "<Par_Gen><EtherNetIP_IP1>10</EtherNetIP_IP1><EtherNetIP_IP2>77</EtherNetIP_IP2>"
                       "<EtherNetIP_IP3>0</EtherNetIP_IP3><EtherNetIP_IP4>2</EtherNetIP_IP4>"
                       "<Modbus_TCP_Slave_IP1>10</Modbus_TCP_Slave_IP1><Modbus_TCP_Slave_IP2>77</Modbus_TCP_Slave_IP2>"
                       "<Modbus_TCP_Slave_IP3>0</Modbus_TCP_Slave_IP3><Modbus_TCP_Slave_IP4>2</Modbus_TCP_Slave_IP4>"
                       "<Modbus_TCP_Slave_Port>502</Modbus_TCP_Slave_Port></Par_Gen>"));
    r.Show();
    r.Set_Address("10", "77", "0", "2");
    r.Boot()->Esegui_Ping = true;
    r.Boot()->Pinged_Address = "10.77.0.2";
    r.Boot()->LbButton2Click();
    When_Searched(r.Find(), [&] { QTest::mouseClick(r.Boot()->Btn_Probe, Qt::LeftButton); }, [&] {
      QCOMPARE(r.Row(0).at(2), QStringLiteral("Found: KD40125 EtherNet/IP - Modbus TCP, revision 1.2"));
      QCOMPARE(r.Row(1).at(2), QStringLiteral("Answers"));
      QCOMPARE(r.Find()->L_Status->text(), QStringLiteral("Every interface answers"));
    });
  }
};

// Each namespace run is a child process of its own that creates the
// application and runs every test case; its verdict comes back as the result.
int main(int argc, char** argv) {
  int status = 0;
  for (const char* address : {"10.77.0.1/24 brd +", "10.77.0.1/24"}) {
    std::printf("Finder side: %s\n", address);
    std::fflush(stdout);
    const Namespace_Result result = Run_In_Private_Network(
        {"10.77.0.2/24", "10.77.0.3/24"}, Start_Two_Stand_Ins,
        [&]() -> std::string {
          qputenv("QT_QPA_PLATFORM", "offscreen");
          QApplication app(argc, argv);
          Find_Device_Network_Test test;
          const int failed = QTest::qExec(&test, argc, argv);
          std::fflush(stdout);  // the namespace's process ends without flushing
          return failed == 0 ? "" : "a test case failed";
        },
        Finder_Side{address, {}});
    if (result.Code == 2) {
      std::printf("SKIP: %s\n", result.Message.c_str());
      return 0;
    }
    if (result.Code != 0) {
      std::printf("FAIL: %s\n", result.Message.c_str());
      status = 1;
    }
  }
  return status;
}

#include "tst_Find_Device_Network.moc"
