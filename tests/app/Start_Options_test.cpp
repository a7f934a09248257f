// The window program's command line: its two options, the toolkit's, and the rest refused.
#include <gtest/gtest.h>

#include <sstream>

#include "app/Start_Options.h"

using namespace tessora;

namespace {

using Action = Start_Options::Action;

struct Line_Case {
  std::vector<std::string> Args;
  Action What;
  std::string Refused;
};

}  // namespace

TEST(Start_Options, ReadsItsOwnAndTheToolkitsOptionsAndRefusesTheRest) {
  const Line_Case cases[] = {
      {{}, Action::Run, ""},
      {{"--version"}, Action::Version, ""},
      {{"--help"}, Action::Help, ""},
      {{"-h"}, Action::Help, ""},
      // A session manager restarts the program with -session; users pass -style or -platform.
      {{"-session", "1234abc"}, Action::Run, ""},
      {{"-platform", "offscreen", "-reverse"}, Action::Run, ""},
      {{"--style=fusion", "--version"}, Action::Version, ""},
      {{"-style", "fusion", "--help"}, Action::Help, ""},
      // The value of a toolkit option is never read as an option.
      {{"-qwindowtitle", "--help"}, Action::Run, ""},
      {{"-platform"}, Action::Refuse, "-platform"},
      {{"-reverse=1"}, Action::Refuse, "-reverse=1"},
      {{"--verbose", "--version"}, Action::Refuse, "--verbose"},
      {{"-"}, Action::Refuse, "-"},
      {{"--"}, Action::Refuse, "--"},
      {{"Plant"}, Action::Refuse, "Plant"},
      {{"-version"}, Action::Refuse, "-version"},
  };
  for (const Line_Case& c : cases) {
    std::string line;
    for (const std::string& a : c.Args) line += a + " ";
    const Start_Options o = Parse_Start_Options(c.Args);
    EXPECT_EQ(o.What, c.What) << line;
    EXPECT_EQ(o.Refused, c.Refused) << line;
  }
}

TEST(Start_Options, AnswersAndItsStatuses) {
  std::ostringstream out, err;
  EXPECT_EQ(Answer_Start_Options(Parse_Start_Options({}), out, err), -1);
  EXPECT_EQ(out.str() + err.str(), "");
  EXPECT_EQ(Answer_Start_Options(Parse_Start_Options({"--bogus"}), out, err), kStart_Usage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "tessora: unknown option \"--bogus\"\nUsage: tessora [--help | --version]\n");
  // Standard output that cannot be written is not a success.
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_NE(Answer_Start_Options(Parse_Start_Options({"--version"}), broken, err), kStart_Ok);
}
