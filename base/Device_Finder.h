#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessora {

// The network cannot be used: no socket, or the system refuses to send. The
// message says why.
class Network_Error : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// A broadcast was asked for, but no interface can send one (none is up and
// running with an IPv4 address that has a broadcast) and nothing else could
// be sent either: a computer without a network, not a network without devices.
class No_Interface_Error : public Network_Error {
 public:
  using Network_Error::Network_Error;
};

// One datagram that came back, with where it came from.
struct Udp_Answer {
  uint32_t Source_Address = 0;  // first number in the highest byte
  uint16_t Source_Port = 0;
  std::vector<uint8_t> Bytes;
};

// What to send and how long to listen.
struct Udp_Query {
  std::vector<uint8_t> Request;
  uint16_t Port = 0;
  // Send to the broadcast address of every IPv4 interface that is up and can broadcast.
  bool Broadcast = false;
  // Send also to each of these addresses (first number highest).
  std::vector<uint32_t> Unicast;
  // Listen this long after the last request; never longer.
  int Window_Ms = 1000;
  // Requests per second; 0: as fast as the system takes them. Answers are
  // collected while the requests go out.
  int Rate = 0;
};

// One UDP question to many devices: sends a request and collects the
// datagrams that come back within a bounded window. The real one is
// tessora::Udp_Device_Finder (platform/); tests put a fake in its place.
class Device_Finder {
 public:
  virtual ~Device_Finder() = default;

  // Every datagram received from the first request until the window after
  // the last one has passed, in arrival order (answers are not interpreted
  // here). `idle` runs about every 10 ms while sending and listening, so a
  // window can repaint; when `enough` returns true for an answer, the
  // exchange ends early. Throws Network_Error when no socket can be opened or
  // no request could be sent at all (No_Interface_Error when a broadcast had
  // no interface to go out on). Several exchanges may run at once on
  // different threads.
  virtual std::vector<Udp_Answer> Exchange(const Udp_Query& query, const std::function<void()>& idle,
                                           const std::function<bool(const Udp_Answer&)>& enough) = 0;
};

}  // namespace tessora
