// The check of the converter at its new addresses after the write, with a
// scripted converter (no network traffic), the addresses it takes from the
// image, and the history record that keeps the device and the check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Pinger.h"
#include "base/Text_Table.h"
#include "image/Checked_Image.h"
#include "image/Device_Image.h"
#include "lang/Language_File.h"
#include "pargen/ParGen_File.h"
#include "support/Fake_Converter.h"
#include "support/Temp_Folder.h"
#include "update/Converter_Check.h"
#include "update/Update_History.h"

using namespace tessora;
using namespace tessora::test;
using tessora::testing::Temp_Folder;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNew_EIP = 0x0A140005;     // 10.20.0.5
constexpr uint32_t kNew_Modbus = 0x0A140006;  // 10.20.0.6
constexpr uint32_t kMask_24 = 0xFFFFFF00;
constexpr uint16_t kNew_Port = 1502;

Text_Table English() {
  Text_Table t;
  Fill_Text_Table(t);
  return t;
}

// A converter that comes back after its update: only at the new addresses,
// ListIdentity from its Identity_From-th question on, the Modbus slave from
// its Modbus_From-th read on (0: never), the ping always unless Silent.
// Every question to another address is counted as a fault.
struct Returning_Converter : Device_Finder, Interface_Prober, Pinger {
  int Identity_From = 1, Modbus_From = 1;
  bool Silent = false;
  std::atomic<int> Identity_Asked{0}, Reads{0}, Echoes{0}, Elsewhere{0};
  Fake_Identity Id = Identity_Of(kNew_EIP, "KD40125 EtherNet/IP - Modbus TCP", 0x00C0FFEE);

  std::vector<Udp_Answer> Exchange(const Udp_Query& q, const std::function<void()>&,
                                   const std::function<bool(const Udp_Answer&)>&) override {
    if (q.Unicast != std::vector<uint32_t>{kNew_EIP} || q.Broadcast) {
      ++Elsewhere;
      return {};
    }
    const int n = ++Identity_Asked;
    if (Identity_From == 0 || n < Identity_From) return {};
    return {Udp_Answer{kNew_EIP, kEtherNetIP_Port, Identity_Answer(Id, q.Request.data() + 12)}};
  }
  Modbus_Probe Read_Holding_Register(uint32_t address, uint16_t port, int) override {
    if (address != kNew_Modbus || port != kNew_Port) ++Elsewhere;
    const int n = ++Reads;
    Modbus_Probe p;
    p.Outcome = Modbus_From != 0 && n >= Modbus_From && address == kNew_Modbus ? Modbus_Outcome::Data
                                                                               : Modbus_Outcome::Refused;
    return p;
  }
  void Send_Echo(const std::string& host, const std::string&) override {
    ++Echoes;
    if (host != "10.20.0.5") ++Elsewhere;
    answer_ = !Silent && host == "10.20.0.5";
  }
  std::optional<int> Poll_Reply() override { return answer_ ? std::optional<int>(16) : std::nullopt; }

 private:
  std::atomic<bool> answer_{false};
};

Check_Target New_Target() {
  return Check_Target{kNew_EIP, kMask_24, kNew_Modbus, kMask_24, kNew_Port};
}

const std::vector<Local_Interface> kIn_Subnet = {{0x7F000001, 0xFF000000}, {0x0A140001, kMask_24}};

Check_Timing Fast() { return Check_Timing{30, 10, 60, 5}; }

// Runs the check to its end; `end_after_ms` (when not negative) ends it as
// `why` after that long, as the window's No or the command line's limit do.
Check_Result Run_Check(Returning_Converter& c, const std::vector<Local_Interface>& interfaces, int end_after_ms = -1,
                       Check_Result::Kind why = Check_Result::Kind::Not_Answering) {
  Converter_Check check(Check_Services{&c, &c, &c}, New_Target(), interfaces, Fast());
  std::optional<Check_Result> result;
  check.On_End = [&](const Check_Result& r) { result = r; };
  check.Start();
  while (!result && check.Elapsed_Ms() < 20000) {
    check.Wait_And_Pump(10);
    if (end_after_ms >= 0 && check.Elapsed_Ms() >= end_after_ms) check.End(why);
  }
  EXPECT_TRUE(result.has_value()) << "the check never ended";
  return result.value_or(Check_Result{});
}

}  // namespace

TEST(Converter_Check, SubnetHasInterface) {
  const std::vector<Local_Interface> interfaces = {{0x7F000001, 0xFF000000}, {0xC0A80114, 0xFFFFFF00}};
  struct Case {
    uint32_t address, mask;
    bool in;
  } cases[] = {
      {0xC0A80105, 0xFFFFFF00, true},   // 192.168.1.5/24 beside 192.168.1.20
      {0xC0A80205, 0xFFFFFF00, false},  // 192.168.2.5/24
      {0xC0A80205, 0xFFFF0000, true},   // 192.168.2.5/16 takes 192.168.1.20 in
      {0x0A000005, 0xFF000000, false},  // 10.0.0.5/8
      {0x7F000005, 0xFF000000, true},   // the loopback counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Subnet_Has_Interface(c.address, c.mask, interfaces), c.in) << Dotted_IPv4(c.address);
  }
  EXPECT_FALSE(Subnet_Has_Interface(0xC0A80105, 0xFFFFFF00, {}));
}

// The converter answers only after a few rounds: the check keeps asking the
// new addresses (never the old one), asks again only what has not answered
// yet, and ends by itself once all three have.
TEST(Converter_Check, WaitsUntilEveryInterfaceAnswersAtTheNewAddresses) {
  Returning_Converter c;
  c.Identity_From = 3;
  c.Modbus_From = 2;
  const Check_Result r = Run_Check(c, kIn_Subnet);
  EXPECT_EQ(r.How, Check_Result::Kind::Answering);
  EXPECT_TRUE(r.All_Answer());
  EXPECT_EQ(r.Rounds, 3);
  EXPECT_EQ(c.Identity_Asked.load(), 3);
  EXPECT_EQ(c.Reads.load(), 2);
  EXPECT_EQ(c.Echoes.load(), 2);  // two answered echoes in the first round, never again
  EXPECT_EQ(c.Elsewhere.load(), 0);
  ASSERT_TRUE(r.Device);
  EXPECT_EQ(r.Device->Serial_Number, 0x00C0FFEEu);

  const Verify_Record v = Verify_Record_Of(r);
  EXPECT_EQ(v.Result, "answering");
  EXPECT_EQ(v.EtherNetIP_Address, "10.20.0.5");
  EXPECT_EQ(v.Modbus_Address, "10.20.0.6");
  EXPECT_EQ(v.Modbus_Port, kNew_Port);
  EXPECT_TRUE(v.EtherNetIP_In_Subnet && v.Modbus_In_Subnet && v.List_Identity && v.Ping && v.Modbus_Answers);
  EXPECT_EQ(v.Modbus_Outcome, "answers");
  EXPECT_EQ(v.Device, (Device_Record{"0x00C0FFEE", "KD40125 EtherNet/IP - Modbus TCP", "1.2"}));
  EXPECT_EQ(Verify_Text(v, English()),
            "The converter answers at its new addresses.\n"
            "ListIdentity to 10.20.0.5: KD40125 EtherNet/IP - Modbus TCP, revision 1.2, serial number 0x00C0FFEE\n"
            "Ping to 10.20.0.5: answers\n"
            "Modbus TCP read at 10.20.0.6:1502: answers");
}

// A converter that never comes back: the check goes on until it is ended,
// and says which questions got no answer.
TEST(Converter_Check, AConverterAnsweringNowhereEndsWhenTheWaitEnds) {
  struct Case {
    Check_Result::Kind why;
    const char* word;
    const char* first_line;
  } cases[] = {
      {Check_Result::Kind::Not_Answering, "not-answering",
       "The configuration was written, but the converter does not answer at all of its new addresses:"},
      {Check_Result::Kind::Stopped, "stopped", "The check of the converter at its new addresses was stopped:"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    Returning_Converter c;
    c.Identity_From = c.Modbus_From = 0;
    c.Silent = true;
    const Check_Result r = Run_Check(c, kIn_Subnet, 300, k.why);
    EXPECT_EQ(r.How, k.why);
    EXPECT_GE(r.Rounds, 2);  // it kept asking
    EXPECT_GE(r.Waited_Ms, 300);
    EXPECT_FALSE(r.Device || r.Ping_Answers || r.Modbus_Answers());
    const Verify_Record v = Verify_Record_Of(r);
    EXPECT_EQ(v.Result, k.word);
    EXPECT_EQ(v.Modbus_Outcome, "refused");
    EXPECT_EQ(Verify_Text(v, English()), std::string(k.first_line) +
                                             "\nListIdentity to 10.20.0.5: no answer"
                                             "\nPing to 10.20.0.5: no answer"
                                             "\nModbus TCP read at 10.20.0.6:1502: no answer");
  }
}

// No interface of this computer in the new subnet: one round, no wait, and
// the check says why it could not reach the converter instead of failing.
// A converter that answers all the same (through a router) is answering.
TEST(Converter_Check, NoInterfaceInTheNewSubnetAsksOnceAndSaysSo) {
  const std::vector<Local_Interface> elsewhere = {{0x7F000001, 0xFF000000}, {0xC0A8010A, kMask_24}};
  Returning_Converter silent;
  silent.Identity_From = silent.Modbus_From = 0;
  silent.Silent = true;
  Check_Result r = Run_Check(silent, elsewhere);
  EXPECT_EQ(r.How, Check_Result::Kind::No_Interface);
  EXPECT_EQ(r.Rounds, 1);
  EXPECT_FALSE(r.EtherNetIP_In_Subnet);
  const Verify_Record v = Verify_Record_Of(r);
  EXPECT_EQ(v.Result, "no-interface");
  EXPECT_FALSE(v.EtherNetIP_In_Subnet || v.Modbus_In_Subnet);
  EXPECT_EQ(Verify_Text(v, English()).substr(0, 60),
            std::string("No interface of this computer is in the converter's new subnet").substr(0, 60));

  Returning_Converter routed;
  r = Run_Check(routed, elsewhere);
  EXPECT_EQ(r.How, Check_Result::Kind::Answering);
  EXPECT_EQ(r.Rounds, 1);
}

// The check asks at the addresses of the image that was written.
TEST(Converter_Check, TargetIsWhatTheImageCarries) {
  Temp_Folder tmp;
  const std::string folder = (tmp.Path / "P").string();
  fs::create_directories(folder + "/bin");
  std::string error;
  EXPECT_FALSE(Check_Target_Of_Image(folder, error));
  EXPECT_NE(error.find("bank.bin"), std::string::npos) << error;

  ParGen_Values v = ParGen_Defaults();
  v.E_IP1 = "10", v.E_IP2 = "20", v.E_IP3 = "0", v.E_IP4 = "5";
  v.E_SM1 = "255", v.E_SM2 = "255", v.E_SM3 = "255", v.E_SM4 = "0";
  v.E_IP1_Modbus_TCP_Slave = "10", v.E_IP2_Modbus_TCP_Slave = "20", v.E_IP3_Modbus_TCP_Slave = "0",
  v.E_IP4_Modbus_TCP_Slave = "6";
  v.E_SM1_Modbus_TCP_Slave = "255", v.E_SM2_Modbus_TCP_Slave = "255", v.E_SM3_Modbus_TCP_Slave = "0",
  v.E_SM4_Modbus_TCP_Slave = "0";
  v.E_Port_Modbus_TCP_Slave = "1502";
  ASSERT_TRUE(Write_ParGen_File(folder + "/ParGen.xml", v));
  const Checked_Image checked = Build_Checked_Image(folder + "/ParGen.xml");
  ASSERT_TRUE(checked.Built()) << Refusal_Text(checked, English());
  ASSERT_TRUE(Save_Image_File(folder, checked.Image));
  const auto target = Check_Target_Of_Image(folder, error);
  ASSERT_TRUE(target) << error;
  EXPECT_EQ(target->EtherNetIP_Address, kNew_EIP);
  EXPECT_EQ(target->EtherNetIP_Mask, kMask_24);
  EXPECT_EQ(target->Modbus_Address, kNew_Modbus);
  EXPECT_EQ(target->Modbus_Mask, 0xFFFF0000u);
  EXPECT_EQ(target->Modbus_Port, kNew_Port);

  std::ofstream(folder + "/bin/bank.bin", std::ios::trunc) << "short";
  EXPECT_FALSE(Check_Target_Of_Image(folder, error));
  EXPECT_NE(error.find("5 bytes"), std::string::npos) << error;
}

// The history keeps the device before the write and the check after it;
// records without them (and lines of older versions) read back as such, and
// a check of another shape makes the line damaged.
TEST(Converter_Check, HistoryRecordKeepsDeviceAndVerify) {
  Temp_Folder tmp;
  const std::string folder = tmp.Path.string();
  Update_Record with;
  with.Start = "2026-12-18T10:00:00Z";
  with.Address = "192.168.2.205";
  with.End = "exited";
  with.Status = 0;
  with.Device = Device_Record{"0x00000A01", "KD40125 EtherNet/IP - Modbus TCP", "1.2"};
  Returning_Converter c;
  Check_Result r = Run_Check(c, kIn_Subnet);
  r.Waited_Ms = 4200;
  with.Verify = Verify_Record_Of(r);
  Update_Record without = with;
  without.Device.reset();
  without.Verify.reset();
  ASSERT_TRUE(Append_History(folder, with));
  ASSERT_TRUE(Append_History(folder, without));

  const std::string line = History_Line(with);
  EXPECT_NE(line.find("\"device\":{\"product_name\":\"KD40125 EtherNet/IP - Modbus TCP\",\"revision\":\"1.2\","
                      "\"serial_number\":\"0x00000A01\"}"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"verify\":{\"device\":{\"product_name\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"ethernetip\":{\"address\":\"10.20.0.5\",\"in_subnet\":true,\"list_identity\":true,"
                      "\"ping\":true}"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"modbus\":{\"address\":\"10.20.0.6\",\"answers\":true,\"in_subnet\":true,"
                      "\"outcome\":\"answers\",\"port\":1502}"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"result\":\"answering\",\"waited_ms\":4200}"), std::string::npos) << line;
  EXPECT_NE(History_Line(without).find("\"device\":null"), std::string::npos);
  EXPECT_NE(History_Line(without).find("\"verify\":null"), std::string::npos);

  {
    std::ofstream out(folder + "/update-history.jsonl", std::ios::app);
    // A line of an older version: neither key.
    out << R"({"start":"x","address":"a","options":{"firmware":true,"read_firmware":true,"configuration":true,)"
           R"("read_configuration":true},"updater":"native","image":null,"firmware":null,"end":{"how":"exited",)"
           R"("status":0},"duration_ms":5})"
        << "\n";
    std::string damaged = line;
    damaged.replace(damaged.find("\"result\":\"answering\""), 20, "\"result\":7");
    out << damaged << "\n";
  }
  std::string error;
  const auto entries = Read_History(folder, error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 4u);
  ASSERT_TRUE((*entries)[0].Record) << (*entries)[0].Error;
  const Update_Record& back = *(*entries)[0].Record;
  EXPECT_EQ(back.Device, with.Device);
  ASSERT_TRUE(back.Verify);
  EXPECT_EQ(History_Line(back), line);
  for (int i : {1, 2}) {
    ASSERT_TRUE((*entries)[i].Record) << (*entries)[i].Error;
    EXPECT_FALSE((*entries)[i].Record->Device);
    EXPECT_FALSE((*entries)[i].Record->Verify);
  }
  EXPECT_FALSE((*entries)[3].Record);
}
