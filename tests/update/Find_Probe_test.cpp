// Find, Probe and their command-line forms with a scripted finder and prober:
// no network traffic at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Added_Texts.h"
#include "support/Fake_Converter.h"
#include "support/Fake_Network.h"
#include "support/Temp_Folder.h"
#include "update/Find_Probe.h"
#include "cli/Net_Commands.h"
#include "lang/Language_File.h"
#include "support/Cli_Network.h"

using namespace tessora;
using tessora::test::Fake_Identity;
using tessora::test::Identity_Of;
using tessora::test::Identity_Answer;
using tessora::test::Fake_Finder;
using tessora::test::Fake_Prober;
using tessora::test::Run_Discover;
using tessora::test::Run_Probe;

namespace {

// Addresses are held as one number with the first octet in the highest byte, so 0x0A4D0002 reads
// 0A.4D.00.02, which is 10.77.0.2. Numeric order is therefore also the order of the dotted
// addresses, which the sorting checks rely on.
constexpr uint32_t kA = 0x0A4D0002;  // 10.77.0.2
constexpr uint32_t kB = 0x0A4D0003;  // 10.77.0.3

Fake_Identity Id(uint32_t address, const char* name, uint32_t serial) { return Identity_Of(address, name, serial); }

}  // namespace

TEST(Find_Converters, KeepsOneWellFormedAnswerPerDeviceSortedByAddress) {
  Fake_Finder finder;
  // A complete answer that then loses its last byte. The length in its header now promises one
  // byte more than arrived, so the reader has to drop the whole answer instead of keeping the
  // fields that did arrive.
  auto truncated = Identity_Answer(Id(0x0A4D0009, "cut", 9), std::vector<uint8_t>(8, 0).data());
  truncated.pop_back();
  // One script entry holds all the replies to one query. B comes before A so that a result in
  // order of arrival would fail, and of the five replies only the first from B and the one from A
  // may remain.
  finder.Script.push_back({
      {kB, Id(kB, "second", 2)},
      {kA, Id(0x0A000001, "KD40125 first", 1)},            // names another address than it answers from
      {kB, Id(kB, "second", 2)},                           // the same device again (broadcast and unicast)
      {0x0A4D0004, Id(0x0A4D0004, "stale", 4), Fake_Finder::Reply::Wrong_Context},  // an older question's answer
      {0x0A4D0009, {}, Fake_Finder::Reply::Raw, truncated},
  });
  Find_Request request;
  request.Unicast = {kA};
  request.Window_Ms = 1500;
  const auto found = Find_Converters(finder, request);
  // An ASSERT, because the lines below index found[0] and found[1].
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Source_Address, kA);
  EXPECT_EQ(found[0].Id.Product_Name, "KD40125 first");
  EXPECT_TRUE(found[0].This_Product);
  EXPECT_EQ(Dotted_IPv4(found[0].Id.Socket_Address), "10.0.0.1");
  EXPECT_EQ(found[1].Id.Product_Name, "second");
  EXPECT_FALSE(found[1].This_Product);

  ASSERT_EQ(finder.Queries.size(), 1u);
  // A copy, because q is still compared after two more searches have added to finder.Queries. This
  // way the test does not depend on whether that container moves its elements when it grows.
  const Udp_Query q = finder.Queries[0];
  EXPECT_TRUE(q.Broadcast);
  EXPECT_EQ(q.Port, 44818);
  EXPECT_EQ(q.Unicast, std::vector<uint32_t>{kA});
  EXPECT_EQ(q.Window_Ms, 1500);
  EXPECT_EQ(q.Rate, 0);
  // The request is the bare 24-byte encapsulation header with no data after it; 0x63 is the
  // ListIdentity command.
  ASSERT_EQ(q.Request.size(), 24u);
  EXPECT_EQ(q.Request[0], 0x63);
  // Devices are asked to answer within the window less the margin for the round trip.
  EXPECT_EQ(q.Request[12] | (q.Request[13] << 8), 1000);

  // Each question has a context of its own; the window is bounded, whatever
  // the caller asks, and the delay is never below what every device honours.
  request.Window_Ms = 100000;
  Find_Converters(finder, request);
  // The sender context fills bytes 12 to 19 of the header. Its first two bytes are the delay,
  // which may change with the window, so just bytes 14 to 19 are compared; otherwise a different
  // delay alone could satisfy the check. The last four bytes, the options, are cut off as well.
  EXPECT_NE(std::vector<uint8_t>(finder.Queries[1].Request.begin() + 14, finder.Queries[1].Request.end() - 4),
            std::vector<uint8_t>(q.Request.begin() + 14, q.Request.end() - 4));
  EXPECT_EQ(finder.Queries[1].Window_Ms, kMax_Timeout_Ms);
  Find_Converters(finder, Find_Request{});
  EXPECT_EQ(finder.Queries[2].Window_Ms, 1000);  // the default: 500 ms delay, 500 ms margin
  EXPECT_EQ(finder.Queries[2].Request[12] | (finder.Queries[2].Request[13] << 8), 500);
  // 300 ms less the 500 ms margin would be negative, so the delay stays at its lower limit of 500.
  EXPECT_EQ(Response_Delay_For(300), 500);
}

// This product's converters are told from other EtherNet/IP devices by the
// identity constant; the window ranks them first.
TEST(Find_Converters, TellsThisProductFromOtherDevices) {
  Identity id;
  id.Product_Name = "KD40125 EtherNet/IP - Modbus TCP";
  id.Vendor_Id = 0x1234;
  id.Product_Code = 7;
  // Without codes to compare, the start of the product name decides: the rest of this name, after
  // KD40125, does not matter.
  EXPECT_TRUE(Is_This_Product(id));
  const Product_Identity with_codes{"KD40125", 0x1234, 7};
  EXPECT_TRUE(Is_This_Product(id, with_codes));
  // A code left as nullopt is not compared, and one that is given must match. Here the name fits
  // but vendor 0x1235 differs from 0x1234; in the next line the vendor is left open and product
  // code 8 differs from 7.
  EXPECT_FALSE(Is_This_Product(id, Product_Identity{"KD40125", 0x1235, std::nullopt}));
  EXPECT_FALSE(Is_This_Product(id, Product_Identity{"KD40125", std::nullopt, 8}));
  // Near misses of the name: empty, one character short, lower case, not at the start, and one
  // letter different.
  for (const char* other : {"", "KD4012", "kd40125", "PLC KD40125", "KS40125"}) {
    id.Product_Name = other;
    EXPECT_FALSE(Is_This_Product(id)) << other;
  }

  std::vector<Found_Converter> found(5);
  const bool converter[] = {false, true, false, true, true};
  for (size_t i = 0; i < found.size(); ++i) {
    // The address serves as a label for the original position, so the order after ranking shows
    // where each entry came from.
    found[i].Source_Address = uint32_t(i);
    found[i].This_Product = converter[i];
  }
  // The ranking must be stable. Converters at positions 1, 3 and 4 move to the front in that
  // order, and the others, 0 and 2, follow in theirs, so a list sorted by address stays sorted
  // within both groups.
  Rank_Converters_First(found);
  std::vector<uint32_t> order;
  for (const auto& f : found) order.push_back(f.Source_Address);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 4, 0, 2}));
}

TEST(Find_Converters, RangeHostsOfACidr) {
  struct Case {
    const char* cidr;
    size_t count;
    const char* first;
    const char* last;
  };
  // Network and broadcast addresses are left out: a /22 spans 1024 addresses and yields 1022
  // hosts, a /30 spans 4 and yields 2. A /31 and a /32 have none to spare, so both addresses of
  // the one and the single address of the other count as hosts.
  const Case good[] = {
      {"10.80.0.0/22", 1022, "10.80.0.1", "10.80.3.254"},
      {"10.80.1.7/22", 1022, "10.80.0.1", "10.80.3.254"},  // any address of the range
      {"192.168.1.0/30", 2, "192.168.1.1", "192.168.1.2"},
      {"192.168.1.4/31", 2, "192.168.1.4", "192.168.1.5"},
      {"192.168.1.9/32", 1, "192.168.1.9", "192.168.1.9"},
      {"172.16.0.0/16", 65534, "172.16.0.1", "172.16.255.254"},
      {" 10.0.0.0/24", 254, "10.0.0.1", "10.0.0.254"},  // the address read as every typed address is
  };
  std::string error;
  for (const Case& c : good) {
    // The 16 is the shortest prefix accepted, which bounds how many hosts one range can name: /16
    // passes with 65534 hosts, while /15 is refused below.
    const auto hosts = Range_Hosts(c.cidr, 16, error);
    // Stops here on a refusal, since the checks after it dereference the result.
    ASSERT_TRUE(hosts) << c.cidr << ": " << error;
    EXPECT_EQ(hosts->size(), c.count) << c.cidr;
    EXPECT_EQ(Dotted_IPv4(hosts->front()), c.first) << c.cidr;
    EXPECT_EQ(Dotted_IPv4(hosts->back()), c.last) << c.cidr;
  }
  // Refused for several reasons: ranges wider than a /16, a missing or empty prefix, a prefix
  // above 32, an address of three octets, and prefixes written with a sign or a leading zero.
  for (const char* bad : {"172.16.0.0/15", "0.0.0.0/0", "10.0.0.0", "10.0.0.0/", "10.0.0.0/33", "10.0.0/24",
                          "10.0.0.0/+8", "10.0.0.0/024"}) {
    // Cleared each time, so that every refusal has to give a message of its own and cannot pass
    // with the one before it.
    error.clear();
    EXPECT_FALSE(Range_Hosts(bad, 16, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(Probe_Interfaces, AsksEachInterfaceOnceMoreOnlyAfterATimeOut) {
  // The EtherNet/IP address, then the Modbus address and its port. The two addresses differ so
  // that a mix-up between the interfaces shows in the checks on Queries and Asked.
  const Probe_Target target{kA, kB, 1502};
  {
    // Both answer at once: one question each; the finder stops at the answer.
    Fake_Finder finder;
    Fake_Prober prober;
    finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
    prober.Script = {Modbus_Outcome::Exception};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 1000);
    // A Modbus exception counts as an answer: the slave had to receive and understand the question
    // to send one.
    EXPECT_TRUE(r.All_Answer());
    EXPECT_EQ(r.EtherNetIP->Product_Name, "KD40125");
    EXPECT_EQ(finder.Queries.size(), 1u);
    EXPECT_EQ(finder.Stopped_Early, 1);
    // A probe asks the one address directly; a broadcast would bring answers from devices nobody
    // asked about.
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
    // Question one goes to A but is answered from B, so it counts as unanswered and the second
    // script entry is needed.
    finder.Script.push_back({{kB, Id(kB, "someone else", 3)}});
    finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
    prober.Script = {Modbus_Outcome::Timed_Out, Modbus_Outcome::Data};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 1000);
    EXPECT_TRUE(r.All_Answer());
    EXPECT_EQ(finder.Queries.size(), 2u);
    EXPECT_EQ(prober.Asked.size(), 2u);
  }
  {
    // Connected without a reply is a time-out too: asked once more.
    Fake_Finder finder;
    Fake_Prober prober;
    finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
    // The third entry must stay unused. If the prober were asked a third time the outcome would
    // turn into Data, so the check for No_Reply also proves that the second question was the last.
    prober.Script = {Modbus_Outcome::No_Reply, Modbus_Outcome::No_Reply, Modbus_Outcome::Data};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 700);
    EXPECT_EQ(int(r.Modbus.Outcome), int(Modbus_Outcome::No_Reply));
    EXPECT_EQ(prober.Asked.size(), 2u);
    EXPECT_EQ(r.Timeout_Ms, 700);
  }
  {
    // Nobody: two questions each, never a third. Refused is final at once.
    Fake_Finder finder;
    Fake_Prober prober;
    // Data stands behind Refused to catch a needless second question: a refusal is a definite
    // reply from the system, and asking again would turn the result into an answer.
    prober.Script = {Modbus_Outcome::Refused, Modbus_Outcome::Data};
    const Probe_Report r = Probe_Interfaces(finder, prober, target, 1000);
    EXPECT_FALSE(r.EtherNetIP_Answers());
    EXPECT_FALSE(r.Modbus_Answers());
    EXPECT_EQ(finder.Queries.size(), 2u);
    EXPECT_EQ(prober.Asked.size(), 1u);
    // A prober without a script stays silent, so it is asked twice, unlike the refused one above.
    Fake_Prober silent;
    Probe_Interfaces(finder, silent, target, 1000);
    EXPECT_EQ(silent.Asked.size(), 2u);
  }
}

TEST(Net_Commands, UsageErrorsAskNobody) {
  // Shared by all the cases below, so the two checks at the end cover every one of them: the
  // arguments must be judged in full before the first question goes out.
  Fake_Finder finder;
  Fake_Prober prober;
  // The numbers lie just outside the limits: 0 and 10001 for the time-out, 0 and 100001 for the
  // rate. 1e3 shows that a number must be plain digits, and --jobs belongs to the probe command,
  // not to this one.
  const std::vector<std::vector<std::string>> discover_bad = {
      {"--timeout"}, {"--timeout", "0"}, {"--timeout", "10001"}, {"--timeout", "1e3"}, {"--timeout", "-5"},
      {"--verbose"}, {"1.2.3"},          {"1.2.3.4", "5.6.7.8"},
      {"--range", "10.0.0.0/15"},                  // more than a /16
      {"--range", "10.0.0.0"},  {"--range"},      {"--rate", "100"},  // a pace without a range
      {"--range", "10.0.0.0/24", "--rate", "0"}, {"--range", "10.0.0.0/24", "--rate", "100001"},
      {"--jobs", "4"}};
  for (const auto& args : discover_bad) {
    std::ostringstream out, err;
    EXPECT_EQ(Run_Discover(args, out, err, finder), kCli_Usage) << args[0];
    EXPECT_FALSE(err.str().empty());
  }
  // No argument at all, ports just outside 1 to 65535 or with a trailing letter, and job counts 0
  // and 1025. In the third --jobs case the folder name is taken as the count and is not a number.
  // --range belongs to the discover command.
  const std::vector<std::vector<std::string>> probe_bad = {
      {},           {"1.2.3.4", "0"}, {"1.2.3.4", "65536"},          {"1.2.3.4", "502x"},
      {"--jobs", "0", "a"}, {"--jobs", "1025", "a"}, {"--jobs", "a"}, {"--range", "10.0.0.0/24", "a"}};
  for (const auto& args : probe_bad) {
    std::ostringstream out, err;
    // The first case has no arguments, and args[0] on an empty vector is undefined, hence the test
    // before it in the message.
    EXPECT_EQ(Run_Probe(args, out, err, finder, prober), kCli_Usage) << (args.empty() ? "" : args[0]);
  }
  EXPECT_TRUE(finder.Queries.empty());
  EXPECT_TRUE(prober.Asked.empty());
}

// What Probe says of a Modbus slave, in the table's language: the system's
// reasons by their error number (whatever words the system gave), the
// exceptions by name; the system's words only for what the table lacks.
TEST(Probe_Texts, ReasonsAndExceptionsComeFromTheTable) {
  Text_Table english;
  Fill_Text_Table(english);
  struct Case {
    Modbus_Outcome outcome;
    int error;
    std::string detail;
    int code;
    std::string says;
  };
  // The error number decides first, so the French words beside ECONNREFUSED do not show. With
  // number 0 the outcome chooses the text for Timed_Out and Refused, while Failed falls back to
  // the detail, and to "no valid reply" when that is empty too. EACCES has no text of its own, so
  // its number and the system's words appear together. Exception 7 has no name and gets the
  // unknown text.
  const Case cases[] = {
      {Modbus_Outcome::Refused, ECONNREFUSED, "Connexion refusée", 0, "Not answering (Connection refused)"},
      {Modbus_Outcome::Timed_Out, ETIMEDOUT, "", 0, "Not answering (Connection timed out)"},
      {Modbus_Outcome::Timed_Out, 0, "", 0, "Not answering (Connection timed out)"},
      {Modbus_Outcome::Refused, 0, "", 0, "Not answering (Connection refused)"},
      {Modbus_Outcome::Failed, EHOSTUNREACH, "x", 0, "Not answering (No route to host)"},
      {Modbus_Outcome::Failed, ENETUNREACH, "x", 0, "Not answering (Network is unreachable)"},
      {Modbus_Outcome::Failed, ECONNRESET, "x", 0, "Not answering (Connection reset by the device)"},
      {Modbus_Outcome::Failed, EACCES, "Permission denied", 0, "Not answering (System error 13 (Permission denied))"},
      {Modbus_Outcome::Failed, 0, "libmodbus.so.5: cannot open", 0, "Not answering (libmodbus.so.5: cannot open)"},
      {Modbus_Outcome::Failed, 0, "", 0, "Not answering (no valid reply)"},
      {Modbus_Outcome::Data, 0, "", 0, "Answers"},
      {Modbus_Outcome::Exception, 0, "", 2, "Answers with Modbus exception 2, illegal data address"},
      {Modbus_Outcome::Exception, 0, "", 11, "Answers with Modbus exception 11, gateway target device failed to respond"},
      {Modbus_Outcome::Exception, 0, "", 7, "Answers with Modbus exception 7, unknown exception"},
      {Modbus_Outcome::No_Reply, 0, "connected, no reply within 300 ms", 0,
       "Not answering (connected, no reply within 300 ms)"},
  };
  for (const Case& c : cases) {
    Probe_Report r;
    r.Timeout_Ms = 300;
    r.Modbus.Outcome = c.outcome;
    r.Modbus.System_Error = c.error;
    r.Modbus.Detail = c.detail;
    r.Modbus.Exception_Code = c.code;
    EXPECT_EQ(Modbus_Result_Text(r, english), c.says);
  }
  // Each exception of the protocol has a name of its own.
  std::set<std::string> names;
  // Codes 7 and 9 are left out of the list. Nine codes giving nine different strings means that no
  // two share a name, and the check after it that none fell back to the text for unknown codes.
  for (int code : {1, 2, 3, 4, 5, 6, 8, 10, 11}) names.insert(Modbus_Exception_Text(code, english));
  EXPECT_EQ(names.size(), 9u);
  EXPECT_EQ(names.count(english[kText_Modbus_Exception_Unknown]), 0u);

  // Another language's words, not the system's.
  Text_Table german;
  Fill_Text_Table(german);
  // An empty result means the file was loaded; on failure the returned message is shown. The path
  // is joined at compile time, so TESSORA_TEST_DATA has to be a string literal.
  ASSERT_EQ(Load_Lang_File(german, TESSORA_TEST_DATA "/../../shipped/LANGUAGE/Deutsch.lng"), "");
  Probe_Report refused;
  // The order here is outcome, exception code, detail, error number, which is not the order of the
  // Case fields above. The English detail must not appear in the German text.
  refused.Modbus = {Modbus_Outcome::Refused, 0, "Connection refused", ECONNREFUSED};
  EXPECT_EQ(Modbus_Result_Text(refused, german), "Antwortet nicht (Verbindung abgelehnt)");
  refused.Modbus = {Modbus_Outcome::Exception, 2, "", 0};
  EXPECT_EQ(Modbus_Result_Text(refused, german), "Antwortet mit Modbus-Ausnahme 2, unzulässige Datenadresse");
}

TEST(Net_Commands, DiscoverListsWhatAnsweredInTextAndJson) {
  Fake_Finder finder;
  // The name holds two quotation marks and a backslash, all of which JSON requires to be escaped;
  // written out raw they would end the string early.
  auto quoted = Id(kA, "KD \"40125\"\\x", 0x1234);
  finder.Script.push_back({{kA, quoted}, {kB, Id(0x0A000001, "B", 2)}});
  std::ostringstream out, err;
  EXPECT_EQ(Run_Discover({"--json", "--timeout", "250", "10.77.0.2"}, out, err, finder), kCli_Ok);
  EXPECT_EQ(finder.Queries[0].Window_Ms, 250);
  EXPECT_EQ(finder.Queries[0].Unicast, std::vector<uint32_t>{kA});
  const std::string json = out.str();
  EXPECT_NE(json.find("{\"devices\":[{\"address\":\"10.77.0.2\",\"product_name\":\"KD \\\"40125\\\"\\\\x\","
                      "\"revision\":\"1.2\",\"serial_number\":\"0x00001234\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"address\":\"10.77.0.3\""), std::string::npos);

  EXPECT_NE(json.find("\"socket_address\":\"10.0.0.1\",\"this_product\":false}"), std::string::npos) << json;

  // B is scripted before A again, so the table below also proves the sorting. The remark at the
  // end of B's line appears because the address it claims is not the one it answered from.
  finder.Script.push_back({{kB, Id(0x0A000001, "B", 2)}, {kA, Id(kA, "KD40125 A", 1)}});
  std::ostringstream text;
  EXPECT_EQ(Run_Discover({}, text, err, finder), kCli_Ok);
  EXPECT_EQ(text.str(),
            "Address          Revision  Serial number  Product name\n"
            "10.77.0.2        1.2       0x00000001     KD40125 A\n"
            "10.77.0.3        1.2       0x00000002     B  (Other device, not a KD40125)  (says 10.0.0.1)\n");

  std::ostringstream none;
  // The script is used up, so nobody answers. That gives a different status from a network that
  // cannot be used, which scripts calling the command can tell apart.
  EXPECT_EQ(Run_Discover({}, none, err, finder), kCli_Failed);
  // No interface to broadcast on is no "no device": the network cannot be used.
  finder.No_Interface = true;
  std::ostringstream no_interface_out, no_interface_err;
  EXPECT_EQ(Run_Discover({}, no_interface_out, no_interface_err, finder), kCli_File);
  EXPECT_EQ(no_interface_out.str(), "");
  EXPECT_EQ(no_interface_err.str(), "discover: No network interface can send: none is up with an IPv4 address\n");
  // No_Interface is still set here, yet the failure of the network is what must be reported,
  // together with the system's reason.
  finder.Fail = true;
  std::ostringstream failed_err;
  EXPECT_EQ(Run_Discover({}, none, failed_err, finder), kCli_File);
  EXPECT_NE(failed_err.str().find("discover: The network cannot be used: "), std::string::npos) << failed_err.str();
  EXPECT_NE(failed_err.str().find("Operation not permitted"), std::string::npos);
}

TEST(Net_Commands, DiscoverRangeAsksEveryHostAtThePaceGiven) {
  Fake_Finder finder;
  finder.Script.push_back({{0x0A500105, Id(0x0A500105, "KD40125", 5)}, {0x0A500002, Id(0x0A500002, "KD40125", 2)}});
  std::ostringstream out, err;
  EXPECT_EQ(Run_Discover({"--range", "10.80.0.0/23", "--json"}, out, err, finder), kCli_Ok) << err.str();
  const Udp_Query& q = finder.Queries.at(0);
  EXPECT_FALSE(q.Broadcast);  // a range replaces the broadcast
  ASSERT_EQ(q.Unicast.size(), 510u);
  EXPECT_EQ(q.Unicast.front(), 0x0A500001u);
  EXPECT_EQ(q.Unicast.back(), 0x0A5001FEu);
  // The rate used when --rate is not given. A search without a range has rate 0 instead.
  EXPECT_EQ(q.Rate, 1000);
  EXPECT_EQ(q.Window_Ms, kFind_Window_Ms);
  // Sorted by address.
  EXPECT_LT(out.str().find("10.80.0.2"), out.str().find("10.80.1.5")) << out.str();

  std::ostringstream paced;
  EXPECT_EQ(Run_Discover({"--rate", "250", "--timeout", "3000", "--range", "10.80.0.9/32", "10.81.0.1"}, paced, err,
                         finder),
            kCli_Failed);
  EXPECT_EQ(finder.Queries.at(1).Rate, 250);
  EXPECT_EQ(finder.Queries.at(1).Window_Ms, 3000);
  EXPECT_EQ(finder.Queries.at(1).Unicast, (std::vector<uint32_t>{0x0A510001, 0x0A500009}));
  EXPECT_EQ(paced.str(), "No device answered within 3000 ms.\n");
}

TEST(Net_Commands, ProbeTakesTheProjectsAddressesAndExitsByTheAnswers) {
  tessora::testing::Temp_Folder folder;
  std::ostringstream out, err;
  Fake_Finder finder;
  Fake_Prober prober;
  // No ParGen.xml yet: nothing to probe.
  EXPECT_EQ(Run_Probe({folder.Path.string()}, out, err, finder, prober), kCli_File);
  EXPECT_NE(err.str().find("ParGen.xml"), std::string::npos);

  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before Run_Probe reads it. The two addresses and the port 1502 differ from one
  // another and from the usual port 502, so what is asked must have come from the file.
  std::ofstream(folder.Path.string() + "/ParGen.xml")
      << "<Par_Gen><EtherNetIP_IP1>10</EtherNetIP_IP1><EtherNetIP_IP2>77</EtherNetIP_IP2>"
         "<EtherNetIP_IP3>0</EtherNetIP_IP3><EtherNetIP_IP4>2</EtherNetIP_IP4>"
         "<Modbus_TCP_Slave_IP1>10</Modbus_TCP_Slave_IP1><Modbus_TCP_Slave_IP2>77</Modbus_TCP_Slave_IP2>"
         "<Modbus_TCP_Slave_IP3>0</Modbus_TCP_Slave_IP3><Modbus_TCP_Slave_IP4>3</Modbus_TCP_Slave_IP4>"
         "<Modbus_TCP_Slave_Port>1502</Modbus_TCP_Slave_Port></Par_Gen>";
  finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
  prober.Script = {Modbus_Outcome::Exception};
  std::ostringstream json;
  EXPECT_EQ(Run_Probe({folder.Path.string(), "--json"}, json, err, finder, prober), kCli_Ok);
  EXPECT_EQ(prober.Asked.at(0), std::make_pair(kB, uint16_t(1502)));
  EXPECT_NE(json.str().find("\"ethernetip\":{\"address\":\"10.77.0.2\",\"port\":44818,\"answers\":true,"
                            "\"product_name\":\"KD40125\""),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("\"modbus_tcp\":{\"address\":\"10.77.0.3\",\"port\":1502,\"answers\":true,"
                            "\"outcome\":\"answers with an exception\",\"exception_code\":2,"
                            "\"exception_name\":\"illegal data address\"}"),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("\"all_answer\":true"), std::string::npos);

  // An address and a port; the Modbus slave refuses.
  finder.Script.push_back({{kA, Id(kA, "KD40125", 7)}});
  prober.Script = {Modbus_Outcome::Refused};
  std::ostringstream text;
  // With an address and a port instead of a folder, both interfaces are looked for at that one
  // address. One refusal is enough for the failed status, even though the EtherNet/IP side was
  // found.
  EXPECT_EQ(Run_Probe({"10.77.0.2", "502"}, text, err, finder, prober), kCli_Failed);
  EXPECT_NE(text.str().find("EtherNet/IP 10.77.0.2:44818  Found: KD40125, revision 1.2"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("Modbus TCP  10.77.0.2:502  Not answering (Connection refused)"),
            std::string::npos)
      << text.str();

  // Another device at the address: it answers, but it is not this product;
  // the Modbus exception is named.
  finder.Script.push_back({{kA, Id(kA, "ACME PLC", 7)}});
  prober.Script = {Modbus_Outcome::Exception};
  std::ostringstream other, other_json;
  // Both interfaces answer and the status is still failed, because a foreign device at the address
  // does not mean that the converter is there.
  EXPECT_EQ(Run_Probe({"10.77.0.2", "502"}, other, err, finder, prober), kCli_Failed);
  EXPECT_EQ(other.str(),
            "EtherNet/IP 10.77.0.2:44818  Found: ACME PLC, revision 1.2, Serial number 0x00000007  (Other device, not a "
            "KD40125)\n"
            "Modbus TCP  10.77.0.2:502  Answers with Modbus exception 2, illegal data address\n");
  finder.Script.push_back({{kA, Id(kA, "ACME PLC", 7)}});
  // Two entries, since a missing reply is asked for once more.
  prober.Script = {Modbus_Outcome::No_Reply, Modbus_Outcome::No_Reply};
  EXPECT_EQ(Run_Probe({"--json", "--timeout", "300", "10.77.0.2", "502"}, other_json, err, finder, prober),
            kCli_Failed);
  EXPECT_NE(other_json.str().find("\"this_product\":false"), std::string::npos) << other_json.str();
  EXPECT_NE(other_json.str().find("\"outcome\":\"no reply\""), std::string::npos) << other_json.str();
  std::ostringstream silent;
  prober.Script = {Modbus_Outcome::No_Reply, Modbus_Outcome::No_Reply};
  // Nothing is scripted for the finder here, so the status is not looked at and the check covers
  // the Modbus line alone.
  Run_Probe({"--timeout", "300", "10.77.0.2", "502"}, silent, err, finder, prober);
  EXPECT_NE(silent.str().find("Modbus TCP  10.77.0.2:502  Not answering (connected, no reply within 300 ms)"),
            std::string::npos)
      << silent.str();

  // A ParGen.xml that is not XML.
  std::ofstream(folder.Path.string() + "/ParGen.xml") << "<Par_Gen>";
  std::ostringstream bad_err;
  EXPECT_EQ(Run_Probe({folder.Path.string()}, out, bad_err, finder, prober), kCli_File);
}

namespace {

// A configuration folder whose two interfaces are at `address` (10.80.x.y), Modbus port 502.
void Write_Project(const std::string& folder, uint32_t address) {
  std::filesystem::create_directories(folder);
  // Splits the address into its octets, highest byte first: 0x0A500001 gives 10, 80, 0 and 1.
  const std::string a = std::to_string(address >> 24), b = std::to_string((address >> 16) & 0xFF),
                    c = std::to_string((address >> 8) & 0xFF), d = std::to_string(address & 0xFF);
  std::ofstream(folder + "/ParGen.xml")
      << "<Par_Gen><EtherNetIP_IP1>" << a << "</EtherNetIP_IP1><EtherNetIP_IP2>" << b
      << "</EtherNetIP_IP2><EtherNetIP_IP3>" << c << "</EtherNetIP_IP3><EtherNetIP_IP4>" << d
      << "</EtherNetIP_IP4><Modbus_TCP_Slave_IP1>" << a << "</Modbus_TCP_Slave_IP1><Modbus_TCP_Slave_IP2>" << b
      << "</Modbus_TCP_Slave_IP2><Modbus_TCP_Slave_IP3>" << c << "</Modbus_TCP_Slave_IP3><Modbus_TCP_Slave_IP4>" << d
      << "</Modbus_TCP_Slave_IP4><Modbus_TCP_Slave_Port>502</Modbus_TCP_Slave_Port></Par_Gen>";
}

}  // namespace

// Many folders: probed a bounded number at a time, printed in the order
// given however they finish, the worst status counts.
TEST(Net_Commands, ProbeOfManyFoldersKeepsTheirOrderAndTheWorstStatus) {
  tessora::testing::Temp_Folder root;
  // One object plays both finder and prober and looks its answers up by address. Scripts answered
  // in sequence would not work here, because with several folders under way the order of the
  // questions is not fixed.
  tessora::test::Fake_Line line;
  std::vector<std::string> folders;
  for (uint32_t i = 1; i <= 12; ++i) {
    const uint32_t address = 0x0A500000 + i;
    folders.push_back(root.Path.string() + "/L" + std::to_string(i));
    Write_Project(folders.back(), address);
    line.Devices[address] = Id(address, "KD40125", i);
    line.Slaves[address] = Modbus_Outcome::Data;
    // Falls from 143 ms for the first folder to 0 for the last, so later folders tend to finish
    // before earlier ones and printing in order of completion would show.
    line.Ask_Ms[address] = 13 * (12 - int(i));  // the first folders take longest
  }
  std::ostringstream out, err;
  std::vector<std::string> args = {"--jobs", "3"};
  args.insert(args.end(), folders.begin(), folders.end());
  EXPECT_EQ(Run_Probe(args, out, err, line, line), kCli_Ok) << err.str();
  // Twelve folders with two interfaces each; 24 also means that no question was repeated.
  EXPECT_EQ(line.Questions, 24);
  EXPECT_LE(line.At_Most, 3 * 2);  // three folders at once, each asking both interfaces at once
  // At least two questions must have overlapped, otherwise the limit above would also hold for a
  // probe that does everything one after the other.
  EXPECT_GE(line.At_Most, 2);
  std::istringstream lines(out.str());
  std::string text;
  for (size_t i = 0; i < folders.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, text));
    // rfind with position 0 tests whether the line begins with the text; the rest, such as the
    // serial number, is left open. Each folder has two lines in a row, EtherNet/IP then Modbus,
    // and each line carries the folder's name so that it can be understood alone.
    EXPECT_EQ(text.rfind(folders[i] + ": EtherNet/IP 10.80.0." + std::to_string(i + 1) + ":44818  Found: KD40125", 0),
              0u)
        << text;
    ASSERT_TRUE(std::getline(lines, text));
    EXPECT_EQ(text, folders[i] + ": Modbus TCP  10.80.0." + std::to_string(i + 1) + ":502  Answers");
  }

  // One slave silent (1), one folder without ParGen.xml (3): 3 counts; the
  // JSON is a list in the order given, with the missing folder in its place.
  line.Slaves.erase(0x0A500002);
  const std::string missing = root.Path.string() + "/none";
  std::ostringstream json, json_err;
  // The missing folder stands between the good one and the silent one, so neither the first nor
  // the last status can pass for the worst by its position.
  EXPECT_EQ(Run_Probe({"--json", folders[0], missing, folders[1]}, json, json_err, line, line), kCli_File);
  const std::string j = json.str();
  EXPECT_EQ(j.front(), '[');
  EXPECT_LT(j.find("\"folder\":\"" + folders[0] + "\""), j.find("\"folder\":\"" + missing + "\",\"error\""));
  EXPECT_LT(j.find("\"folder\":\"" + missing + "\""), j.find("\"folder\":\"" + folders[1] + "\""));
  // The closing bracket at the end ties this to the last entry of the list, the folder with the
  // silent slave, whose own status stays 1 although the command as a whole returns the worse one.
  EXPECT_NE(j.find("\"outcome\":\"timed out\"},\"all_answer\":false,\"exit_status\":1,\"status\":1}]"), std::string::npos) << j;
  EXPECT_NE(json_err.str().find(missing + ": Error! Not a configuration folder"), std::string::npos) << json_err.str();
  std::ostringstream two;
  // The same folders without the missing one: now the silent slave is the worst result.
  EXPECT_EQ(Run_Probe({folders[0], folders[1]}, two, json_err, line, line), kCli_Failed);
}
