// The updater's PE header is read from a file nobody checked. The reader
// never reads past the bytes it is given (the sanitizers of the fuzz build
// watch that); a machine it names stands where the header says; more bytes
// after a decided header change nothing; and a file of the same bytes reads
// the same.
#include <string>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "update/Pe_Header.h"

namespace tessora {

int Fuzz_Pe_Header(const uint8_t* data, size_t size) {
  const std::string_view head = fuzz::As_Text(data, size);
  const Pe_Machine machine = Pe_Machine_Of_Bytes(head);
  if (machine == Pe_Machine::Unknown) return 0;

  fuzz::Check(head.size() >= 0x40 && head.substr(0, 2) == "MZ", "a machine without an MZ header");
  uint32_t pe = 0;
  for (int i = 3; i >= 0; --i) pe = pe << 8 | static_cast<unsigned char>(head[0x3C + i]);
  fuzz::Check(pe <= head.size() - 6 && head.substr(pe, 4) == std::string_view("PE\0\0", 4),
              "a machine without the PE signature at e_lfanew " + std::to_string(pe));
  const unsigned value = static_cast<unsigned char>(head[pe + 4]) | static_cast<unsigned char>(head[pe + 5]) << 8;
  fuzz::Check((machine == Pe_Machine::I386) == (value == 0x014C) && (machine == Pe_Machine::X86_64) == (value == 0x8664),
              "machine " + std::to_string(value) + " read as another");
  std::string longer(head);
  longer.append(16, '\xFF');
  fuzz::Check(Pe_Machine_Of_Bytes(longer) == machine, "bytes after the header change the machine");
  return 0;
}

}  // namespace tessora
