// Find, Probe and their command-line forms with a scripted finder and prober:
// no network traffic at all.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fake_Converter.h"
#include "support/Fake_Network.h"
#include "support/Temp_Folder.h"
#include "update/Find_Probe.h"
#include "update/Net_Commands.h"

using namespace tessora;
using tessora::test::Fake_Identity;
using tessora::test::Identity_Of;
using tessora::test::Identity_Answer;
using tessora::test::Fake_Finder;
using tessora::test::Fake_Prober;

namespace {

constexpr uint32_t kA = 0x0A4D0002;  // 10.77.0.2
constexpr uint32_t kB = 0x0A4D0003;  // 10.77.0.3

Fake_Identity Id(uint32_t address, const char* name, uint32_t serial) { return Identity_Of(address, name, serial); }

}  // namespace

TEST(Find_Converters, KeepsOneWellFormedAnswerPerDeviceSortedByAddress) {
  Fake_Finder finder;
  auto truncated = Identity_Answer(Id(0x0A4D0009, "cut", 9), std::vector<uint8_t>(8, 0).data());
  truncated.pop_back();
  finder.Script.push_back({
      {kB, Id(kB, "second", 2)},
      {kA, Id(0x0A000001, "first", 1)},                    // names another address than it answers from
      {kB, Id(kB, "second", 2)},                           // the same device again (broadcast and unicast)
      {0x0A4D0004, Id(0x0A4D0004, "stale", 4), Fake_Finder::Reply::Wrong_Context},  // an older question's answer
      {0x0A4D0009, {}, Fake_Finder::Reply::Raw, truncated},
  });
  const auto found = Find_Converters(finder, true, {kA}, 1500);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Source_Address, kA);
  EXPECT_EQ(found[0].Id.Product_Name, "first");
  EXPECT_EQ(Dotted_IPv4(found[0].Id.Socket_Address), "10.0.0.1");
  EXPECT_EQ(found[1].Id.Product_Name, "second");

  ASSERT_EQ(finder.Queries.size(), 1u);
  const Udp_Query q = finder.Queries[0];
  EXPECT_TRUE(q.Broadcast);
  EXPECT_EQ(q.Port, 44818);
  EXPECT_EQ(q.Unicast, std::vector<uint32_t>{kA});
  EXPECT_EQ(q.Window_Ms, 1500);
  ASSERT_EQ(q.Request.size(), 24u);
  EXPECT_EQ(q.Request[0], 0x63);

  // Each question has a context of its own.
  Find_Converters(finder, true, {}, 100000);
  EXPECT_NE(std::vector<uint8_t>(finder.Queries[1].Request.begin() + 12, finder.Queries[1].Request.end() - 4),
            std::vector<uint8_t>(q.Request.begin() + 12, q.Request.end() - 4));
  EXPECT_EQ(finder.Queries[1].Window_Ms, kMax_Timeout_Ms);  // bounded, whatever the caller asks
}

TEST(Probe_Interfaces, AsksEachInterfaceOnceMoreOnlyAfterATimeOut) {
  const Probe_Target target{kA, kB, 1502};
  {
    // Both answer at once: one question each; the finder stops at the answer.
    Fake_Finder finder;
    Fake_Prober prober;
    finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
    prober.Script = {Modbus_Outcome::Exception};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 1000);
    EXPECT_TRUE(r.All_Answer());
    EXPECT_EQ(r.EtherNetIP->Product_Name, "KD40125");
    EXPECT_EQ(finder.Queries.size(), 1u);
    EXPECT_EQ(finder.Stopped_Early, 1);
    EXPECT_FALSE(finder.Queries[0].Broadcast);
    EXPECT_EQ(finder.Queries[0].Unicast, std::vector<uint32_t>{kA});
    ASSERT_EQ(prober.Asked.size(), 1u);
    EXPECT_EQ(prober.Asked[0], std::make_pair(kB, uint16_t(1502)));
  }
  {
    // First questions unanswered, the second ones answered. An answer from
    // another address than the one asked does not count.
    Fake_Finder finder;
    Fake_Prober prober;
    finder.Script.push_back({{kB, Id(kB, "someone else", 3)}});
    finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
    prober.Script = {Modbus_Outcome::Timed_Out, Modbus_Outcome::Data};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 1000);
    EXPECT_TRUE(r.All_Answer());
    EXPECT_EQ(finder.Queries.size(), 2u);
    EXPECT_EQ(prober.Asked.size(), 2u);
  }
  {
    // Nobody: two questions each, never a third. Refused is final at once.
    Fake_Finder finder;
    Fake_Prober prober;
    prober.Script = {Modbus_Outcome::Refused, Modbus_Outcome::Data};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 1000);
    EXPECT_FALSE(r.EtherNetIP_Answers());
    EXPECT_FALSE(r.Modbus_Answers());
    EXPECT_EQ(finder.Queries.size(), 2u);
    EXPECT_EQ(prober.Asked.size(), 1u);
    Fake_Prober silent;
    Probe_Interfaces(finder, silent, target, 1000);
    EXPECT_EQ(silent.Asked.size(), 2u);
  }
}

TEST(Net_Commands, UsageErrorsAskNobody) {
  Fake_Finder finder;
  Fake_Prober prober;
  const std::vector<std::vector<std::string>> discover_bad = {
      {"--timeout"}, {"--timeout", "0"}, {"--timeout", "10001"}, {"--timeout", "1e3"}, {"--timeout", "-5"},
      {"--verbose"}, {"1.2.3"},          {"1.2.3.4", "5.6.7.8"}};
  for (const auto& args : discover_bad) {
    std::ostringstream out, err;
    EXPECT_EQ(Run_Discover(args, out, err, finder), kNet_Exit_Usage) << args[0];
    EXPECT_FALSE(err.str().empty());
  }
  const std::vector<std::vector<std::string>> probe_bad = {
      {}, {"1.2.3.4", "0"}, {"1.2.3.4", "65536"}, {"1.2.3.4", "502x"}, {"1.2.3", "502"}, {"a", "b", "c"}};
  for (const auto& args : probe_bad) {
    std::ostringstream out, err;
    EXPECT_EQ(Run_Probe(args, out, err, finder, prober), kNet_Exit_Usage) << (args.empty() ? "" : args[0]);
  }
  EXPECT_TRUE(finder.Queries.empty());
  EXPECT_TRUE(prober.Asked.empty());
}

TEST(Net_Commands, DiscoverListsWhatAnsweredInTextAndJson) {
  Fake_Finder finder;
  auto quoted = Id(kA, "KD \"40125\"\\x", 0x1234);
  finder.Script.push_back({{kA, quoted}, {kB, Id(0x0A000001, "B", 2)}});
  std::ostringstream out, err;
  EXPECT_EQ(Run_Discover({"--json", "--timeout", "250", "10.77.0.2"}, out, err, finder), kNet_Exit_Ok);
  EXPECT_EQ(finder.Queries[0].Window_Ms, 250);
  EXPECT_EQ(finder.Queries[0].Unicast, std::vector<uint32_t>{kA});
  const std::string json = out.str();
  EXPECT_NE(json.find("{\"devices\":[{\"address\":\"10.77.0.2\",\"product_name\":\"KD \\\"40125\\\"\\\\x\","
                      "\"revision\":\"1.2\",\"serial_number\":\"0x00001234\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"address\":\"10.77.0.3\""), std::string::npos);

  finder.Script.push_back({{kB, Id(0x0A000001, "B", 2)}});
  std::ostringstream text;
  EXPECT_EQ(Run_Discover({}, text, err, finder), kNet_Exit_Ok);
  EXPECT_NE(text.str().find("10.77.0.3        1.2       0x00000002  B  (says 10.0.0.1)"), std::string::npos)
      << text.str();

  std::ostringstream none;
  EXPECT_EQ(Run_Discover({}, none, err, finder), kNet_Exit_Not_Answering);
  finder.Fail = true;
  std::ostringstream failed_err;
  EXPECT_EQ(Run_Discover({}, none, failed_err, finder), kNet_Exit_Failure);
  EXPECT_NE(failed_err.str().find("Operation not permitted"), std::string::npos);
}

TEST(Net_Commands, ProbeTakesTheProjectsAddressesAndExitsByTheAnswers) {
  tessora::testing::Temp_Folder folder;
  std::ostringstream out, err;
  Fake_Finder finder;
  Fake_Prober prober;
  // No ParGen.xml yet: nothing to probe.
  EXPECT_EQ(Run_Probe({folder.Path.string()}, out, err, finder, prober), kNet_Exit_Failure);
  EXPECT_NE(err.str().find("ParGen.xml"), std::string::npos);

  std::ofstream(folder.Path.string() + "/ParGen.xml")
      << "<Par_Gen><EtherNetIP_IP1>10</EtherNetIP_IP1><EtherNetIP_IP2>77</EtherNetIP_IP2>"
         "<EtherNetIP_IP3>0</EtherNetIP_IP3><EtherNetIP_IP4>2</EtherNetIP_IP4>"
         "<Modbus_TCP_Slave_IP1>10</Modbus_TCP_Slave_IP1><Modbus_TCP_Slave_IP2>77</Modbus_TCP_Slave_IP2>"
         "<Modbus_TCP_Slave_IP3>0</Modbus_TCP_Slave_IP3><Modbus_TCP_Slave_IP4>3</Modbus_TCP_Slave_IP4>"
         "<Modbus_TCP_Slave_Port>1502</Modbus_TCP_Slave_Port></Par_Gen>";
  finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
  prober.Script = {Modbus_Outcome::Exception};
  std::ostringstream json;
  EXPECT_EQ(Run_Probe({folder.Path.string(), "--json"}, json, err, finder, prober), kNet_Exit_Ok);
  EXPECT_EQ(prober.Asked.at(0), std::make_pair(kB, uint16_t(1502)));
  EXPECT_NE(json.str().find("\"ethernetip\":{\"address\":\"10.77.0.2\",\"port\":44818,\"answers\":true,"
                            "\"product_name\":\"KD40125\""),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("\"modbus_tcp\":{\"address\":\"10.77.0.3\",\"port\":1502,\"answers\":true,"
                            "\"outcome\":\"answers with an exception\",\"exception_code\":2}"),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("\"all_answer\":true"), std::string::npos);

  // An address and a port; the Modbus slave refuses.
  finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
  prober.Script = {Modbus_Outcome::Refused};
  std::ostringstream text;
  EXPECT_EQ(Run_Probe({"10.77.0.2", "502"}, text, err, finder, prober), kNet_Exit_Not_Answering);
  EXPECT_NE(text.str().find("EtherNet/IP 10.77.0.2:44818  answers: KD40125, revision 1.2"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("Modbus TCP  10.77.0.2:502  not answering (refused: Connection refused)"),
            std::string::npos)
      << text.str();

  // A ParGen.xml that is not XML.
  std::ofstream(folder.Path.string() + "/ParGen.xml") << "<Par_Gen>";
  std::ostringstream bad_err;
  EXPECT_EQ(Run_Probe({folder.Path.string()}, out, bad_err, finder, prober), kNet_Exit_Failure);
}
