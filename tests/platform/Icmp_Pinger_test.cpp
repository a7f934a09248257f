#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Icmp_Pinger.h"

// Every echo here goes to the loopback range (127.0.0.0/8) and nowhere else.

using tessora::Icmp_Pinger;
using tessora::Icmp_Socket_Kind;
using tessora::Ping_Error;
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

// The datagram socket is what ordinary users get, but root's systems often
// keep it closed (ping_group_range "1 0"). Where the test runs as root, a
// child process opens it in a network namespace of its own, with only a
// loopback interface, and runs the same exchanges there.
TEST(Icmp_Pinger, DatagramSocketInOwnNetworkNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fd[0]);
    auto finish = [&](int code, const std::string& message) {
      if (!message.empty() && write(pipe_fd[1], message.data(), message.size()) < 0) code = 1;
      _exit(code);
    };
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
  }
  close(pipe_fd[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fd[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(n));
  close(pipe_fd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << message;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(message, "");
}
