#pragma once
// Runs a piece of a test inside a network namespace of its own, so that
// broadcasts and probes can never leave the machine: a child process takes a
// fresh namespace ("finder" side, by default address 10.77.0.1/24 with its
// broadcast address on veth v0) and a grandchild another one ("device" side,
// veth v1 with the given addresses); both die with the test. Needs root and
// the ip tool; without them the test is skipped with the reason.
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tessora::test {

struct Namespace_Result {
  int Code = 0;         // 0 passed, 1 failed, 2 not possible here (skip)
  std::string Message;  // what failed, or why it could not run
};

namespace detail {

inline bool Write_All(int fd, const std::string& text) {
  return text.empty() || ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

inline std::string Read_All(int fd) {
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  return out;
}

inline bool Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Waits up to 5 s until the interface carries traffic (IFF_RUNNING): a veth
// pair's carrier comes up a moment after both ends are up.
inline bool Wait_Running(const char* name) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool running = false;
  for (int i = 0; i < 500 && !running; ++i) {
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    running = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_RUNNING);
    if (!running) ::usleep(10000);
  }
  if (s >= 0) ::close(s);
  return running;
}

}  // namespace detail

// How the finder side's v0 is set up: the arguments of `ip addr add ... dev
// v0` (without "brd +" the address has no broadcast address, as one added by
// hand), then commands run once v0 is up (routes, for instance).
struct Finder_Side {
  std::string Address = "10.77.0.1/24 brd +";
  std::vector<std::string> Commands;
};

// `device` runs in the device namespace once v1 is up with `device_addresses`
// (e.g. "10.77.0.2/24"); it starts servers on threads and returns "" when they
// run (else the reason). `finder` then runs in the finder namespace and
// returns what went wrong, "" when all went right.
inline Namespace_Result Run_In_Private_Network(const std::vector<std::string>& device_addresses,
                                               const std::function<std::string()>& device,
                                               const std::function<std::string()>& finder,
                                               const Finder_Side& finder_side = {}) {
  if (::geteuid() != 0) return {2, "a network namespace of its own needs root"};
  if (!detail::Sh("ip -V")) return {2, "the ip tool (iproute2) is missing"};
  int report[2];
  if (::pipe(report) != 0) return {1, "no pipe"};
  const pid_t child = ::fork();
  if (child < 0) return {1, "no fork"};
  if (child == 0) {
    ::close(report[0]);
    auto finish = [&](int code, const std::string& message) {
      detail::Write_All(report[1], message);
      ::_exit(code);
    };
    if (::unshare(CLONE_NEWNET) != 0) finish(2, std::string("no network namespace: ") + std::strerror(errno));
    int go[2], ready[2];
    if (::pipe(go) != 0 || ::pipe(ready) != 0) finish(1, "no pipe");
    const pid_t device_pid = ::fork();
    if (device_pid < 0) finish(1, "no fork");
    if (device_pid == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      auto answer = [&](const std::string& message) {
        detail::Write_All(ready[1], message.empty() ? "ok" : message);
        ::close(ready[1]);
      };
      if (::unshare(CLONE_NEWNET) != 0) {
        answer(std::string("no second namespace: ") + std::strerror(errno));
        ::_exit(0);
      }
      char c;
      detail::Write_All(ready[1], "u");  // in its own namespace now
      if (::read(go[0], &c, 1) != 1) ::_exit(0);  // the finder side moves v1 here, then says go
      bool up = detail::Sh("ip link set lo up");
      for (const auto& a : device_addresses) up = up && detail::Sh("ip addr add " + a + " brd + dev v1");
      up = up && detail::Sh("ip link set v1 up");
      answer(up ? device() : "skip: the device side of the veth pair cannot be configured");
      for (;;) ::pause();  // servers run on their threads until the finder side ends this process
    }
    ::close(go[0]);
    ::close(ready[1]);
    auto end_device = [&] {
      ::kill(device_pid, SIGKILL);
      ::waitpid(device_pid, nullptr, 0);
    };
    // The device process must have its namespace before v1 moves to it.
    char first = 0;
    if (::read(ready[0], &first, 1) != 1 || first != 'u') {
      const std::string why = std::string(1, first) + detail::Read_All(ready[0]);
      end_device();
      finish(2, why);
    }
    bool finder_up = detail::Sh("ip link add v0 type veth peer name v1 netns " + std::to_string(device_pid)) &&
                     detail::Sh("ip link set lo up") && detail::Sh("ip addr add " + finder_side.Address + " dev v0") &&
                     detail::Sh("ip link set v0 up");
    if (!finder_up) {
      end_device();
      finish(2, "no veth pair in a private namespace (ip link add ... type veth)");
    }
    for (const auto& command : finder_side.Commands) {
      if (!detail::Sh(command)) {
        end_device();
        finish(1, "finder side: " + command + " failed");
      }
    }
    if (::write(go[1], "g", 1) != 1) finish(1, "device side gone");
    const std::string started = detail::Read_All(ready[0]);
    if (started != "ok") {
      end_device();
      // A system that gives no veth pair is no fault of the code under test.
      if (started.rfind("skip: ", 0) == 0) finish(2, started.substr(6));
      finish(1, "device side: " + started);
    }
    if (!detail::Wait_Running("v0")) {
      end_device();
      finish(1, "v0 does not come up");
    }
    std::string failures;
    try {
      failures = finder();
    } catch (const std::exception& e) {
      failures = std::string("exception: ") + e.what();
    }
    end_device();
    finish(failures.empty() ? 0 : 1, failures);
  }
  ::close(report[1]);
  Namespace_Result result;
  result.Message = detail::Read_All(report[0]);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (!WIFEXITED(status)) result.Message += " (the namespace process died)";
  return result;
}

}  // namespace tessora::test
