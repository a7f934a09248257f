#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Posix_Launcher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string Read_File(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Read_Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// State letter of a process from /proc/<pid>/stat, or 0 when it is gone.
char Process_State(pid_t pid) {
  const std::string stat = Read_File("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return 0;
  return stat[paren + 2];
}

class Posix_Launcher_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessora-launch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Never leave a test program behind.
    std::ofstream(dir_ / "release").put('\n');
    for (pid_t pid : started_) kill(pid, SIGKILL);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Script(const std::string& name, const std::string& body, fs::perms mode = fs::perms::owner_all) {
    const fs::path file = dir_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, mode);
    return file;
  }

  // Waits up to five seconds for the pid file a test program writes first.
  pid_t Wait_For_Pid(const fs::path& file) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      const std::string text = Read_File(file);
      if (!text.empty() && text.back() == '\n') {
        const pid_t pid = std::atoi(text.c_str());
        started_.push_back(pid);
        return pid;
      }
    }
    return -1;
  }

  fs::path dir_;
  std::vector<pid_t> started_;
  tessora::Posix_Launcher launcher_;
};

}  // namespace

TEST_F(Posix_Launcher_Test, ProgramThatEndsAtOnce) {
  // Its exit code does not matter: a failing program has ended as well.
  const auto program = Script("quick.sh", "exit 3\n");
  const auto begin = Clock::now();
  const auto outcome = launcher_.Start_Program(program, {}, 0, 60000);
  EXPECT_TRUE(outcome.Started);
  EXPECT_TRUE(outcome.Ended);
  EXPECT_TRUE(outcome.Error.empty());
  EXPECT_LT(Clock::now() - begin, 10s) << "the launcher waited although the program had ended";
}

TEST_F(Posix_Launcher_Test, ProgramPastTheLimitKeepsRunningAndIsReapedWhenItEnds) {
  const auto program = Script("slow.sh", "echo $$ > \"$1\"\n"
                                         "while [ ! -e \"$2\" ]; do sleep 0.02; done\n");
  const auto begin = Clock::now();
  const auto outcome =
      launcher_.Start_Program(program, {(dir_ / "pid").string(), (dir_ / "release").string()}, 0, 300);
  const auto waited = Clock::now() - begin;
  EXPECT_TRUE(outcome.Started);
  EXPECT_FALSE(outcome.Ended);
  EXPECT_GE(waited, 300ms);

  const pid_t pid = Wait_For_Pid(dir_ / "pid");
  ASSERT_GT(pid, 0) << "the program never wrote its pid";
  EXPECT_EQ(kill(pid, 0), 0) << "the program was stopped at the limit";
  const char running = Process_State(pid);
  EXPECT_NE(running, 0);
  EXPECT_NE(running, 'Z');

  // Let it end: it must be collected, not left as a zombie.
  std::ofstream(dir_ / "release").put('\n');
  char state = running;
  for (auto until = Clock::now() + 10s; Clock::now() < until && state != 0; std::this_thread::sleep_for(20ms))
    state = Process_State(pid);
  EXPECT_EQ(state, 0) << "the ended program is still there in state " << state;
}

TEST_F(Posix_Launcher_Test, ProgramsThatCannotStart) {
  Script("plain.txt", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  {
    std::ofstream garbage(dir_ / "garbage.bin", std::ios::binary);
    garbage << "\x01\x02\x03\x04 not a program";  // neither a script nor a binary
  }
  fs::permissions(dir_ / "garbage.bin", fs::perms::owner_all);
  fs::create_directory(dir_ / "a folder");

  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"missing program", "No such file"},
      {"plain.txt", "Permission denied"},  // no execute bit: refused also for root
      {"a folder", "Permission denied"},
      {"garbage.bin", "Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = (dir_ / c.file).string();
    const auto begin = Clock::now();
    const auto outcome = launcher_.Start_Program(file, {"x"}, 0, 60000);
    EXPECT_FALSE(outcome.Started);
    EXPECT_FALSE(outcome.Ended);
    EXPECT_EQ(outcome.Error.rfind("Cannot start \"" + file + "\": ", 0), 0u) << outcome.Error;
    EXPECT_NE(outcome.Error.find(c.reason), std::string::npos) << outcome.Error;
    EXPECT_LT(Clock::now() - begin, 5s);
  }
}

TEST_F(Posix_Launcher_Test, ArgumentsArriveUnchanged) {
  const auto program = Script("args.sh", "out=\"$1\"; shift\n"
                                         "printf '%s\\n' \"$#\" > \"$out\"\n"
                                         "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n");
  const std::vector<std::string> args = {"192.168.2.205", "2007", "with blank", "\"quoted\"", "it's", "",
                                         "$HOME", "*", "a\\b", "semi;colon", "/my dir/sim40125.sim"};
  std::vector<std::string> parameter = {(dir_ / "out").string()};
  parameter.insert(parameter.end(), args.begin(), args.end());

  const auto outcome = launcher_.Start_Program(program, parameter, 0, 60000);
  ASSERT_TRUE(outcome.Ended) << outcome.Error;
  std::vector<std::string> expected = {std::to_string(args.size())};
  for (const auto& a : args) expected.push_back("[" + a + "]");
  EXPECT_EQ(Read_Lines(dir_ / "out"), expected);
}

TEST_F(Posix_Launcher_Test, ChildGetsCurrentFolderAndNoOpenDescriptors) {
  const int fd = open((dir_ / "held").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  const auto program = Script("where.sh", "pwd > \"$1\"\n"
                                          "if [ -e /proc/$$/fd/$2 ]; then echo open; else echo closed; fi >> \"$1\"\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const auto outcome = launcher_.Start_Program(program, {(dir_ / "out").string(), std::to_string(fd)}, 1, 60000);
  fs::current_path(before);
  close(fd);

  ASSERT_TRUE(outcome.Ended) << outcome.Error;
  const auto lines = Read_Lines(dir_ / "out");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(fs::canonical(lines[0]), fs::canonical(dir_));
  EXPECT_EQ(lines[1], "closed");
}
