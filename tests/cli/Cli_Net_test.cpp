// tessora-cli discover and probe, in-process, with a scripted finder and
// prober: the table's options reach the commands, and their exits come back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/Cli_Net_Commands.h"
#include "cli/Cli_Support.h"
#include "support/Fake_Network.h"

namespace tessora::test {
namespace {

struct Cli_Net : ::testing::Test {
  Fake_Finder Finder;
  Fake_Prober Prober;
  void SetUp() override { Set_Cli_Network(&Finder, &Prober); }
  void TearDown() override { Set_Cli_Network(nullptr, nullptr); }
};

TEST_F(Cli_Net, OptionsReachTheCommandsThroughTheTable) {
  Fake_Identity id;
  id.Address = 0x0A4D0002;
  Finder.Script.push_back({{id.Address, id}});
  Cli_Result r = Cli({"discover", "--timeout=300", "--json", "10.77.0.2"});
  EXPECT_EQ(r.Status, kCli_Ok) << r.Err;
  ASSERT_EQ(Finder.Queries.size(), 1u);
  EXPECT_EQ(Finder.Queries[0].Window_Ms, 300);
  EXPECT_EQ(Finder.Queries[0].Unicast, std::vector<uint32_t>{0x0A4D0002});
  const auto parsed = nlohmann::json::parse(r.Out);
  EXPECT_EQ(parsed["devices"][0]["address"], "10.77.0.2");
  EXPECT_EQ(parsed["devices"][0]["product_name"], id.Name);

  // Nobody answers the probe of an address and a port: exit 1, JSON that says so.
  r = Cli({"probe", "--json", "--timeout", "200", "10.77.0.2", "502"});
  EXPECT_EQ(r.Status, kCli_Failed) << r.Err;
  const auto probe = nlohmann::json::parse(r.Out);
  EXPECT_EQ(probe["all_answer"], false);
  EXPECT_EQ(probe["modbus_tcp"]["outcome"], "timed out");
  EXPECT_EQ(Finder.Queries.back().Window_Ms, 200);

  // --range and --rate reach discover, --jobs reaches probe.
  r = Cli({"discover", "--range=10.80.0.0/30", "--rate", "50"});
  EXPECT_EQ(r.Status, kCli_Failed) << r.Err;
  EXPECT_FALSE(Finder.Queries.back().Broadcast);
  EXPECT_EQ(Finder.Queries.back().Unicast, (std::vector<uint32_t>{0x0A500001, 0x0A500002}));
  EXPECT_EQ(Finder.Queries.back().Rate, 50);
  r = Cli({"probe", "--jobs", "2", "no-such-folder-a", "no-such-folder-b"});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_TRUE(Contains(r.Err, "no-such-folder-b: Error! Not a configuration folder\n")) << r.Err;

  // Usage errors: each option belongs to its commands only; counts and values are checked.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", "--timeout", "5", "x.bin"}, {"probe"}, {"discover", "--timeout", "0"},
        {"discover", "--timeout"}, {"probe", "--range", "10.0.0.0/24", "a"}, {"probe", "--rate", "5", "a"},
        {"discover", "--jobs", "5"}, {"check", "--jobs", "5", "a"}, {"discover", "--range", "10.0.0.0/8"},
        {"probe", "--jobs", "100000", "a"}}) {
    r = Cli(args);
    EXPECT_EQ(r.Status, kCli_Usage) << args[0] << " " << args[1] << ": " << r.Err;
  }
  const std::string help = Cli({"--help"}).Out;
  EXPECT_TRUE(Contains(help, "tessora-cli discover [--timeout MS] [--range CIDR [--rate N]] [ADDRESS] [--json]"));
  EXPECT_TRUE(Contains(help, "tessora-cli probe [--timeout MS] [--jobs N] FOLDER... | ADDRESS PORT [--json]"));
}

// --json prints its document also when the command fails: discover without
// a usable interface, probe per folder with each folder's own status.
TEST_F(Cli_Net, JsonAlsoOnFailure) {
  Finder.No_Interface = true;
  Cli_Result r = Cli({"discover", "--json"});
  EXPECT_EQ(r.Status, kCli_File);
  EXPECT_EQ(r.Err, "");
  const auto discover = nlohmann::json::parse(r.Out);
  EXPECT_EQ(discover["devices"], nlohmann::json::array());
  EXPECT_TRUE(Contains(discover["error"].get<std::string>(), "no network interface")) << r.Out;
  EXPECT_EQ(discover["exit_status"], kCli_File);

  r = Cli({"probe", "--json", "--timeout", "50", "no-such-folder", "10.77.0.2", "502"});
  ASSERT_EQ(r.Status, kCli_File) << r.All();
  const auto probe = nlohmann::json::parse(r.Out);
  ASSERT_EQ(probe.size(), 3u);
  EXPECT_EQ(probe[0]["status"], kCli_File);
  EXPECT_EQ(probe[0]["exit_status"], kCli_File);
  EXPECT_EQ(probe[0]["folder"], "no-such-folder");
}

TEST_F(Cli_Net, NoNetworkServiceIsAFailureNotACrash) {
  Set_Cli_Network(nullptr, nullptr);
  EXPECT_EQ(Cli({"discover"}).Status, kCli_File);
  EXPECT_EQ(Cli({"probe", "10.0.0.1", "502"}).Status, kCli_File);
}

}  // namespace
}  // namespace tessora::test
