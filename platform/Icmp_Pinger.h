#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Pinger.h"

namespace tessora {

enum class Icmp_Socket_Kind {
  Automatic,  // an unprivileged ICMP datagram socket, else a raw socket
  Datagram,   // only socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)
  Raw,        // only socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)
};

// Resolves an IPv4 host text to its address, first number in the highest
// byte. A text of digits and dots must be four decimal numbers from 0 to 255
// ("010" is ten, never octal) and is never looked up; any other text must be
// a well-formed host name and is resolved with getaddrinfo (AF_INET).
// Throws Ping_Error saying why a text is refused.
uint32_t Resolve_IPv4_Host(const std::string& host);

// Pinger over ICMP for IPv4. Like iputils' ping it takes an unprivileged ICMP
// datagram socket where the system allows one (net.ipv4.ping_group_range)
// and falls back to a raw socket (CAP_NET_RAW). The socket is opened at the
// first Send_Echo and kept until destruction; it never blocks.
//
// Each request carries an identifier of this object and a sequence number
// that grows by one per request, and exactly the given data. A reply counts
// when it is an echo reply from the target address with the identifier and
// the sequence number of the last request and a correct checksum.
class Icmp_Pinger final : public Pinger {
 public:
  explicit Icmp_Pinger(Icmp_Socket_Kind kind = Icmp_Socket_Kind::Automatic);
  ~Icmp_Pinger() override;
  Icmp_Pinger(const Icmp_Pinger&) = delete;
  Icmp_Pinger& operator=(const Icmp_Pinger&) = delete;

  void Send_Echo(const std::string& host, const std::string& data) override;
  std::optional<int> Poll_Reply() override;

  // Datagram or Raw once a socket is open; Automatic before.
  Icmp_Socket_Kind Socket_Kind() const { return opened_; }

 private:
  void Open_Socket();
  std::optional<int> Match_Reply(const unsigned char* packet, size_t length, uint32_t source) const;

  Icmp_Socket_Kind wanted_;
  Icmp_Socket_Kind opened_ = Icmp_Socket_Kind::Automatic;
  int fd_ = -1;
  uint16_t identifier_;
  uint16_t sequence_ = 0;
  bool waiting_ = false;  // a request was sent
  uint32_t target_ = 0;   // address of the last request, host order
  std::optional<int> reply_;
  std::vector<unsigned char> buffer_;
};

}  // namespace tessora
