// tessora-cli's warnings about values that pass the rules but that a network
// cannot use: told on standard error and in --json, saved anyway, and a
// failure only for check --strict.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "cli/Cli_Support.h"
#include "pargen/ParGen_File.h"

namespace tessora::test {
namespace {

using nlohmann::json;

// The folders start from one example without warnings and change a few values, so a warning can be
// put down to the change.
class Cli_Warnings_Test : public ::testing::Test {
 protected:
  // A configuration holding the mixed example (EtherNet/IP 192.168.0.5/24,
  // Modbus TCP slave 192.168.1.10/24 with its gateway 192.168.1.1: no
  // warning), changed by `change`.
  std::string Folder(const std::string& name, const std::function<void(ParGen_Values&)>& change = {}) {
    const std::string folder = tmp_ / name;
    fs::create_directories(folder + "/bin");
    ParGen_Values v = Read_ParGen_File(Data_Path("image/mixed_example/ParGen.xml"));
    // An empty std::function tests false, so a call without `change` saves the example as it is.
    if (change) change(v);
    // The writer does not test the rules, so a broken configuration can be made here too. EXPECT
    // is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(Write_ParGen_File(folder + "/ParGen.xml", v));
    return folder;
  }
  // import takes relative folder names from the current directory, so the command runs inside the
  // temporary folder. That directory belongs to the whole process and is put back before
  // returning.
  Cli_Result In_Tmp(const std::vector<std::string>& args) {
    const fs::path before = fs::current_path();
    fs::current_path(tmp_.Path());
    Cli_Result r = Cli(args);
    fs::current_path(before);
    return r;
  }
  Temp_Folder tmp_;
};

TEST_F(Cli_Warnings_Test, CheckWarnsOnStandardErrorAndStrictFails) {
  struct Case {
    const char* name;
    std::function<void(ParGen_Values&)> change;
    const char* kind;
    const char* message;
  };
  // Each change must give exactly one warning, as the newline count and the size of "warnings"
  // below demand.
  const Case cases[] = {
      {"mask", [](ParGen_Values& v) { v.E_SM2 = "0"; }, "mask_not_contiguous",
       "Warning! The EtherNet/IP subnet mask 255.0.255.0 is not contiguous"},
      {"network", [](ParGen_Values& v) { v.E_IP4 = "0"; }, "network_address",
       "Warning! The EtherNet/IP IP address 192.168.0.0 is the network address of its subnet 192.168.0.0/24"},
      {"broadcast", [](ParGen_Values& v) { v.E_IP4_Modbus_TCP_Slave = "255"; }, "broadcast_address",
       "Warning! The Modbus TCP Slave IP address 192.168.1.255 is the broadcast address of its subnet 192.168.1.0/24"},
      {"gateway", [](ParGen_Values& v) { v.E_GAT3_Modbus_TCP_Slave = "2"; }, "gateway_outside_subnet",
       "Warning! The Modbus TCP Slave gateway 192.168.2.1 is outside the subnet 192.168.1.0/24 of the IP address"},
      {"same", [](ParGen_Values& v) {
         v.E_IP3_Modbus_TCP_Slave = "0";
         v.E_IP4_Modbus_TCP_Slave = "5";
         v.E_GAT3_Modbus_TCP_Slave = "0";
       },
       "same_address", "Warning! The EtherNet/IP and Modbus TCP Slave interfaces have the same IP address 192.168.0.5"},
      {"reserved", [](ParGen_Values& v) {
         // The EtherNet/IP gateway is off in the example, so leaving the old subnet brings no
         // gateway warning.
         v.E_IP1 = "169";
         v.E_IP2 = "254";
       }, "reserved_address",
       "Warning! The EtherNet/IP IP address 169.254.0.5 lies in 169.254.0.0/16"},
  };
  const std::string good = Folder("Good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Folder(c.name, c.change);
    Cli_Result r = Cli({"check", good, folder});
    EXPECT_EQ(r.Status, kCli_Ok) << r.All();
    EXPECT_EQ(r.Out, good + ": All rules hold\n" + folder + ": All rules hold\n");
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(r.Err.rfind(folder + ": " + c.message, 0), 0u) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;

    r = Cli({"check", "--strict", good, folder});
    EXPECT_EQ(r.Status, kCli_Failed) << r.All();
    EXPECT_TRUE(Contains(r.Err, c.message)) << r.Err;

    r = Cli({"check", "--json", "--strict", good, folder});
    EXPECT_EQ(r.Status, kCli_Failed);
    const json j = json::parse(r.Out);
    EXPECT_EQ(j[0]["status"], 0);
    EXPECT_EQ(j[0]["warnings"], json::array());
    EXPECT_EQ(j[1]["status"], kCli_Failed);
    // The rules hold, so the folder stays valid; it is --strict that turns the warning into a
    // failed status.
    EXPECT_EQ(j[1]["valid"], true);
    ASSERT_EQ(j[1]["warnings"].size(), 1u) << r.Out;
    EXPECT_EQ(j[1]["warnings"][0]["kind"], c.kind);
    EXPECT_TRUE(Contains(j[1]["warnings"][0]["message"].get<std::string>(), c.message));
    EXPECT_EQ(r.Err, "");
  }
  // Nothing to warn about: --strict passes, nothing on standard error.
  Cli_Result r = Cli({"check", "--strict", good});
  EXPECT_EQ(r.Status, kCli_Ok);
  EXPECT_EQ(r.Err, "");
  // A broken rule is told as before, without warnings.
  const std::string broken = Folder("Broken", [](ParGen_Values& v) {
    // This mask alone would warn, but 501 input bytes are above the limit of 500, and a broken
    // rule leaves the warning list empty.
    v.E_SM2 = "0";
    v.E_NB_Input = "501";
  });
  r = Cli({"check", "--json", broken});
  EXPECT_EQ(r.Status, kCli_Failed);
  EXPECT_EQ(json::parse(r.Out)[0]["warnings"], json::array());
}

TEST_F(Cli_Warnings_Test, SetAndImportSaveAndSayTheWarnings) {
  const std::string folder = Folder("Line");
  const std::string same = "Warning! The EtherNet/IP and Modbus TCP Slave interfaces have the same IP address 10.0.0.5";
  Cli_Result r = Cli({"set", folder, "eip.ip=10.0.0.5", "mb.ip=10.0.0.5", "mb.gateway=none"});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Out, "Configuration saved: " + folder + "/ParGen.xml\n");
  EXPECT_EQ(r.Err, folder + ": " + same + ", so one network cannot tell them apart\n");
  EXPECT_TRUE(Contains(Read_File(folder + "/ParGen.xml"), "<Modbus_TCP_Slave_IP1>10<"));

  r = Cli({"set", "--json", folder, "eip.gateway=10.0.1.1"});
  EXPECT_EQ(r.Status, kCli_Ok);
  json j = json::parse(r.Out);
  EXPECT_EQ(j["saved"], true);
  ASSERT_EQ(j["warnings"].size(), 2u) << r.Out;
  EXPECT_EQ(j["warnings"][0]["field"], "eip.gateway");
  EXPECT_EQ(j["warnings"][0]["element"], "EtherNetIP_GAT1");
  EXPECT_EQ(j["warnings"][0]["value"], "10.0.1.1");
  EXPECT_EQ(j["warnings"][1]["kind"], "same_address");
  EXPECT_EQ(j["warnings"][1]["field"], "mb.ip");

  // get --json lists what the saved values warn about.
  r = Cli({"get", "--json", folder});
  j = json::parse(r.Out);
  ASSERT_EQ(j["warnings"].size(), 2u) << r.Out;
  EXPECT_EQ(j["warnings"][0]["kind"], "gateway_outside_subnet");

  // import: each row's warnings after its line and folder; the rows are written.
  const std::string table = tmp_ / "table.csv";
  Write_File(table, "folder,eip.ip,mb.ip\nA,192.168.0.0,192.168.1.5\nB,192.168.0.5,192.168.1.5\n");
  r = In_Tmp({"import", table});
  EXPECT_EQ(r.Status, kCli_Ok) << r.All();
  EXPECT_EQ(r.Err, table + ":2: A: Warning! The EtherNet/IP IP address 192.168.0.0 is the network address of its "
                           "subnet 192.168.0.0/24, which no device can use\n");
  EXPECT_TRUE(fs::exists(tmp_ / "A/ParGen.xml"));
  // This second import finds A and B already made and still lists the warnings, with the rows in
  // the table's order.
  r = In_Tmp({"import", "--json", table});
  j = json::parse(r.Out);
  EXPECT_EQ(j["rows"][0]["warnings"][0]["kind"], "network_address");
  EXPECT_EQ(j["rows"][1]["warnings"], json::array());
}

}  // namespace
}  // namespace tessora::test
