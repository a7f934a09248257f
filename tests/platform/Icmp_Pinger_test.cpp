#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Icmp_Pinger.h"

// Every echo here goes to the loopback range (127.0.0.0/8) and nowhere else.

using tessora::Icmp_Pinger;
using tessora::Icmp_Socket_Kind;
using tessora::Ping_Error;
using tessora::Ping_Not_Permitted;
using namespace std::chrono_literals;

TEST(Resolve_IPv4_Host, DottedDecimalOnly) {
  struct Case {
    const char* text;
    uint32_t address;
  };
  const Case good[] = {
      {"127.0.0.1", 0x7F000001u},
      {"192.168.2.205", 0xC0A802CDu},
      {"010.000.002.205", 0x0A0002CDu},  // leading zeros are decimal, as the user means them
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
  };
  for (const auto& c : good) EXPECT_EQ(tessora::Resolve_IPv4_Host(c.text), c.address) << c.text;

  // Refused before any lookup: none of these may reach a name server.
  const char* bad[] = {"999.1.1.1", "256.0.0.1", "1.2.3",   "127.1",     "1.2.3.4.", ".1.2.3",   "1..2.3",
                       "1.2.3.4.5", "",          "abc def", " 1.2.3.4", "1.2.3.4 ", "1.2.3.x y", "a_b.c",
                       "\"1.2.3.4\"", "...",     "1.2.3.4\n"};
  for (const char* text : bad) EXPECT_THROW(tessora::Resolve_IPv4_Host(text), Ping_Error) << '"' << text << '"';
}

TEST(Icmp_Pinger, UnresolvableHostThrowsBeforeSending) {
  Icmp_Pinger pinger;
  EXPECT_FALSE(pinger.Poll_Reply().has_value());  // nothing sent yet
  for (const char* host : {"999.1.1.1", "abc def", ""}) {
    try {
      pinger.Send_Echo(host, host);
      ADD_FAILURE() << "no error for \"" << host << '"';
    } catch (const Ping_Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + host + "\""), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(pinger.Poll_Reply().has_value());
}

namespace {

// Polls in 10 ms slices for up to two seconds.
std::optional<int> Wait_For_Reply(Icmp_Pinger& pinger) {
  for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(10ms)) {
    if (auto reply = pinger.Poll_Reply()) return reply;
  }
  return std::nullopt;
}

std::string Text(std::optional<int> reply) { return reply ? std::to_string(*reply) : "no reply"; }

// Echo exchanges with the loopback range after a first request has been sent
// and answered; returns what went wrong, empty when all went right.
std::string Check_Round_Trips(Icmp_Pinger& pinger) {
  std::ostringstream failures;
  auto expect = [&](const char* what, std::optional<int> got, int want) {
    if (got != want) failures << what << ": expected " << want << ", got " << Text(got) << "\n";
  };
  expect("first echo", Wait_For_Reply(pinger), 9);
  expect("polled again", pinger.Poll_Reply(), 9);  // the reply stays until the next request

  // Two requests without polling in between: only the reply to the second
  // counts, although the first one's reply arrives before it.
  pinger.Send_Echo("127.0.0.1", std::string(40, 'a'));
  std::this_thread::sleep_for(50ms);
  pinger.Send_Echo("127.0.0.1", std::string(300, 'b'));
  expect("second of two requests", Wait_For_Reply(pinger), 300);

  // An empty echo is answered with no data: a reply of 0 bytes, not none.
  pinger.Send_Echo("127.0.0.1", "");
  expect("empty echo", Wait_For_Reply(pinger), 0);

  // Another loopback address answers from itself.
  pinger.Send_Echo("127.0.0.2", "127.0.0.2");
  expect("127.0.0.2", Wait_For_Reply(pinger), 9);
  return failures.str();
}

class Icmp_Round_Trip : public ::testing::TestWithParam<Icmp_Socket_Kind> {};

}  // namespace

TEST_P(Icmp_Round_Trip, LoopbackEchoes) {
  Icmp_Pinger pinger(GetParam());
  try {
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
  } catch (const Ping_Error& e) {
    const std::string what = e.what();
    if (what.find("does not allow") == std::string::npos) throw;
    GTEST_SKIP() << what;
  }
  if (GetParam() != Icmp_Socket_Kind::Automatic) {
    EXPECT_EQ(pinger.Socket_Kind(), GetParam());
  }
  EXPECT_EQ(Check_Round_Trips(pinger), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Icmp_Round_Trip,
                         ::testing::Values(Icmp_Socket_Kind::Automatic, Icmp_Socket_Kind::Datagram,
                                           Icmp_Socket_Kind::Raw),
                         [](const auto& info) {
                           switch (info.param) {
                             case Icmp_Socket_Kind::Datagram: return std::string("Datagram");
                             case Icmp_Socket_Kind::Raw: return std::string("Raw");
                             default: return std::string("Automatic");
                           }
                         });

// Runs `body` in a child process (for what must not touch the test process:
// another network namespace, another user). The body ends the child through
// finish(code, message): 0 passes, 2 skips with the message, anything else
// fails with it.
namespace {

using Finish = std::function<void(int, const std::string&)>;
struct Child_Outcome {
  int Code = 1;
  std::string Message;
};
Child_Outcome Run_In_Child(const std::function<void(const Finish&)>& body) {
  Child_Outcome outcome;
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {1, std::string("no pipe: ") + std::strerror(errno)};
  const pid_t child = fork();
  if (child < 0) return {1, std::string("no child process: ") + std::strerror(errno)};
  if (child == 0) {
    close(pipe_fd[0]);
    const Finish finish = [&](int code, const std::string& message) {
      if (!message.empty() && write(pipe_fd[1], message.data(), message.size()) < 0) code = 1;
      _exit(code);
    };
    body(finish);
    finish(1, "the child ended without a result");
  }
  close(pipe_fd[1]);
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fd[0], buffer, sizeof buffer)) > 0;) outcome.Message.append(buffer, size_t(n));
  close(pipe_fd[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return {1, outcome.Message + " (the child did not end normally)"};
  outcome.Code = WEXITSTATUS(status);
  return outcome;
}

}  // namespace

// The datagram socket is what ordinary users get, but root's systems often
// keep it closed (ping_group_range "1 0"). Where the test runs as root, a
// child process opens it in a network namespace of its own, with only a
// loopback interface, and runs the same exchanges there.
TEST(Icmp_Pinger, DatagramSocketInOwnNetworkNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
  const Child_Outcome outcome = Run_In_Child([](const Finish& finish) {
    if (unshare(CLONE_NEWNET) != 0) finish(2, std::string("no network namespace: ") + std::strerror(errno));
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &lo) != 0) finish(2, "no loopback interface");
    lo.ifr_flags |= IFF_UP;
    if (ioctl(s, SIOCSIFFLAGS, &lo) != 0) finish(2, std::string("loopback stays down: ") + std::strerror(errno));
    close(s);
    const int range = open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
    if (range < 0 || write(range, "0 0\n", 4) != 4) finish(2, "ping_group_range cannot be set");
    close(range);
    try {
      Icmp_Pinger pinger(Icmp_Socket_Kind::Datagram);
      pinger.Send_Echo("127.0.0.1", "127.0.0.1");
      finish(0, Check_Round_Trips(pinger));
    } catch (const std::exception& e) {
      finish(1, e.what());
    }
  });
  if (outcome.Code == 2) GTEST_SKIP() << outcome.Message;
  EXPECT_EQ(outcome.Code, 0);
  EXPECT_EQ(outcome.Message, "");
}

// ---- The system's ping program, where the system allows no ICMP socket ----

TEST(Ping_Program, ArgumentsCarryTheCheckedAddressAndTheData) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(tessora::Ping_Program_Arguments(0x7F000001u, "127.0.0.1", 400),
            (Args{"-n", "-c", "1", "-W", "0.400", "-s", "9", "-p", "3132372e302e302e31", "127.0.0.1"}));
  // Leading zeros typed in the boxes never reach the program: the address is canonical.
  EXPECT_EQ(tessora::Ping_Program_Arguments(tessora::Resolve_IPv4_Host("010.000.002.205"), "", 1500),
            (Args{"-n", "-c", "1", "-W", "1.500", "-s", "0", "10.0.2.205"}));
  // The pattern holds at most 16 bytes; the program repeats it over the data size.
  const Args long_data = tessora::Ping_Program_Arguments(0xC0A802CDu, "0192.0168.0002.0205", 400);
  EXPECT_EQ(long_data[6], "19");
  EXPECT_EQ(long_data[8], "303139322e303136382e303030322e30");
  EXPECT_EQ(long_data.back(), "192.168.2.205");
}

TEST(Ping_Program, ReplyIsTheLineFromTheTarget) {
  struct Case {
    const char* output;
    std::optional<int> data_bytes;
  };
  const Case cases[] = {
      {"PATTERN: 0x31\nPING 127.0.0.1 (127.0.0.1) 9(37) bytes of data.\n"
       "17 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.051 ms\n\n--- 127.0.0.1 ping statistics ---\n",
       9},
      {"8 bytes from 127.0.0.1: icmp_seq=1 ttl=64\n", 0},  // a reply without data
      {"17 bytes from 127.0.0.2: icmp_seq=1 ttl=64\n", std::nullopt},
      {"17 bytes from 127.0.0.10: icmp_seq=1 ttl=64\n", std::nullopt},
      {"From 127.0.0.1 icmp_seq=1 Destination Host Unreachable\n", std::nullopt},
      {"x17 bytes from 127.0.0.1: icmp_seq=1\n", std::nullopt},
      {"5 bytes from 127.0.0.1: icmp_seq=1\n", std::nullopt},  // shorter than an ICMP header
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tessora::Ping_Program_Reply(c.output, 0x7F000001u), c.data_bytes) << c.output;
}

namespace {

// A stand-in for the system's ping program in a folder of its own: it
// records its arguments, its LC_ALL and its process id, then acts as the file
// "mode" beside it says.
class Fake_Ping_Program {
 public:
  Fake_Ping_Program() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessora-ping-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    dir_ = pattern;
    std::ofstream(dir_ / "ping") << R"sh(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/pid"
: > "$dir/args"
for a in "$@"; do printf '%s\n' "$a" >> "$dir/args"; done
printf 'LC_ALL=%s\n' "$LC_ALL" >> "$dir/args"
case "$(cat "$dir/mode")" in
  reply) echo "PING 127.0.0.1 (127.0.0.1) 9(37) bytes of data."
         echo "17 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.05 ms"; exit 0;;
  other) echo "17 bytes from 127.0.0.2: icmp_seq=1 ttl=64 time=0.05 ms"; exit 0;;
  silent) echo "1 packets transmitted, 0 received, 100% packet loss"; exit 1;;
  refused) echo "ping: socket: Operation not permitted" >&2; exit 2;;
  unreachable) echo "ping: connect: Network is unreachable" >&2; exit 2;;
  killed) kill -9 $$;;
  slow) exec sleep 30;;
esac
exit 3
)sh";
    std::filesystem::permissions(dir_ / "ping", std::filesystem::perms::owner_all);
  }
  ~Fake_Ping_Program() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Program() const { return (dir_ / "ping").string(); }
  std::string Folder() const { return dir_.string(); }
  void Mode(const char* mode) const { std::ofstream(dir_ / "mode") << mode << "\n"; }
  std::string Args() const {
    std::ifstream in(dir_ / "args");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  pid_t Pid() const {
    pid_t pid = -1;
    std::ifstream(dir_ / "pid") >> pid;
    return pid;
  }

 private:
  std::filesystem::path dir_;
};

// Polls until a reply comes or the program's run has ended (at most 5 s).
std::optional<int> Wait_For_Program(Icmp_Pinger& pinger) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(5ms)) {
    if (auto reply = pinger.Poll_Reply()) return reply;
    if (!pinger.Program_Running()) return std::nullopt;
  }
  return std::nullopt;
}

bool Process_Gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

TEST(Ping_Program, OutcomesOfTheProgram) {
  Fake_Ping_Program fake;
  Icmp_Pinger pinger(Icmp_Socket_Kind::Program, fake.Program());
  EXPECT_EQ(pinger.Socket_Kind(), Icmp_Socket_Kind::Automatic);

  fake.Mode("reply");
  pinger.Send_Echo("127.000.000.001", "127.0.0.1");
  EXPECT_EQ(pinger.Socket_Kind(), Icmp_Socket_Kind::Program);
  EXPECT_EQ(Wait_For_Program(pinger), 9);
  EXPECT_EQ(pinger.Poll_Reply(), 9) << "the reply stays until the next request";
  EXPECT_EQ(fake.Args(), "-n\n-c\n1\n-W\n0.400\n-s\n9\n-p\n3132372e302e302e31\n127.0.0.1\nLC_ALL=C\n");

  struct Case {
    const char* mode;
    enum { Reply_None, Not_Permitted, Other_Error } outcome;
  };
  const Case cases[] = {
      {"other", Case::Reply_None},       // a reply from another address does not count
      {"silent", Case::Reply_None},      // no reply in time
      {"refused", Case::Not_Permitted},  // the program lacks the permission too
      {"unreachable", Case::Other_Error},
      {"killed", Case::Other_Error},
  };
  for (const auto& c : cases) {
    fake.Mode(c.mode);
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
    try {
      EXPECT_EQ(Wait_For_Program(pinger), std::nullopt) << c.mode;
      EXPECT_EQ(c.outcome, Case::Reply_None) << c.mode << ": no error";
    } catch (const Ping_Not_Permitted& e) {
      EXPECT_EQ(c.outcome, Case::Not_Permitted) << c.mode << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("Operation not permitted"), std::string::npos) << e.what();
      EXPECT_FALSE(e.No_Ping_Program);
    } catch (const Ping_Error& e) {
      EXPECT_EQ(c.outcome, Case::Other_Error) << c.mode << ": " << e.what();
    }
    EXPECT_FALSE(pinger.Program_Running()) << c.mode;
  }
}

TEST(Ping_Program, MissingProgramIsNotPermittedWithoutThrowingElsewhere) {
  Icmp_Pinger pinger(Icmp_Socket_Kind::Program, "/nonexistent/tessora/ping");
  try {
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
    FAIL() << "no error";
  } catch (const Ping_Not_Permitted& e) {
    EXPECT_TRUE(e.No_Ping_Program);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/tessora/ping"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(pinger.Poll_Reply().has_value());
  // An address is checked before anything is started.
  EXPECT_THROW(pinger.Send_Echo("127.0.0.1; reboot", "x"), Ping_Error);
}

TEST(Ping_Program, FoundOnPath) {
  Fake_Ping_Program fake;
  fake.Mode("reply");
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", (fake.Folder() + ":" + saved).c_str(), 1);
  std::optional<int> reply;
  {
    Icmp_Pinger pinger(Icmp_Socket_Kind::Program);
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
    reply = Wait_For_Program(pinger);
  }
  if (old) setenv("PATH", saved.c_str(), 1);
  else unsetenv("PATH");
  EXPECT_EQ(reply, 9);
  EXPECT_NE(fake.Args().find("127.0.0.1\n"), std::string::npos);
}

TEST(Ping_Program, RunStillGoingIsEndedByTheNextRequestAndByTheEnd) {
  Fake_Ping_Program fake;
  fake.Mode("slow");
  pid_t first = -1;
  {
    Icmp_Pinger pinger(Icmp_Socket_Kind::Program, fake.Program());
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
    for (int i = 0; i < 500 && fake.Pid() <= 0; ++i) std::this_thread::sleep_for(10ms);
    first = fake.Pid();
    ASSERT_GT(first, 0);
    EXPECT_FALSE(pinger.Poll_Reply().has_value());
    EXPECT_TRUE(pinger.Program_Running());

    std::remove((fake.Folder() + "/pid").c_str());
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
    EXPECT_TRUE(Process_Gone(first)) << "the earlier run was ended and collected";
    for (int i = 0; i < 500 && fake.Pid() <= 0; ++i) std::this_thread::sleep_for(10ms);
    first = fake.Pid();
    ASSERT_GT(first, 0);
  }
  EXPECT_TRUE(Process_Gone(first)) << "the pinger's end ends its run";
}

// The real program, to the loopback address only.
TEST(Ping_Program, SystemPingAnswersLoopback) {
  Icmp_Pinger pinger(Icmp_Socket_Kind::Program);
  try {
    pinger.Send_Echo("127.0.0.1", "127.0.0.1");
    const std::optional<int> reply = Wait_For_Program(pinger);
    if (!reply) GTEST_SKIP() << "the system's ping program gets no reply from 127.0.0.1 here";
    EXPECT_EQ(reply, 9);
    pinger.Send_Echo("127.0.0.1", "0127.0000.0000.0001");
    EXPECT_EQ(Wait_For_Program(pinger), 19);
  } catch (const Ping_Not_Permitted& e) {
    GTEST_SKIP() << e.what();
  }
}

// An ordinary user on a system that allows neither ICMP socket: the pinger
// falls back to the system's ping program by itself. Run as the user nobody
// in a child process, where the test runs as root.
TEST(Ping_Program, AutomaticFallsBackWhereNoSocketIsAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const Child_Outcome outcome = Run_In_Child([](const Finish& finish) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) finish(2, "cannot become nobody");
    try {
      Icmp_Pinger pinger;
      pinger.Send_Echo("127.0.0.1", "127.0.0.1");
      if (pinger.Socket_Kind() != Icmp_Socket_Kind::Program) finish(2, "this system gives nobody an ICMP socket");
      const std::optional<int> reply = Wait_For_Program(pinger);
      if (!reply) finish(2, "the system's ping program gets no reply here");
      finish(*reply == 9 ? 0 : 1, *reply == 9 ? "" : "reply of " + std::to_string(*reply) + " bytes");
    } catch (const Ping_Not_Permitted& e) {
      finish(2, e.what());
    } catch (const std::exception& e) {
      finish(1, e.what());
    }
  });
  if (outcome.Code == 2) GTEST_SKIP() << outcome.Message;
  EXPECT_EQ(outcome.Code, 0);
  EXPECT_EQ(outcome.Message, "");
}
