#pragma once
#include <optional>

#include "base/Device_Finder.h"

namespace tessora {

// Device_Finder over one UDP socket (IPv4): the request goes to the broadcast
// address of every interface that is up and running, can broadcast and is not
// the loopback, and to each unicast address, paced at the query's rate; every
// datagram that reaches the socket until the window after the last request
// has passed is kept. The socket lives for one exchange.
class Udp_Device_Finder final : public Device_Finder {
 public:
  std::vector<Udp_Answer> Exchange(const Udp_Query& query, const std::function<void()>& idle,
                                   const std::function<bool(const Udp_Answer&)>& enough) override;
};

// Where a broadcast on an interface goes (addresses first number highest):
// its broadcast address, or, when it has none (an address added by hand
// without one, reported as 0 or as the address itself), the subnet's,
// computed from address and mask. Nullopt for a /31 or /32 without a
// broadcast address: such a subnet has none.
std::optional<uint32_t> Interface_Broadcast(uint32_t address, uint32_t netmask, uint32_t broadcast);

// The broadcast addresses of the interfaces that are up and running, can
// broadcast and are not the loopback, each once.
std::vector<uint32_t> Broadcast_Addresses();

}  // namespace tessora
