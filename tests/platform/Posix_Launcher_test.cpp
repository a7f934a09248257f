/*
 * Runs small shell scripts through Posix_Launcher and checks what the caller sees: the outcome of
 * the start, one report of the end, the effect of Stop, and what the child inherits. The fixture
 * gives each test a temporary folder, where scripts are written and where they leave their pids
 * and output for the test to read. Files are also the signal between both sides: a finished pid
 * file says a script is up, and the file "release" lets a waiting one end. Pids read this way are
 * kept, so that TearDown can kill what a failed assertion left running.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Posix_Launcher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A file that cannot be opened gives an empty string, which Process_State takes as "process gone"
// and Wait_For_Pid as "not written yet".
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
  // The program name before the state stands in parentheses and may itself hold blanks and ')', so
  // the last ')' counts: in "42 (a) b) S 1" the state is the S two places after it.
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return 0;
  return stat[paren + 2];
}

class Posix_Launcher_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessora-launch-XXXXXX").string();
    // mkdtemp writes the real name over the X's, so it needs a writable string, and dir_ can be
    // set only after it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Never leave a test program behind.
    std::ofstream(dir_ / "release").put('\n');
    // This reaches single processes, not their groups, so a test whose script starts a helper must
    // add the helper's pid to started_ as well.
    for (pid_t pid : started_) kill(pid, SIGKILL);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Script(const std::string& name, const std::string& body, fs::perms mode = fs::perms::owner_all) {
    const fs::path file = dir_ / name;
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing (ETXTBSY), so it must not live on until the start.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, mode);
    return file;
  }

  // Waits up to five seconds for the pid file a test program writes first.
  pid_t Wait_For_Pid(const fs::path& file) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      const std::string text = Read_File(file);
      // The shell creates the file before echo fills it, so a poll can find it empty. The newline
      // proves the number is complete.
      if (!text.empty() && text.back() == '\n') {
        const pid_t pid = std::atoi(text.c_str());
        started_.push_back(pid);
        return pid;
      }
    }
    // The -1 is not put into started_: kill with -1 would signal every process the user may reach.
    return -1;
  }

  // Starts and waits up to 20 s for the end; nullopt when it did not end in
  // that time. `thread` gets the id of the thread the end was reported on.
  std::optional<tessora::Launch_End> Run(const tessora::Launch_Request& request, tessora::Launch_Outcome& outcome,
                                         std::thread::id* thread = nullptr) {
    // The callback shares ownership of the promise and the counter, because Run may give up after
    // 20 s while the program goes on; a late report then still finds both alive.
    auto ended = std::make_shared<std::promise<std::pair<tessora::Launch_End, std::thread::id>>>();
    auto future = ended->get_future();
    auto calls = std::make_shared<std::atomic<int>>(0);
    running_ = launcher_.Start_Program(
        request,
        [ended, calls](const tessora::Launch_End& end) {
          // Setting a promise twice throws, so only the first report sets it; further ones are
          // just counted and fail the check below.
          if (calls->fetch_add(1) == 0) ended->set_value({end, std::this_thread::get_id()});
        },
        outcome);
    // No end is returned here either; callers tell a failed start from a timeout by
    // outcome.Started.
    if (!outcome.Started) return std::nullopt;
    if (future.wait_for(20s) != std::future_status::ready) return std::nullopt;
    // Leaves a wrong second report time to arrive before the count is read.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls->load(), 1) << "the end was reported more than once";
    auto [end, id] = future.get();
    if (thread) *thread = id;
    return end;
  }
  tessora::Launch_Request Request(const fs::path& program, std::vector<std::string> args = {}) {
    tessora::Launch_Request r;
    r.NomeSW = program.string();
    r.Parameter = std::move(args);
    return r;
  }

  fs::path dir_;
  std::vector<pid_t> started_;
  tessora::Posix_Launcher launcher_;
  // Members are destroyed in reverse order, so this handle is let go before launcher_.
  std::shared_ptr<tessora::Running_Program> running_;
};

}  // namespace

TEST_F(Posix_Launcher_Test, EndIsReportedWithStatusOrSignalOnAnotherThread) {
  struct Case {
    const char* body;
    tessora::Launch_End::Kind how;
    int status;
  };
  const Case cases[] = {
      {"exit 0\n", tessora::Launch_End::Kind::Exited, 0},
      {"exit 3\n", tessora::Launch_End::Kind::Exited, 3},
      {"kill -USR1 $$\nsleep 5\n", tessora::Launch_End::Kind::Signalled, SIGUSR1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    tessora::Launch_Outcome outcome;
    std::thread::id thread;
    // Each case overwrites the same script, which works because Run has waited for the previous
    // program to end.
    const auto end = Run(Request(Script("end.sh", c.body)), outcome, &thread);
    ASSERT_TRUE(outcome.Started) << outcome.Error;
    ASSERT_TRUE(end) << "no end reported";
    EXPECT_EQ(end->How, c.how);
    EXPECT_EQ(end->Status, c.status);
    // Whoever passes a callback must therefore expect it to run beside the calling thread.
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST_F(Posix_Launcher_Test, StartReturnsAtOnceAndTheProgramIsReapedWhenItEnds) {
  // The script writes its pid, then lives until "release" exists. TearDown creates the same file,
  // so the script also ends when an assertion fails early.
  const auto program = Script("slow.sh", "echo $$ > \"$1\"\n"
                                         "while [ ! -e \"$2\" ]; do sleep 0.02; done\n");
  std::promise<tessora::Launch_End> ended;
  auto future = ended.get_future();
  tessora::Launch_Outcome outcome;
  const auto begin = Clock::now();
  running_ = launcher_.Start_Program(Request(program, {(dir_ / "pid").string(), (dir_ / "release").string()}),
                                     [&ended](const tessora::Launch_End& e) { ended.set_value(e); }, outcome);
  ASSERT_TRUE(outcome.Started);
  EXPECT_LT(Clock::now() - begin, 2s) << "the start waited for the program";
  const pid_t pid = Wait_For_Pid(dir_ / "pid");
  ASSERT_GT(pid, 0) << "the program never wrote its pid";
  EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout) << "an end was reported while it runs";
  EXPECT_EQ(getpgid(pid), pid) << "the program does not lead a process group of its own";

  // The handle may go: the end is still collected, no zombie stays.
  running_.reset();
  std::ofstream(dir_ / "release").put('\n');
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  // Any value but 0 gets the loop going. A zombie keeps its /proc entry with state Z, so 0 is
  // reached only once the program is reaped, which may come slightly after the report.
  char state = 'R';
  for (auto until = Clock::now() + 10s; Clock::now() < until && state != 0; std::this_thread::sleep_for(20ms))
    state = Process_State(pid);
  EXPECT_EQ(state, 0) << "the ended program is still there in state " << state;
}

// Stop reaches the whole process group (a helper the program started, as
// Wine's processes are) and kills what ignores SIGTERM after the grace time.
TEST_F(Posix_Launcher_Test, StopEndsTheWholeGroupAndKillsAfterTheGraceTime) {
  struct Case {
    const char* trap;
    int signal;
  };
  // An ignored signal stays ignored in the programs a shell starts, so in the second case the
  // sleeping helper outlives SIGTERM too and only SIGKILL ends both.
  for (const Case& c : {Case{"", SIGTERM}, Case{"trap '' TERM\n", SIGKILL}}) {
    SCOPED_TRACE(c.signal);
    std::error_code ignored;
    // Without this the second case would read the first one's pid at once and check a process that
    // has ended.
    fs::remove(dir_ / "pid", ignored);
    fs::remove(dir_ / "child", ignored);
    // The helper's pid is written before the script's own, so once Wait_For_Pid returns, the file
    // "child" is complete and can be read without waiting.
    const auto program = Script("group.sh", std::string(c.trap) +
                                                "sleep 100 &\n"
                                                "echo $! > \"$2\"\n"
                                                "echo $$ > \"$1\"\n"
                                                "while :; do sleep 0.05; done\n");
    std::promise<tessora::Launch_End> ended;
    auto future = ended.get_future();
    tessora::Launch_Outcome outcome;
    running_ = launcher_.Start_Program(Request(program, {(dir_ / "pid").string(), (dir_ / "child").string()}),
                                       [&ended](const tessora::Launch_End& e) { ended.set_value(e); }, outcome);
    ASSERT_TRUE(outcome.Started);
    const pid_t pid = Wait_For_Pid(dir_ / "pid");
    const pid_t child = std::atoi(Read_File(dir_ / "child").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_GT(child, 0);
    started_.push_back(child);
    const auto begin = Clock::now();
    running_->Stop(300);
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    const tessora::Launch_End end = future.get();
    EXPECT_EQ(end.How, tessora::Launch_End::Kind::Signalled);
    EXPECT_EQ(end.Status, c.signal);
    if (c.signal == SIGKILL) {
      // The clock was read before Stop, so a kill after the full grace time cannot measure less
      // than 300 ms.
      EXPECT_GE(Clock::now() - begin, 300ms);
    }
    char state = 'R';
    // The helper is not the test's child, so when it is reaped depends on the system; a zombie
    // counts as ended.
    for (auto until = Clock::now() + 5s; Clock::now() < until && state != 0 && state != 'Z';
         std::this_thread::sleep_for(20ms))
      state = Process_State(child);
    EXPECT_TRUE(state == 0 || state == 'Z') << "the program's helper survived the stop";
    running_->Stop(300);  // after the end: nothing happens
  }
}

TEST_F(Posix_Launcher_Test, ProgramsThatCannotStart) {
  Script("plain.txt", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  {
    // The block closes the stream before the start; a file still open for writing would be refused
    // for that and not for its content.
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
    bool called = false;
    tessora::Launch_Outcome outcome;
    const auto run = launcher_.Start_Program(Request(file, {"x"}), [&called](const tessora::Launch_End&) { called = true; },
                                             outcome);
    EXPECT_FALSE(outcome.Started);
    EXPECT_EQ(run, nullptr);
    // Searching backwards from position 0 can match only there, so this tests that the message
    // begins with the text.
    EXPECT_EQ(outcome.Error.rfind("Cannot start \"" + file + "\": ", 0), 0u) << outcome.Error;
    EXPECT_NE(outcome.Error.find(c.reason), std::string::npos) << outcome.Error;
    // Gives a wrongly sent report time to arrive from another thread.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(called);
  }
}

TEST_F(Posix_Launcher_Test, ArgumentsEnvironmentAndOutputArriveUnchanged) {
  // The first argument names the output file and is shifted away, so $# counts only the tested
  // ones. The brackets make an empty argument visible as [], and ${...-unset} prints "unset" only
  // for a variable that does not exist, not for an empty one.
  const auto program = Script("args.sh", "out=\"$1\"; shift\n"
                                         "printf '%s\\n' \"$#\" > \"$out\"\n"
                                         "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                                         "echo \"env=$TESSORA_TRY_VAR ${TESSORA_GONE_VAR-unset}\"\n"
                                         "echo to-stderr >&2\n"
                                         "read line && echo \"read: $line\"\n"
                                         "exit 0\n");
  // Most of these would change if a shell parsed them again: $HOME and * would expand, the
  // semicolon would split the command, the empty one would vanish.
  const std::vector<std::string> args = {"192.168.2.205", "2007", "with blank", "\"quoted\"", "it's", "",
                                         "$HOME", "*", "a\\b", "semi;colon", "/my dir/sim40125.sim"};
  tessora::Launch_Request request = Request(program, {(dir_ / "out").string()});
  request.Parameter.insert(request.Parameter.end(), args.begin(), args.end());
  // The first value holds a blank and an equals sign, so only the first = of the entry may
  // separate name and value.
  request.Environment = {{"TESSORA_TRY_VAR", "a b=c"}, {"HOME", "/nowhere"}};
  request.Unset_Environment = {"TESSORA_GONE_VAR"};
  ::setenv("TESSORA_GONE_VAR", "here", 1);
  request.Output_File = (dir_ / "log").string();
  // Existing content tells appending from truncating.
  std::ofstream(dir_ / "log") << "earlier run\n";

  tessora::Launch_Outcome outcome;
  const auto end = Run(request, outcome);
  ::unsetenv("TESSORA_GONE_VAR");
  ASSERT_TRUE(end) << outcome.Error;
  std::vector<std::string> expected = {std::to_string(args.size())};
  for (const auto& a : args) expected.push_back("[" + a + "]");
  EXPECT_EQ(Read_Lines(dir_ / "out"), expected);
  // Appended; standard input reads nothing.
  EXPECT_EQ(Read_Lines(dir_ / "log"), (std::vector<std::string>{"earlier run", "env=a b=c unset", "to-stderr"}));
}

TEST_F(Posix_Launcher_Test, ChildGetsCurrentFolderAndNoOpenDescriptors) {
  const int fd = open((dir_ / "held").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  // The held file is looked for among all of the child's descriptors by what
  // they name, not at its number: the shell may open its script or its own
  // files under any number, the one the test holds included.
  const auto program = Script("where.sh", "pwd > \"$1\"\n"
                                          "if ls -l /proc/$$/fd/ | grep -q '/held$'; then echo open; else echo closed; fi "
                                          ">> \"$1\"\n");
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back right after Run, before an
  // assertion can leave the test.
  fs::current_path(dir_);
  tessora::Launch_Outcome outcome;
  auto request = Request(program, {(dir_ / "out").string(), std::to_string(fd)});
  request.tipo = 1;
  const auto end = Run(request, outcome);
  fs::current_path(before);
  // Closed only after the child has ended; earlier, "closed" would prove nothing about the
  // launcher.
  close(fd);

  ASSERT_TRUE(end) << outcome.Error;
  const auto lines = Read_Lines(dir_ / "out");
  ASSERT_EQ(lines.size(), 2u);
  // Both sides are resolved because the temporary folder may be reached through a symbolic link.
  EXPECT_EQ(fs::canonical(lines[0]), fs::canonical(dir_));
  EXPECT_EQ(lines[1], "closed");
}
