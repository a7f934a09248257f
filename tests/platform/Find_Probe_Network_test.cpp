// The real UDP finder and libmodbus prober. Traffic goes only to the loopback
// range, or to test hosts inside private network namespaces that the test
// creates (support/Private_Network.h): broadcasts never leave the machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>

#include "platform/Libmodbus_Prober.h"
#include "platform/Udp_Device_Finder.h"
#include "support/Fake_Converter.h"
#include "support/Private_Network.h"
#include "update/Find_Probe.h"
#include "update/Net_Commands.h"

using namespace tessora;
using namespace tessora::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

long long Ms_Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A loopback port that nobody listens on (bound, then closed).
uint16_t Closed_Port(int type) {
  const int s = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(Libmodbus_Prober, TellsAnswersFromSilenceOnLoopback) {
  std::string error;
  const uint16_t data_port = Start_Modbus_Slave(kLoopback, 0, false, error);
  const uint16_t exception_port = Start_Modbus_Slave(kLoopback, 0, true, error);
  ASSERT_TRUE(data_port && exception_port) << error;
  // A listener that accepts connections (the kernel does) but never answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size);

  Libmodbus_Prober prober;
  struct Case {
    const char* what;
    uint16_t port;
    Modbus_Outcome expected;
  };
  const Case cases[] = {
      {"slave with data", data_port, Modbus_Outcome::Data},
      {"slave with an exception", exception_port, Modbus_Outcome::Exception},
      {"closed port", Closed_Port(SOCK_STREAM), Modbus_Outcome::Refused},
      {"silent listener", ntohs(a.sin_port), Modbus_Outcome::Timed_Out},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const Modbus_Probe p = prober.Read_Holding_Register(kLoopback, c.port, 300);
    EXPECT_EQ(int(p.Outcome), int(c.expected)) << c.what << ": " << p.Detail;
    // Bounded by the time-out (connect and reply), with room for a slow machine.
    EXPECT_LT(Ms_Since(start), 3000) << c.what;
    if (c.expected == Modbus_Outcome::Exception) {
      EXPECT_EQ(p.Exception_Code, 2);
    }
  }
  ::close(silent);
}

TEST(Udp_Device_Finder, UnicastOnLoopbackStopsAtEnoughAndIgnoresSilence) {
  std::string error;
  const uint16_t port = Closed_Port(SOCK_DGRAM);
  Fake_Identity id;
  id.Address = kLoopback;
  ASSERT_TRUE(Start_Identity_Responder(id, port, 0, error)) << error;
  Udp_Device_Finder finder;
  Udp_Query q;
  const Sender_Context context = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto request = Encode_List_Identity(context);
  q.Request.assign(request.begin(), request.end());
  q.Port = port;
  q.Unicast = {kLoopback};
  q.Window_Ms = 5000;
  int idles = 0;
  const auto start = Clock::now();
  const auto answers = finder.Exchange(q, [&] { ++idles; }, [](const Udp_Answer&) { return true; });
  EXPECT_LT(Ms_Since(start), 4000);  // ended at the answer, not at the window's end
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Source_Address, kLoopback);
  EXPECT_EQ(answers[0].Source_Port, port);
  const auto parsed = Parse_List_Identity(answers[0].Bytes.data(), answers[0].Bytes.size(), &context);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Product_Name, id.Name);

  // Nobody at the port: nothing, once the window is over.
  q.Port = Closed_Port(SOCK_DGRAM);
  q.Window_Ms = 200;
  EXPECT_TRUE(finder.Exchange(q, {}, {}).empty());
}

// Two converters on one segment answer one broadcast; Probe finds both
// interfaces of the configuration, sees an exception as an answer and a
// missing host as not answering; the command line says the same.
TEST(Find_Probe_Network, TwoConvertersInPrivateNamespace) {
  constexpr uint32_t kA = 0x0A4D0002, kB = 0x0A4D0003, kNobody = 0x0A4D0009, kSegment_Broadcast = 0x0A4D00FF;
  const auto result = Run_In_Private_Network(
      {"10.77.0.2/24", "10.77.0.3/24"},
      [&]() -> std::string {
        std::string error;
        Fake_Identity a, b;
        a.Address = kA;
        a.Serial = 0xA;
        b.Address = kB;
        b.Name = "Second converter";
        b.Serial = 0xB;
        if (!Start_Identity_Responder(a, kEtherNetIP_Port, kSegment_Broadcast, error) ||
            !Start_Identity_Responder(b, kEtherNetIP_Port, kSegment_Broadcast, error))
          return error;
        if (!Start_Modbus_Slave(kA, 502, false, error) || !Start_Modbus_Slave(kB, 1502, true, error)) return error;
        return "";
      },
      [&]() -> std::string {
        std::ostringstream failures;
        Udp_Device_Finder finder;
        Libmodbus_Prober prober;
        const auto found = Find_Converters(finder, true, {}, 1000);
        if (found.size() != 2 || found[0].Source_Address != kA || found[1].Source_Address != kB ||
            found[1].Id.Product_Name != "Second converter")
          failures << "broadcast found " << found.size() << " converters\n";

        const Probe_Report both = Probe_Interfaces(finder, prober, {kA, kA, 502}, 500);
        if (!both.All_Answer()) failures << "probe of 10.77.0.2: not every interface answers\n";
        const Probe_Report exception = Probe_Interfaces(finder, prober, {kB, kB, 1502}, 500);
        if (!exception.All_Answer() || exception.Modbus.Outcome != Modbus_Outcome::Exception)
          failures << "probe of 10.77.0.3: an exception must count as an answer\n";
        const Probe_Report refused = Probe_Interfaces(finder, prober, {kA, kA, 1502}, 500);
        if (refused.Modbus.Outcome != Modbus_Outcome::Refused) failures << "10.77.0.2:1502 must refuse\n";
        const auto start = Clock::now();
        const Probe_Report nobody = Probe_Interfaces(finder, prober, {kNobody, kNobody, 502}, 300);
        if (nobody.EtherNetIP_Answers() || nobody.Modbus_Answers()) failures << "10.77.0.9 must not answer\n";
        // Two questions of 300 ms each per interface, and ARP's own wait: bounded all the same.
        if (Ms_Since(start) > 8000) failures << "probe of a missing host took " << Ms_Since(start) << " ms\n";

        std::ostringstream out, err;
        if (Run_Probe({"10.77.0.2", "502"}, out, err, finder, prober) != kNet_Exit_Ok)
          failures << "probe command: " << out.str() << err.str();
        std::ostringstream out2;
        if (Run_Probe({"--timeout", "300", "10.77.0.2", "1502"}, out2, err, finder, prober) !=
            kNet_Exit_Not_Answering)
          failures << "probe command with a refusing port: " << out2.str();
        std::ostringstream json;
        if (Run_Discover({"--json"}, json, err, finder) != kNet_Exit_Ok ||
            json.str().find("\"address\":\"10.77.0.3\",\"product_name\":\"Second converter\"") == std::string::npos)
          failures << "discover --json: " << json.str() << err.str();
        return failures.str();
      });
  if (result.Code == 2) GTEST_SKIP() << result.Message;
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Message, "");
}
