#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace tessora {

// A ping that cannot be done: the host text names no IPv4 host, or the system
// gives no socket for ICMP or refuses to send. The message says why.
class Ping_Error : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// The system allows this program no ping at all: it gives no ICMP socket and
// its ping program could not send either (or there is none). The message says
// why; the window tells the user how to allow ping.
class Ping_Not_Permitted : public Ping_Error {
 public:
  explicit Ping_Not_Permitted(const std::string& why, bool no_ping_program = false)
      : Ping_Error(why), No_Ping_Program(no_ping_program) {}
  bool No_Ping_Program;  // the system's ping program is not installed
};

// ICMP echo, one request at a time, made for a caller that sends one request
// per attempt and then polls for the reply in short slices while it keeps its
// windows alive. Tests replace it with a fake.
class Pinger {
 public:
  virtual ~Pinger() = default;

  // Sends one ICMP echo request to host (an IPv4 address text, or a host name
  // that resolves to one) carrying data. A reply to an earlier request no
  // longer counts. Throws Ping_Error when the host cannot be resolved or the
  // socket cannot be opened or used, Ping_Not_Permitted when the system
  // allows no ping; the message says why.
  virtual void Send_Echo(const std::string& host, const std::string& data) = 0;

  // Never blocks: the byte count of the reply's data once the echo reply to
  // the last request has arrived (and from then on until the next
  // Send_Echo), else nullopt; nullopt before the first request. Throws
  // Ping_Error when the socket fails (Ping_Not_Permitted as for Send_Echo).
  virtual std::optional<int> Poll_Reply() = 0;
};

}  // namespace tessora
