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

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::string System_Error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::vector<uint32_t> Broadcast_Addresses() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_broadaddr) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const uint32_t b = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
    if (b != 0 && std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  ::freeifaddrs(list);
  return out;
}

std::vector<Udp_Answer> Udp_Device_Finder::Exchange(const Udp_Query& query, const std::function<void()>& idle,
                                                    const std::function<bool(const Udp_Answer&)>& enough) {
  using Clock = std::chrono::steady_clock;
  Socket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd < 0) throw Network_Error(System_Error("no UDP socket"));
  const int on = 1;
  if (query.Broadcast && ::setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    throw Network_Error(System_Error("broadcast not allowed"));

  std::vector<uint32_t> targets;
  if (query.Broadcast) targets = Broadcast_Addresses();
  targets.insert(targets.end(), query.Unicast.begin(), query.Unicast.end());

  int sent = 0;
  std::string last_error;
  for (uint32_t address : targets) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(query.Port);
    to.sin_addr.s_addr = htonl(address);
    if (::sendto(s.fd, query.Request.data(), query.Request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(query.Request.size()))
      ++sent;
    else
      last_error = System_Error("cannot send");
  }
  std::vector<Udp_Answer> answers;
  if (sent == 0) {
    // Nowhere to send is no failure: there is simply nobody to answer.
    if (!last_error.empty()) throw Network_Error(last_error);
    return answers;
  }

  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(query.Window_Ms, 0));
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 10)));
    if (ready < 0 && errno != EINTR) throw Network_Error(System_Error("cannot receive"));
    for (;;) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t n =
          ::recvfrom(s.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
      // An ICMP error (port unreachable after a unicast) shows up here as an error: not an answer.
      if (n < 0) break;
      Udp_Answer a;
      a.Source_Address = ntohl(from.sin_addr.s_addr);
      a.Source_Port = ntohs(from.sin_port);
      a.Bytes.assign(buffer.begin(), buffer.begin() + n);
      answers.push_back(std::move(a));
      if (enough && enough(answers.back())) return answers;
    }
    if (idle) idle();
  }
  return answers;
}

}  // namespace tessora
