#pragma once
#include "base/Device_Finder.h"

namespace tessora {

// Device_Finder over one UDP socket (IPv4): the request goes to the directed
// broadcast address of every interface that is up, can broadcast and is not
// the loopback, and to each unicast address; every datagram that reaches
// the socket within the window is kept. The socket lives for one exchange.
class Udp_Device_Finder final : public Device_Finder {
 public:
  std::vector<Udp_Answer> Exchange(const Udp_Query& query, const std::function<void()>& idle,
                                   const std::function<bool(const Udp_Answer&)>& enough) override;
};

// Directed broadcast addresses (first number highest) of the interfaces that
// are up, can broadcast and are not the loopback.
std::vector<uint32_t> Broadcast_Addresses();

}  // namespace tessora
