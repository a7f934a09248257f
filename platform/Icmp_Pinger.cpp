#include "platform/Icmp_Pinger.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tessora {

namespace {

constexpr size_t kIcmp_Header_Size = 8;
constexpr size_t kReceive_Buffer_Size = 65536 + 64;

std::string Error_Text(int error) { return std::system_category().message(error); }

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

bool Is_Host_Name(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !Is_Digit(c) && c != '-') return false;
    if (++label > 63) return false;
  }
  return true;  // a single trailing dot (fully qualified name) is allowed
}

// Internet checksum (RFC 1071) over bytes in network order.
uint16_t Checksum(const unsigned char* bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += (uint32_t(bytes[i]) << 8) | bytes[i + 1];
  if (length % 2) sum += uint32_t(bytes[length - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

uint16_t Read_16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

uint16_t Next_Identifier() {
  static std::atomic<uint16_t> counter{0};
  return uint16_t(uint16_t(getpid()) ^ uint16_t(counter.fetch_add(1) * 0x9E37u));
}

}  // namespace

uint32_t Resolve_IPv4_Host(const std::string& host) {
  const bool numeric = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
  if (numeric) {
    // Dotted decimal only: no short forms ("127.1") and no octal ("010").
    uint32_t address = 0;
    int parts = 0;
    size_t i = 0;
    for (;;) {
      uint32_t value = 0;
      size_t digits = 0;
      while (i < host.size() && Is_Digit(host[i])) {
        value = value * 10 + uint32_t(host[i] - '0');
        if (value > 255) throw Ping_Error("\"" + host + "\" is not an IPv4 address: a number is above 255");
        ++i;
        ++digits;
      }
      if (digits == 0) throw Ping_Error("\"" + host + "\" is not an IPv4 address: a number is missing");
      address = (address << 8) | value;
      ++parts;
      if (i == host.size() || parts == 4) break;
      ++i;  // the dot
    }
    if (parts != 4 || i != host.size())
      throw Ping_Error("\"" + host + "\" is not an IPv4 address: it needs four numbers");
    return address;
  }
  if (!Is_Host_Name(host)) throw Ping_Error("\"" + host + "\" is neither an IPv4 address nor a host name");

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    std::string reason = rc == EAI_SYSTEM ? Error_Text(errno) : gai_strerror(rc);
    if (found) freeaddrinfo(found);
    throw Ping_Error("Cannot resolve host \"" + host + "\": " + reason);
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const uint32_t address = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

Icmp_Pinger::Icmp_Pinger(Icmp_Socket_Kind kind) : wanted_(kind), identifier_(Next_Identifier()) {}

Icmp_Pinger::~Icmp_Pinger() {
  if (fd_ >= 0) close(fd_);
}

void Icmp_Pinger::Open_Socket() {
  int dgram_error = 0;
  if (wanted_ != Icmp_Socket_Kind::Raw) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
      opened_ = Icmp_Socket_Kind::Datagram;
      return;
    }
    dgram_error = errno;
  }
  int raw_error = 0;
  if (wanted_ != Icmp_Socket_Kind::Datagram) {
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
      opened_ = Icmp_Socket_Kind::Raw;
      return;
    }
    raw_error = errno;
  }
  const auto refused = [](int e) { return e == 0 || e == EACCES || e == EPERM; };
  if (refused(dgram_error) && refused(raw_error))
    throw Ping_Error(
        "The system does not allow sending ICMP: no permission to send ICMP (ping_group_range / CAP_NET_RAW)");
  throw Ping_Error("Cannot open an ICMP socket: " + Error_Text(raw_error != 0 ? raw_error : dgram_error));
}

void Icmp_Pinger::Send_Echo(const std::string& host, const std::string& data) {
  // From here on a reply to an earlier request does not count any more.
  waiting_ = false;
  reply_.reset();

  const uint32_t target = Resolve_IPv4_Host(host);
  if (fd_ < 0) Open_Socket();

  ++sequence_;
  std::vector<unsigned char> packet(kIcmp_Header_Size + data.size());
  packet[0] = ICMP_ECHO;
  packet[1] = 0;
  packet[4] = uint8_t(identifier_ >> 8);  // a datagram socket puts its own
  packet[5] = uint8_t(identifier_);
  packet[6] = uint8_t(sequence_ >> 8);
  packet[7] = uint8_t(sequence_);
  std::memcpy(packet.data() + kIcmp_Header_Size, data.data(), data.size());
  const uint16_t sum = Checksum(packet.data(), packet.size());
  packet[2] = uint8_t(sum >> 8);
  packet[3] = uint8_t(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(target);
  ssize_t sent;
  do {
    sent = sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) throw Ping_Error("Cannot send an ICMP echo request to " + host + ": " + Error_Text(errno));
  if (size_t(sent) != packet.size()) throw Ping_Error("Cannot send an ICMP echo request to " + host + ": cut short");

  target_ = target;
  waiting_ = true;
}

std::optional<int> Icmp_Pinger::Match_Reply(const unsigned char* packet, size_t length, uint32_t source) const {
  if (source != target_) return std::nullopt;
  if (opened_ == Icmp_Socket_Kind::Raw) {
    // A raw socket hands over the IP header and every ICMP packet that
    // arrives (our own requests on loopback too).
    if (length < 20 || (packet[0] >> 4) != 4) return std::nullopt;
    const size_t ip_header = size_t(packet[0] & 0x0F) * 4;
    if (ip_header < 20 || length < ip_header + kIcmp_Header_Size) return std::nullopt;
    packet += ip_header;
    length -= ip_header;
    if (Read_16(packet + 4) != identifier_) return std::nullopt;
  } else if (length < kIcmp_Header_Size) {
    return std::nullopt;  // the kernel delivers only replies with this socket's identifier
  }
  if (packet[0] != ICMP_ECHOREPLY || packet[1] != 0) return std::nullopt;
  if (Read_16(packet + 6) != sequence_) return std::nullopt;
  if (Checksum(packet, length) != 0) return std::nullopt;
  return int(length - kIcmp_Header_Size);
}

std::optional<int> Icmp_Pinger::Poll_Reply() {
  if (reply_ || !waiting_ || fd_ < 0) return reply_;
  if (buffer_.empty()) buffer_.resize(kReceive_Buffer_Size);
  // Bounded, so that a flood of other ICMP traffic cannot hold the caller.
  for (int packets = 0; packets < 256; ++packets) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &from_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      throw Ping_Error("Cannot receive ICMP: " + Error_Text(errno));
    }
    if (from.sin_family != AF_INET) continue;
    reply_ = Match_Reply(buffer_.data(), size_t(n), ntohl(from.sin_addr.s_addr));
    if (reply_) return reply_;
  }
  return std::nullopt;
}

}  // namespace tessora
