#include "platform/Udp_Device_Finder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tessora {

namespace {

using Clock = std::chrono::steady_clock;

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::string System_Error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

uint32_t Host_Order(const sockaddr* a) { return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr); }

// A sweep of many addresses gets answers faster than a default receive
// buffer holds them while the requests still go out.
constexpr int kSweep_Receive_Buffer = 4 << 20;
constexpr size_t kSweep_Targets = 64;
// A full send buffer (EAGAIN, ENOBUFS) is waited out, 2 ms at a time, at
// most this often in one exchange: a queue that never drains costs half a
// second, not half a second per address.
constexpr int kSend_Retries = 250;

// Whether a datagram to `address` leaves through an interface that carries
// traffic. The kernel keeps the routes of an interface whose cable is out and
// takes a datagram for them without complaint, but it reaches nobody. The
// interface is told by the source address the kernel picks for the route.
// True when that cannot be told: sending then has its say.
bool Goes_Out_Running(uint32_t address, uint16_t port) {
  Socket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s.fd < 0) return true;
  const int on = 1;
  ::setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  sockaddr_in from{};
  socklen_t size = sizeof from;
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&from), &size) != 0)
    return true;
  const uint32_t source = ntohl(from.sin_addr.s_addr);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return true;
  bool running = false, stopped = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || Host_Order(i->ifa_addr) != source) continue;
    ((i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING) ? running : stopped) = true;
  }
  ::freeifaddrs(list);
  return running || !stopped;
}

}  // namespace

std::optional<uint32_t> Interface_Broadcast(uint32_t address, uint32_t netmask, uint32_t broadcast) {
  // Without a broadcast address the C library reports the interface's own
  // address in its place (or none at all).
  if (broadcast != 0 && broadcast != address) return broadcast;
  // A /31 (two hosts, point to point) and a /32 have no broadcast address.
  if ((netmask & 0xFFFFFFFEu) == 0xFFFFFFFEu) return std::nullopt;
  return address | ~netmask;
}

std::vector<uint32_t> Broadcast_Addresses() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    const unsigned flags = i->ifa_flags;
    // A cable that is out (not running) carries nothing; a point-to-point
    // link keeps its peer where others keep their broadcast address.
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK) ||
        (flags & IFF_POINTOPOINT))
      continue;
    const uint32_t given =
        i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET ? Host_Order(i->ifa_broadaddr) : 0;
    const auto b = Interface_Broadcast(Host_Order(i->ifa_addr), Host_Order(i->ifa_netmask), given);
    if (b && std::find(out.begin(), out.end(), *b) == out.end()) out.push_back(*b);
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<Udp_Answer> Udp_Device_Finder::Exchange(const Udp_Query& query, const std::function<void()>& idle,
                                                    const std::function<bool(const Udp_Answer&)>& enough) {
  Socket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd < 0) throw Network_Error(System_Error("no UDP socket"));
  const int on = 1;
  if (query.Broadcast && ::setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    throw Network_Error(System_Error("broadcast not allowed"));

  std::vector<uint32_t> targets;
  if (query.Broadcast) targets = Broadcast_Addresses();
  const bool no_interface = query.Broadcast && targets.empty();
  const char* no_interface_text = "no network interface is up and running with an IPv4 address to broadcast on";
  // With no interface to broadcast on, the addresses asked directly must be
  // reachable through one that carries traffic, or nothing can be sent at all.
  if (no_interface && !query.Unicast.empty() &&
      std::none_of(query.Unicast.begin(), query.Unicast.end(),
                   [&](uint32_t address) { return Goes_Out_Running(address, query.Port); }))
    throw No_Interface_Error(no_interface_text);
  targets.insert(targets.end(), query.Unicast.begin(), query.Unicast.end());
  if (targets.empty()) {
    if (no_interface) throw No_Interface_Error(no_interface_text);
    return {};
  }
  if (targets.size() > kSweep_Targets)
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &kSweep_Receive_Buffer, sizeof kSweep_Receive_Buffer);

  std::vector<Udp_Answer> answers;
  std::vector<uint8_t> buffer(65536);
  bool done = false;  // `enough` said so
  // Takes every datagram waiting on the socket.
  auto drain = [&] {
    while (!done) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n =
          ::recvfrom(s.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) break;
      Udp_Answer a;
      a.Source_Address = ntohl(from.sin_addr.s_addr);
      a.Source_Port = ntohs(from.sin_port);
      a.Bytes.assign(buffer.begin(), buffer.begin() + n);
      answers.push_back(std::move(a));
      if (enough && enough(answers.back())) done = true;
    }
  };
  // Receives until `until` (or `enough`); `idle` runs about every 10 ms.
  auto receive_until = [&](Clock::time_point until) {
    for (;;) {
      drain();
      if (done) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      pollfd p{s.fd, POLLIN, 0};
      const int wait = static_cast<int>(idle ? std::min<long long>(left, 10) : left);
      if (::poll(&p, 1, wait) < 0 && errno != EINTR) throw Network_Error(System_Error("cannot receive"));
      if (idle) idle();
    }
  };

  const Clock::time_point start = Clock::now();
  Clock::time_point last_idle = start;
  int sent = 0;
  int retries = kSend_Retries;
  std::string last_error;
  for (size_t i = 0; i < targets.size() && !done; ++i) {
    if (query.Rate > 0 && i > 0) {
      receive_until(start + std::chrono::microseconds(static_cast<long long>(i) * 1000000 / query.Rate));
      if (done) break;
    } else if (idle && Clock::now() - last_idle >= std::chrono::milliseconds(10)) {
      drain();
      idle();
      last_idle = Clock::now();
    } else if (i % 32 == 31) {
      drain();
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(query.Port);
    to.sin_addr.s_addr = htonl(targets[i]);
    for (;;) {
      if (::sendto(s.fd, query.Request.data(), query.Request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) == static_cast<ssize_t>(query.Request.size())) {
        ++sent;
        break;
      }
      const int error = errno;
      if (error == EINTR) continue;
      if ((error == EAGAIN || error == ENOBUFS) && retries-- > 0) {
        receive_until(Clock::now() + std::chrono::milliseconds(2));
        if (done) break;
        continue;
      }
      errno = error;
      last_error = System_Error("cannot send");
      break;
    }
  }
  if (done) return answers;
  if (sent == 0) {
    if (no_interface) throw No_Interface_Error(std::string(no_interface_text) + "; " + last_error);
    throw Network_Error(last_error);
  }
  receive_until(Clock::now() + std::chrono::milliseconds(std::max(query.Window_Ms, 0)));
  return answers;
}

}  // namespace tessora
