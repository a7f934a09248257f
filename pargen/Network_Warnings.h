#pragma once
// What the 28 rules let through but a network cannot use: each byte is in
// range, yet the values together would leave the converter unreachable.
// Tested only on values that pass every rule; a warning never stops a save,
// it asks (the window) or is told (the command line).

#include <string>
#include <vector>

#include "pargen/ParGen_File.h"

namespace tessora {

class Text_Table;

enum class Network_Warning_Kind {
  Mask_Not_Contiguous,     // the mask's one-bits have a gap
  Network_Address,         // the address is its subnet's network address (all host bits 0)
  Broadcast_Address,       // the address is its subnet's broadcast address (all host bits 1)
  Gateway_Outside_Subnet,  // a ticked gateway that the address's subnet does not hold
  Same_Address,            // both interfaces carry one address
  Reserved_Address,        // the address lies in 0/8, 127/8, 224/3 or 169.254/16
  Reserved_Gateway,        // a ticked gateway lies in one of those ranges
};

// The interfaces, in the order of the window's boxes.
enum class Network_Interface { EtherNetIP, Modbus_TCP_Slave };

struct Network_Warning {
  Network_Warning_Kind Kind;
  Network_Interface Interface;
  // The field to go back to: index into kParGen_Text_Fields (the rule order),
  // the first of the four boxes of the address, mask or gateway concerned.
  int Field;
  std::string Value;   // the address, mask or gateway, dotted ("192.168.0.0")
  std::string Subnet;  // the subnet concerned ("192.168.0.0/24"); the reserved range; else ""
  int Reason = 0;      // Reserved_*: the text saying what the range is for

  bool operator==(const Network_Warning&) const = default;
};

// The warnings of values that pass Controllo_Dati, in the order of their
// fields in the window (rule order); none for values that break a rule.
std::vector<Network_Warning> Network_Warnings(const ParGen_Values& values);

// One warning in the table's language, naming the interface and the value.
std::string Network_Warning_Text(const Network_Warning& warning, const Text_Table& texts);

// A short name of the kind, for --json ("mask_not_contiguous", ...).
const char* Network_Warning_Key(Network_Warning_Kind kind);

}  // namespace tessora
