// The real UDP finder and libmodbus prober. Traffic goes only to the loopback
// range, or to test hosts inside private network namespaces that the test
// creates (support/Private_Network.h): broadcasts never leave the machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/Libmodbus_Prober.h"
#include "platform/Udp_Device_Finder.h"
#include "support/Fake_Converter.h"
#include "support/Private_Network.h"
#include "update/Find_Probe.h"
#include "cli/Net_Commands.h"
#include "support/Cli_Network.h"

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
  const uint16_t data_port = Start_Modbus_Slave(kLoopback, 0, Modbus_Mode::Data, error);
  const uint16_t exception_port = Start_Modbus_Slave(kLoopback, 0, Modbus_Mode::Exception, error);
  const uint16_t silent_port = Start_Modbus_Slave(kLoopback, 0, Modbus_Mode::Silent, error);
  // Codes libmodbus has no name for (it reports them all alike, without the code).
  const uint16_t exception_12_port = Start_Modbus_Slave(kLoopback, 0, Modbus_Mode::Exception, error, 12);
  const uint16_t exception_32_port = Start_Modbus_Slave(kLoopback, 0, Modbus_Mode::Exception, error, 0x20);
  ASSERT_TRUE(data_port && exception_port && silent_port && exception_12_port && exception_32_port) << error;
  // A listener that accepts connections (the kernel does) but never reads.
  const int deaf = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(deaf, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(deaf, 4), 0);
  ::getsockname(deaf, reinterpret_cast<sockaddr*>(&a), &size);

  Libmodbus_Prober prober;
  struct Case {
    const char* what;
    uint16_t port;
    Modbus_Outcome expected;
    int exception_code = 0;
  };
  const Case cases[] = {
      {"slave with data", data_port, Modbus_Outcome::Data},
      {"slave with an exception", exception_port, Modbus_Outcome::Exception, 2},
      {"slave with exception 12", exception_12_port, Modbus_Outcome::Exception, 12},
      {"slave with exception 0x20", exception_32_port, Modbus_Outcome::Exception, 0x20},
      {"closed port", Closed_Port(SOCK_STREAM), Modbus_Outcome::Refused},
      {"slave that reads and never answers", silent_port, Modbus_Outcome::No_Reply},
      {"listener that never reads", ntohs(a.sin_port), Modbus_Outcome::No_Reply},
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    const Modbus_Probe p = prober.Read_Holding_Register(kLoopback, c.port, 300);
    EXPECT_EQ(int(p.Outcome), int(c.expected)) << c.what << ": " << p.Detail;
    // Bounded by the time-out (connect and reply), with room for a slow machine.
    EXPECT_LT(Ms_Since(start), 3000) << c.what;
    EXPECT_EQ(p.Exception_Code, c.exception_code) << c.what;
    if (c.expected == Modbus_Outcome::No_Reply) {
      EXPECT_EQ(p.Detail, "connected, no reply within 300 ms");
    }
  }
  ::close(deaf);
}

TEST(Udp_Device_Finder, UnicastOnLoopbackStopsAtEnoughAndIgnoresSilence) {
  std::string error;
  const uint16_t port = Closed_Port(SOCK_DGRAM);
  Fake_Identity id;
  id.Address = kLoopback;
  ASSERT_TRUE(Start_Identity_Responder(id, port, 0, error)) << error;
  Udp_Device_Finder finder;
  Udp_Query q;
  const Sender_Context context = New_Sender_Context(500);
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

  // The stand-in answers ListIdentity over TCP at the same port, as a real stack does.
  const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(kLoopback);
  ASSERT_EQ(::connect(tcp, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(::send(tcp, request.data(), request.size(), 0), ssize_t(request.size()));
  std::vector<uint8_t> answer(600);
  size_t got = 0;
  for (ssize_t n; got < 24 || got < 24 + size_t(answer[2] | (answer[3] << 8));) {
    n = ::recv(tcp, answer.data() + got, answer.size() - got, 0);
    ASSERT_GT(n, 0);
    got += size_t(n);
  }
  ::close(tcp);
  const auto over_tcp = Parse_List_Identity(answer.data(), got, &context);
  ASSERT_TRUE(over_tcp);
  EXPECT_EQ(over_tcp->Serial_Number, id.Serial);

  // Nobody at the port: nothing, once the window is over.
  q.Port = Closed_Port(SOCK_DGRAM);
  q.Window_Ms = 200;
  EXPECT_TRUE(finder.Exchange(q, {}, {}).empty());
}

TEST(Udp_Device_Finder, BroadcastOfAnInterfaceWithOrWithoutOne) {
  struct Case {
    const char *address, *mask, *broadcast, *expected;
  };
  const Case cases[] = {
      {"10.1.2.3", "255.255.255.0", "10.1.2.255", "10.1.2.255"},   // given
      {"10.1.2.3", "255.255.255.0", "10.1.2.7", "10.1.2.7"},       // given, however odd
      {"10.1.2.3", "255.255.255.0", "0.0.0.0", "10.1.2.255"},      // added by hand without one
      {"10.1.2.3", "255.255.255.0", "10.1.2.3", "10.1.2.255"},     // reported as the address itself
      {"10.1.2.3", "255.255.240.0", "0.0.0.0", "10.1.15.255"},
      {"192.168.7.1", "255.255.255.252", "0.0.0.0", "192.168.7.3"},  // /30
      {"192.168.7.0", "255.255.255.254", "0.0.0.0", ""},             // /31: none
      {"192.168.7.9", "255.255.255.255", "192.168.7.9", ""},         // /32: none
  };
  for (const Case& c : cases) {
    const auto b = Interface_Broadcast(*IPv4_Address(c.address), *IPv4_Address(c.mask), *IPv4_Address(c.broadcast));
    EXPECT_EQ(b ? Dotted_IPv4(*b) : "", c.expected) << c.address << " " << c.mask << " " << c.broadcast;
  }
}

namespace {

constexpr uint32_t kA = kStand_In_A, kB = kStand_In_B, kNobody = 0x0A4D0009;

// Find and discover list both stand-ins, the converter marked as such.
void Find_Both(std::ostringstream& failures) {
  Udp_Device_Finder finder;
  const auto found = Find_Converters(finder, Find_Request{});
  if (found.size() != 2 || found[0].Source_Address != kA || found[1].Source_Address != kB ||
      found[1].Id.Product_Name != "Second device" || !found[0].This_Product || found[1].This_Product)
    failures << "broadcast found " << found.size() << " devices\n";
  std::ostringstream json, err;
  if (Run_Discover({"--json"}, json, err, finder) != kCli_Ok ||
      json.str().find("\"address\":\"10.77.0.3\",\"product_name\":\"Second device\"") == std::string::npos ||
      json.str().find("\"address\":\"10.77.0.2\",\"product_name\":\"KD40125") == std::string::npos)
    failures << "discover --json: " << json.str() << err.str();
}

}  // namespace

// Two devices on one segment answer one broadcast (each after its random
// delay); Probe finds both interfaces of the configuration, sees an
// exception as an answer, another product as such and a missing host as not
// answering; the command line says the same. A range is swept by unicast.
TEST(Find_Probe_Network, TwoStandInsInPrivateNamespace) {
  const auto result = Run_In_Private_Network(
      {"10.77.0.2/24", "10.77.0.3/24"},
      [] {
        std::string error = Start_Two_Stand_Ins();
        // The converter also answers at 1512 with an exception libmodbus has no name for.
        if (error.empty() && !Start_Modbus_Slave(kA, 1512, Modbus_Mode::Exception, error, 12)) return error;
        return error;
      },
      [&]() -> std::string {
        std::ostringstream failures;
        Find_Both(failures);
        Udp_Device_Finder finder;
        Libmodbus_Prober prober;

        const Probe_Report both = Probe_Interfaces(finder, prober, {kA, kA, 502}, 500);
        if (!both.All_Answer() || !both.EtherNetIP_Is_Converter())
          failures << "probe of 10.77.0.2: not every interface answers\n";
        const Probe_Report other = Probe_Interfaces(finder, prober, {kB, kB, 1502}, 500);
        if (!other.All_Answer() || other.Modbus.Outcome != Modbus_Outcome::Exception ||
            other.EtherNetIP_Is_Converter())
          failures << "probe of 10.77.0.3: an exception must count as an answer, the device as another\n";
        const Probe_Report refused = Probe_Interfaces(finder, prober, {kA, kA, 1502}, 500);
        if (refused.Modbus.Outcome != Modbus_Outcome::Refused) failures << "10.77.0.2:1502 must refuse\n";
        const auto start = Clock::now();
        const Probe_Report nobody = Probe_Interfaces(finder, prober, {kNobody, kNobody, 502}, 300);
        if (nobody.EtherNetIP_Answers() || nobody.Modbus_Answers()) failures << "10.77.0.9 must not answer\n";
        // Two questions of 300 ms each per interface, both at once, and ARP's own wait: bounded all the same.
        if (Ms_Since(start) > 8000) failures << "probe of a missing host took " << Ms_Since(start) << " ms\n";

        std::ostringstream out, err;
        if (Run_Probe({"10.77.0.2", "502"}, out, err, finder, prober) != kCli_Ok)
          failures << "probe command: " << out.str() << err.str();
        std::ostringstream out2;
        if (Run_Probe({"--timeout", "300", "10.77.0.2", "1502"}, out2, err, finder, prober) !=
            kCli_Failed)
          failures << "probe command with a refusing port: " << out2.str();
        std::ostringstream out3;
        if (Run_Probe({"10.77.0.2", "1512"}, out3, err, finder, prober) != kCli_Ok ||
            out3.str().find("Answers with Modbus exception 12, ") == std::string::npos)
          failures << "probe command with exception 12: " << out3.str();

        // The stand-ins hear the limited broadcast 255.255.255.255 too: each
        // answers both broadcasts.
        Udp_Query q;
        const Sender_Context context = New_Sender_Context(500);
        const auto request = Encode_List_Identity(context);
        q.Request.assign(request.begin(), request.end());
        q.Port = kEtherNetIP_Port;
        q.Broadcast = true;
        q.Unicast = {0xFFFFFFFF};
        q.Window_Ms = 1000;
        int from_a = 0, from_b = 0;
        for (const Udp_Answer& a : finder.Exchange(q, {}, {})) {
          if (!Parse_List_Identity(a.Bytes.data(), a.Bytes.size(), &context)) continue;
          from_a += a.Source_Address == kA;
          from_b += a.Source_Address == kB;
        }
        if (from_a != 2 || from_b != 2) failures << "answers to two broadcasts: " << from_a << ", " << from_b << "\n";

        // A range, by unicast only, sorted by address.
        std::ostringstream range;
        if (Run_Discover({"--range", "10.77.0.0/28", "--rate", "2000"}, range, err, finder) != kCli_Ok ||
            range.str().find("10.77.0.2 ") > range.str().find("10.77.0.3 ") ||
            range.str().find("10.77.0.3 ") == std::string::npos)
          failures << "discover --range: " << range.str() << err.str();

        // Without any interface that can send, Find says so.
        if (std::system("ip link set v0 down") != 0) return failures.str() + "v0 stays up\n";
        try {
          Find_Converters(finder, Find_Request{});
          failures << "Find without an interface must fail\n";
        } catch (const No_Interface_Error&) {
        }
        std::ostringstream none, none_err;
        if (Run_Discover({}, none, none_err, finder) != kCli_File)
          failures << "discover without an interface: " << none.str() << none_err.str();
        return failures.str();
      },
      Finder_Side{"10.77.0.1/24 brd +", {"ip route add default dev v0"}});
  if (result.Code == 2) GTEST_SKIP() << result.Message;
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Message, "");
}

// The finder's address was added by hand, without a broadcast address: Find
// broadcasts to the subnet's all the same.
TEST(Find_Probe_Network, InterfaceWithoutBroadcastAddress) {
  const auto result = Run_In_Private_Network({"10.77.0.2/24", "10.77.0.3/24"}, Start_Two_Stand_Ins, [&] {
    std::ostringstream failures;
    Find_Both(failures);
    return failures.str();
  }, Finder_Side{"10.77.0.1/24", {}});
  if (result.Code == 2) GTEST_SKIP() << result.Message;
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Message, "");
}

namespace {

// The flags of a network interface of this namespace, 0 when there is none.
unsigned Interface_Flags(const char* name) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq r{};
  std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
  const bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
  if (s >= 0) ::close(s);
  return ok ? unsigned(static_cast<unsigned short>(r.ifr_flags)) : 0u;
}

}  // namespace

// A cable that is out: the interface is up with its address and route, but
// without carrier (NO-CARRIER, not running). It cannot send, so Find and
// discover say no interface can send (exit 3), not that nobody answered.
// With the carrier back the same interface is used and nobody answers.
TEST(Find_Probe_Network, InterfaceWithoutCarrierCannotSend) {
  const auto result = Run_In_Private_Network(
      {"10.77.0.2/24"}, [] { return std::string(); },
      [&]() -> std::string {
        std::ostringstream failures;
        // v2's peer v3 stays down, so v2 has no carrier; v0 and loopback go down.
        if (std::system("ip link add v2 type veth peer name v3 && ip addr add 10.78.0.1/24 brd + dev v2 && "
                        "ip link set v2 up && ip link set v0 down && ip link set lo down && "
                        "ip route add default dev v2") != 0)
          return "skip: no second veth pair";
        const unsigned flags = Interface_Flags("v2");
        if (!(flags & IFF_UP) || (flags & IFF_RUNNING)) return "v2 must be up without carrier";
        Udp_Device_Finder finder;
        try {
          Find_Converters(finder, Find_Request{});
          failures << "Find through an interface without carrier must fail\n";
        } catch (const No_Interface_Error&) {
        }
        std::ostringstream out, err;
        if (Run_Discover({}, out, err, finder) != kCli_File ||
            err.str().find("No network interface can send") == std::string::npos)
          failures << "discover without carrier: " << out.str() << err.str() << "\n";
        // An address asked directly goes out through the same interface: nothing can send either.
        std::ostringstream direct, direct_err;
        if (Run_Discover({"10.78.0.5"}, direct, direct_err, finder) != kCli_File ||
            direct_err.str().find("No network interface can send") == std::string::npos)
          failures << "discover 10.78.0.5 without carrier: " << direct.str() << direct_err.str() << "\n";

        // The carrier comes back: the interface is used, and nobody is there.
        if (std::system("ip link set v3 up") != 0 || !detail::Wait_Running("v2")) return "v2 gets no carrier";
        std::ostringstream out2, err2;
        if (Run_Discover({"--timeout", "300"}, out2, err2, finder) != kCli_Failed)
          failures << "discover with carrier: " << out2.str() << err2.str() << "\n";
        std::ostringstream direct2, direct2_err;
        if (Run_Discover({"--timeout", "300", "10.78.0.5"}, direct2, direct2_err, finder) != kCli_Failed)
          failures << "discover 10.78.0.5 with carrier: " << direct2.str() << direct2_err.str() << "\n";
        return failures.str();
      });
  if (result.Code == 2 || result.Message.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.Message;
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Message, "");
}
