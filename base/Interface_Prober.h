#pragma once
#include <cstdint>
#include <string>

namespace tessora {

// How a Modbus TCP slave took one read of a holding register.
enum class Modbus_Outcome {
  Data,       // a well-formed reply with the register's value
  Exception,  // a well-formed Modbus exception reply: the slave answers too
  Refused,    // the connection was refused
  Timed_Out,  // no connection in time
  No_Reply,   // connected, but no reply in time
  Failed,     // anything else: a malformed reply, a closed connection, no socket
};

struct Modbus_Probe {
  Modbus_Outcome Outcome = Modbus_Outcome::Failed;
  int Exception_Code = 0;  // for Exception
  std::string Detail;      // the system's or the library's words, for a person
  int System_Error = 0;    // the system's error number (errno) of a failure, 0 for none
};

// Asks a Modbus TCP slave whether it answers. The real one is
// tessora::Libmodbus_Prober (platform/); tests put a fake in its place.
class Interface_Prober {
 public:
  virtual ~Interface_Prober() = default;
  // Reads holding register 0 of the slave at `address` (an IPv4 address,
  // first number highest) and `port`; connecting and the reply each wait at
  // most timeout_ms. Never throws. Several reads may run at once on
  // different threads.
  virtual Modbus_Probe Read_Holding_Register(uint32_t address, uint16_t port, int timeout_ms) = 0;
};

inline bool Answers(Modbus_Outcome outcome) {
  return outcome == Modbus_Outcome::Data || outcome == Modbus_Outcome::Exception;
}

}  // namespace tessora
