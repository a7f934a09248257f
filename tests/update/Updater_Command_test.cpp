#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/Updater_Command.h"

using tessora::Build_Updater_Command;
using tessora::Updater_Choices;

namespace {

struct Command_Case {
  const char* name;
  Updater_Choices choices;
  const char* master;
  const char* project;
  std::vector<std::string> arguments;
};

}  // namespace

TEST(Updater_Command, Pieces) {
  const Command_Case cases[] = {
      {"all checked",
       {true, true, true, true},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "FW", "FR", "PW", "PR", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"all unchecked",
       {false, false, false, false},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "NO", "NO", "NO", "NO", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"read-backs without writes",
       {false, true, false, true},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "NO", "FR", "NO", "PR", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"writes without read-backs",
       {true, false, true, false},
       "/opt/Tessora/MASTER",
       "/opt/Tessora/PROJECTS/Plant1",
       {"192.168.2.205", "2007", "FW", "NO", "PW", "NO", "/opt/Tessora/MASTER/sim40125.sim",
        "/opt/Tessora/PROJECTS/Plant1/bin/bank.bin"}},
      {"folders with blanks",
       {true, true, true, true},
       "/home/ann/My Tools/Tessora 1/MASTER",
       "/home/ann/My Tools/Tessora 1/PROJECTS/Line 2 east",
       {"192.168.2.205", "2007", "FW", "FR", "PW", "PR", "/home/ann/My Tools/Tessora 1/MASTER/sim40125.sim",
        "/home/ann/My Tools/Tessora 1/PROJECTS/Line 2 east/bin/bank.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto command = Build_Updater_Command({"192", "168", "2", "205"}, c.choices, c.master, c.project);
    EXPECT_EQ(command.Arguments, c.arguments);
  }
}

TEST(Updater_Command, AddressStaysOneArgumentAsTyped) {
  // The boxes accept any text; whatever is typed is the first argument, whole.
  const auto command = Build_Updater_Command({" 10", "0 1", "\"x\"", "'7"}, {}, "/m", "/p");
  ASSERT_EQ(command.Arguments.size(), 8u);
  EXPECT_EQ(command.Arguments[0], " 10.0 1.\"x\".'7");
  EXPECT_EQ(command.Arguments[1], "2007");

  EXPECT_EQ(Build_Updater_Command({"", "", "", ""}, {}, "/m", "/p").Arguments[0], "...");
}

TEST(Updater_Command, UpdaterFileBesideTheProgram) {
  EXPECT_EQ(tessora::Updater_File("/opt/Tessora"), "/opt/Tessora/TCP_40125_Update.exe");
  EXPECT_EQ(tessora::Updater_File("/home/ann/My Tools"), "/home/ann/My Tools/TCP_40125_Update.exe");
}
