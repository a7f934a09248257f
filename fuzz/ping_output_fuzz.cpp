// Where no ICMP socket is allowed, the pinger reads the output of the system's
// ping program, which echoes what the network sent. Input: four bytes of the
// pinged address (first number first), then the program's output. A reply
// counts only from a line "<n> bytes from <the pinged address>:" with n of at
// most six digits, at least the 8-byte ICMP header; its data size is n - 8.
// The same output never counts for another address unless it names that one
// too, and the pinger's own address reader gives back what it was given.
#include <string>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "platform/Icmp_Pinger.h"

namespace tessora {

int Fuzz_Ping_Output(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t address = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
  const std::string output(fuzz::As_Text(data + 4, size - 4));
  const std::string dotted = IPv4_Text(address);
  fuzz::Check(Resolve_IPv4_Host(dotted) == address, "the address " + dotted + " does not read back");

  const std::optional<int> reply = Ping_Program_Reply(output, address);
  if (!reply) return 0;
  fuzz::Check(*reply >= 0 && *reply <= 999999 - 8, "data size " + std::to_string(*reply));
  const std::string line = std::to_string(*reply + 8) + " bytes from " + dotted + ":";
  fuzz::Check(output.find(line) != std::string::npos,
              "reply of " + std::to_string(*reply) + " bytes without the line " + fuzz::Quoted(line));
  const uint32_t other = address ^ 1u;
  if (output.find(" bytes from " + IPv4_Text(other) + ":") == std::string::npos)
    fuzz::Check(!Ping_Program_Reply(output, other), "a reply counted for " + IPv4_Text(other));
  return 0;
}

}  // namespace tessora
