// Warnings about values that pass the 28 rules but that a network cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/Added_Texts.h"
#include "base/Text_Table.h"
#include "lang/Language_File.h"
#include "pargen/Network_Warnings.h"

using namespace tessora;

namespace {

using K = Network_Warning_Kind;
using I = Network_Interface;
using Field = std::string ParGen_Values::*;

// Field positions in rule order: the first box of each address, mask and gateway.
constexpr int kEip_Ip = 0, kEip_Mask = 4, kEip_Gat = 8, kMb_Ip = 16, kMb_Mask = 20, kMb_Gat = 24;

// The four boxes of an address from `first` on (rule order).
void Put(ParGen_Values& v, int first, const std::vector<std::string>& bytes) {
  // Texts go in as they are, without parsing, so a case can also place "abc" or "$C0". Exactly
  // four entries are read from bytes with no size check, and first + 3 must still be a position in
  // kParGen_Text_Fields.
  for (size_t i = 0; i < 4; ++i) v.*kParGen_Text_Fields[static_cast<size_t>(first) + i].Field = bytes[i];
}

// Valid values that a network can use: the two interfaces in different
// subnets, no gateway.
ParGen_Values Clean() {
  ParGen_Values v = ParGen_Defaults();
  Put(v, kMb_Ip, {"192", "168", "1", "5"});
  return v;
}

// One row of the table: changes laid over Clean(), and the full list of warnings they must give.
struct Case {
  const char* name;
  // Boxes not listed keep their value from Clean(); an empty list tests the base itself.
  std::vector<std::pair<int, std::vector<std::string>>> boxes;  // first box, four texts
  bool eip_gateway, mb_gateway;
  // Order counts: address, mask and gateway of EtherNet/IP come first, then those of Modbus TCP
  // Slave. For one box, the reserved range comes before the broadcast address, and a gateway
  // outside the subnet before a reserved one.
  std::vector<Network_Warning> expected;
};

// Shorthand for an expected warning. The field is the first box of the address, mask or gateway
// concerned; subnet stays empty and reason 0 for the kinds that have none.
Network_Warning W(K kind, I in, int field, const char* value, const char* subnet = "", int reason = 0) {
  return {kind, in, field, value, subnet, reason};
}

const std::vector<Case> kCases = {
    {"clean values", {}, false, false, {}},
    {"ticked gateway inside the subnet", {{kEip_Gat, {"192", "168", "0", "1"}}}, true, false, {}},
    {"unticked gateway is not looked at", {{kEip_Gat, {"abc", "", "300", "1"}}}, false, false, {}},
    {"same address on both interfaces", {{kMb_Ip, {"192", "168", "0", "5"}}}, false, false,
     {W(K::Same_Address, I::Modbus_TCP_Slave, kMb_Ip, "192.168.0.5")}},
    {"same address, written otherwise", {{kEip_Ip, {"$C0", " 168", "0x1", "5"}}}, false, false,
     {W(K::Same_Address, I::Modbus_TCP_Slave, kMb_Ip, "192.168.1.5")}},
    {"mask with a gap", {{kEip_Mask, {"255", "0", "255", "0"}}}, false, false,
     {W(K::Mask_Not_Contiguous, I::EtherNetIP, kEip_Mask, "255.0.255.0")}},
    {"mask with a one after its zeros", {{kMb_Mask, {"255", "255", "255", "1"}}}, false, false,
     {W(K::Mask_Not_Contiguous, I::Modbus_TCP_Slave, kMb_Mask, "255.255.255.1")}},
    {"network address", {{kEip_Ip, {"192", "168", "0", "0"}}}, false, false,
     {W(K::Network_Address, I::EtherNetIP, kEip_Ip, "192.168.0.0", "192.168.0.0/24")}},
    {"broadcast address of a /8",
     {{kMb_Ip, {"10", "255", "255", "255"}}, {kMb_Mask, {"255", "0", "0", "0"}}}, false, false,
     {W(K::Broadcast_Address, I::Modbus_TCP_Slave, kMb_Ip, "10.255.255.255", "10.0.0.0/8")}},
    {"/31 has no network or broadcast address",
     {{kEip_Ip, {"192", "168", "0", "4"}}, {kEip_Mask, {"255", "255", "255", "254"}}}, false, false, {}},
    {"/32 neither", {{kEip_Ip, {"192", "168", "0", "255"}}, {kEip_Mask, {"255", "255", "255", "255"}}}, false,
     false, {}},
    {"no network address under a mask with gaps",
     {{kEip_Ip, {"192", "0", "0", "0"}}, {kEip_Mask, {"255", "0", "255", "0"}}}, false, false,
     {W(K::Mask_Not_Contiguous, I::EtherNetIP, kEip_Mask, "255.0.255.0")}},
    {"gateway outside the subnet", {{kEip_Gat, {"192", "168", "1", "1"}}}, true, false,
     {W(K::Gateway_Outside_Subnet, I::EtherNetIP, kEip_Gat, "192.168.1.1", "192.168.0.0/24")}},
    {"gateway outside a subnet with gaps",
     {{kMb_Mask, {"255", "0", "255", "0"}}, {kMb_Gat, {"192", "1", "2", "1"}}}, false, true,
     {W(K::Mask_Not_Contiguous, I::Modbus_TCP_Slave, kMb_Mask, "255.0.255.0"),
      W(K::Gateway_Outside_Subnet, I::Modbus_TCP_Slave, kMb_Gat, "192.1.2.1", "192.0.1.0/255.0.255.0")}},
    {"loopback address", {{kEip_Ip, {"127", "0", "0", "5"}}, {kEip_Mask, {"255", "0", "0", "0"}}}, false, false,
     {W(K::Reserved_Address, I::EtherNetIP, kEip_Ip, "127.0.0.5", "127.0.0.0/8", kText_Range_Loopback)}},
    {"this network", {{kMb_Ip, {"0", "1", "2", "3"}}}, false, false,
     {W(K::Reserved_Address, I::Modbus_TCP_Slave, kMb_Ip, "0.1.2.3", "0.0.0.0/8", kText_Range_This_Network)}},
    {"multicast", {{kEip_Ip, {"224", "0", "0", "5"}}}, false, false,
     {W(K::Reserved_Address, I::EtherNetIP, kEip_Ip, "224.0.0.5", "224.0.0.0/3", kText_Range_Multicast)}},
    {"future use, and the broadcast of its /24",
     {{kEip_Ip, {"255", "255", "255", "255"}}}, false, false,
     {W(K::Reserved_Address, I::EtherNetIP, kEip_Ip, "255.255.255.255", "224.0.0.0/3", kText_Range_Multicast),
      W(K::Broadcast_Address, I::EtherNetIP, kEip_Ip, "255.255.255.255", "255.255.255.0/24")}},
    {"just below multicast", {{kEip_Ip, {"223", "255", "255", "5"}}}, false, false, {}},
    {"link-local", {{kMb_Ip, {"169", "254", "10", "5"}}}, false, false,
     {W(K::Reserved_Address, I::Modbus_TCP_Slave, kMb_Ip, "169.254.10.5", "169.254.0.0/16",
        kText_Range_Link_Local)}},
    {"next to link-local", {{kMb_Ip, {"169", "253", "10", "5"}}}, false, false, {}},
    {"loopback gateway: outside and reserved", {{kMb_Gat, {"127", "0", "0", "1"}}}, false, true,
     {W(K::Gateway_Outside_Subnet, I::Modbus_TCP_Slave, kMb_Gat, "127.0.0.1", "192.168.1.0/24"),
      W(K::Reserved_Gateway, I::Modbus_TCP_Slave, kMb_Gat, "127.0.0.1", "127.0.0.0/8", kText_Range_Loopback)}},
    {"in the order of the window's boxes",
     {{kMb_Mask, {"0", "255", "0", "0"}}, {kEip_Gat, {"10", "0", "0", "1"}}, {kEip_Ip, {"192", "168", "0", "255"}}},
     true, false,
     {W(K::Broadcast_Address, I::EtherNetIP, kEip_Ip, "192.168.0.255", "192.168.0.0/24"),
      W(K::Gateway_Outside_Subnet, I::EtherNetIP, kEip_Gat, "10.0.0.1", "192.168.0.0/24"),
      W(K::Mask_Not_Contiguous, I::Modbus_TCP_Slave, kMb_Mask, "0.255.0.0")}},
};

// Turns a list into one line per warning, so that a failed comparison prints readable text and
// also catches a wrong order or a surplus entry. The interface shows through Field: positions 0 to
// 11 belong to EtherNet/IP, 16 to 27 to Modbus TCP Slave.
std::string Describe(const std::vector<Network_Warning>& ws) {
  std::string out;
  for (const Network_Warning& w : ws)
    out += std::string(Network_Warning_Key(w.Kind)) + " " + std::to_string(w.Field) + " " + w.Value + " " + w.Subnet +
           " " + std::to_string(w.Reason) + "\n";
  return out;
}

TEST(Network_Warnings, EachWarningAsATableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ParGen_Values v = Clean();
    for (const auto& [first, bytes] : c.boxes) Put(v, first, bytes);
    // Both ticks are set in each case, so the result does not depend on what the defaults hold for
    // them.
    v.CB_EN_GAT = c.eip_gateway;
    v.CB_En_GAT_Modbus_TCP_Slave = c.mb_gateway;
    EXPECT_EQ(Describe(Network_Warnings(v)), Describe(c.expected));
  }
}

TEST(Network_Warnings, TheShippedDefaultsShareOneAddress) {
  // The defaults satisfy the rules and still give this one warning. It is attached to the Modbus
  // address, the later of the two equal ones.
  EXPECT_EQ(Describe(Network_Warnings(ParGen_Defaults())),
            Describe({W(K::Same_Address, I::Modbus_TCP_Slave, kMb_Ip, "192.168.0.5")}));
}

TEST(Network_Warnings, NoneWhileARuleIsBroken) {
  ParGen_Values v = Clean();
  Put(v, kEip_Mask, {"255", "0", "255", "0"});
  // One above the limit of 500. The mask with gaps set before it would give a warning by itself,
  // so an empty list shows that a broken rule holds back the warnings, even in an unrelated field.
  v.E_NB_Input = "501";
  EXPECT_TRUE(Network_Warnings(v).empty());
  v.E_NB_Input = "500";
  // With the rule satisfied again, only the warning about the mask remains.
  EXPECT_EQ(Network_Warnings(v).size(), 1u);
}

TEST(Network_Warnings, TextsNameTheInterfaceAndTheValue) {
  Text_Table t;
  Fill_Text_Table(t);
  // The warnings are built by hand here, so the wording is tested apart from the detection. The
  // words after "reserved for" come from a table text of their own, chosen by the reason.
  EXPECT_EQ(Network_Warning_Text(W(K::Reserved_Address, I::EtherNetIP, kEip_Ip, "127.0.0.5", "127.0.0.0/8",
                                   kText_Range_Loopback),
                                 t),
            "Warning! The EtherNet/IP IP address 127.0.0.5 lies in 127.0.0.0/8, which is reserved for loopback, "
            "each computer's own addresses: the converter cannot be reached there");
  // Although the warning carries only the Modbus interface, its sentence names both.
  EXPECT_EQ(Network_Warning_Text(W(K::Same_Address, I::Modbus_TCP_Slave, kMb_Ip, "192.168.0.5"), t),
            "Warning! The EtherNet/IP and Modbus TCP Slave interfaces have the same IP address 192.168.0.5, so one "
            "network cannot tell them apart");
  EXPECT_EQ(Network_Warning_Text(W(K::Gateway_Outside_Subnet, I::Modbus_TCP_Slave, kMb_Gat, "10.0.0.1",
                                   "192.168.1.0/24"),
                                 t),
            "Warning! The Modbus TCP Slave gateway 10.0.0.1 is outside the subnet 192.168.1.0/24 of the IP address, "
            "so the converter cannot reach it");
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(Network_Warning_Text(W(K::Mask_Not_Contiguous, I::EtherNetIP, kEip_Mask, "%1%3"), t),
            "Warning! The EtherNet/IP subnet mask %1%3 is not contiguous: its one-bits have gaps, which most network "
            "equipment does not accept");
}

// Every shipped language fills every placeholder of every warning.
TEST(Network_Warnings, EveryShippedLanguageFillsEveryPlaceholder) {
  // Reads the real language folder, found two levels above the test data, so the test depends on
  // that layout of directories.
  const std::filesystem::path shipped = std::filesystem::path(TESSORA_TEST_DATA) / ".." / ".." / "shipped" / "LANGUAGE";
  // One warning of each kind used in the cases above. A new kind has to be added here by hand to
  // have its translations checked.
  const std::vector<Network_Warning> all = {
      W(K::Mask_Not_Contiguous, I::EtherNetIP, kEip_Mask, "255.0.255.0"),
      W(K::Network_Address, I::EtherNetIP, kEip_Ip, "192.168.0.0", "192.168.0.0/24"),
      W(K::Broadcast_Address, I::EtherNetIP, kEip_Ip, "192.168.0.255", "192.168.0.0/24"),
      W(K::Gateway_Outside_Subnet, I::Modbus_TCP_Slave, kMb_Gat, "10.0.0.1", "192.168.1.0/24"),
      W(K::Same_Address, I::Modbus_TCP_Slave, kMb_Ip, "192.168.0.5"),
      W(K::Reserved_Address, I::Modbus_TCP_Slave, kMb_Ip, "169.254.1.1", "169.254.0.0/16", kText_Range_Link_Local),
      W(K::Reserved_Gateway, I::EtherNetIP, kEip_Gat, "0.0.0.1", "0.0.0.0/8", kText_Range_This_Network),
  };
  // Names are spelled as UTF-8 bytes. The literal is split before "ais" because the a would
  // otherwise be read as another digit of the hexadecimal escape.
  for (const char* language : {"English", "Deutsch", "Espa\xC3\xB1ol", "Fran\xC3\xA7" "ais", "Italiano", "Polski"}) {
    SCOPED_TRACE(language);
    // A new table for each language, so that no text loaded for the previous one can stand in for
    // a missing one.
    Text_Table t;
    Fill_Text_Table(t);
    std::string name = language;
    Load_Language(t, shipped.string(), name);
    // The name is passed as a variable and compared afterwards. If loading changed it, the checks
    // below would not be about this language, so the test stops.
    ASSERT_EQ(name, language);
    for (const Network_Warning& w : all) {
      const std::string text = Network_Warning_Text(w, t);
      SCOPED_TRACE(text);
      EXPECT_NE(text.find(w.Value), std::string::npos);
      // No percent sign may remain at all, so these translations cannot use one as an ordinary
      // character either.
      EXPECT_EQ(text.find('%'), std::string::npos);
      // Mask and same-address warnings carry no subnet, and searching for an empty string would
      // succeed in any text.
      if (!w.Subnet.empty()) {
        EXPECT_NE(text.find(w.Subnet), std::string::npos);
      }
      // 0 stands for no reason. Otherwise the range's description is looked up in the same table,
      // so it has to appear in the language just loaded.
      if (w.Reason) {
        EXPECT_NE(text.find(t[w.Reason]), std::string::npos);
      }
    }
  }
}

}  // namespace
