/*
 * Looks for addressing mistakes that byte-by-byte rules cannot catch, in the IP address, mask and
 * gateway of the two network interfaces. Network_Warnings turns each group of four text boxes into
 * a 32-bit number, tests it with mask arithmetic and returns a list sorted by field. Each entry
 * carries ready-made dotted strings, so Network_Warning_Text needs only the entry and a text table
 * to fill in a sentence. The kInterfaces table ties both halves together: it gives the box
 * positions to the tests and the caption to the sentence.
 */
#include "pargen/Network_Warnings.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/Added_Texts.h"
#include "base/Text_Table.h"
#include "base/Text_To_Int.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

namespace {

// Positions in kParGen_Text_Fields of the first box of each address.
struct Interface_Fields {
  Network_Interface Interface;
  int Ip, Mask, Gateway;
  bool ParGen_Values::*Gateway_Used;
  int Name_Text;  // the box's caption
};
// Indexed by the Network_Interface value in Network_Warning_Text, so the rows must stay in the
// order of that enum. The positions follow kParGen_Text_Fields: inserting a field there shifts
// them.
constexpr std::array<Interface_Fields, 2> kInterfaces = {{
    {Network_Interface::EtherNetIP, 0, 4, 8, &ParGen_Values::CB_EN_GAT, 404},
    {Network_Interface::Modbus_TCP_Slave, 16, 20, 24, &ParGen_Values::CB_En_GAT_Modbus_TCP_Slave, 499},
}};

// The ranges no converter address belongs in, with what each is for.
struct Reserved_Range {
  uint32_t Network;
  int Prefix;
  int Reason;
};
// The ranges do not overlap, so at most one matches an address. Each Network must have its host
// bits zero, or the comparison in Reserved_Of could never succeed. The /3 entry spans first bytes
// 224 to 255.
constexpr std::array<Reserved_Range, 4> kReserved = {{
    {0x00000000u, 8, kText_Range_This_Network},
    {0x7F000000u, 8, kText_Range_Loopback},
    {0xE0000000u, 3, kText_Range_Multicast},
    {0xA9FE0000u, 16, kText_Range_Link_Local},
}};

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 8 gives
// 0xFF000000.
uint32_t Prefix_Mask(int prefix) { return prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix); }

// The four boxes from `first` on as one number, first box in the high byte.
// Only called on boxes that passed their rule (0 to 255 each).
uint32_t Address_At(const ParGen_Values& values, int first) {
  uint32_t a = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t byte = Text_To_Int(values.*kParGen_Text_Fields[static_cast<size_t>(first + i)].Field, 0);
    // 192, 168, 0, 5 builds up to 0xC0A80005.
    a = (a << 8) | static_cast<uint32_t>(byte & 0xFF);
  }
  return a;
}

std::string Dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

// The number of leading one-bits when the mask has no gap after them; -1 otherwise.
int Prefix_Of(uint32_t mask) {
  const uint32_t inverted = ~mask;
  if ((inverted & (inverted + 1)) != 0) return -1;  // the zero-bits are not all at the end
  int prefix = 0;
  while (prefix < 32 && (mask & (0x80000000u >> prefix))) ++prefix;
  return prefix;
}

std::string Subnet_Text(uint32_t address, uint32_t mask) {
  const int prefix = Prefix_Of(mask);
  return Dotted(address & mask) + "/" + (prefix >= 0 ? std::to_string(prefix) : Dotted(mask));
}

// The result points into the constant table, so it stays valid and is not to be freed; null means
// the address is in no reserved range.
const Reserved_Range* Reserved_Of(uint32_t address) {
  for (const Reserved_Range& r : kReserved)
    if ((address & Prefix_Mask(r.Prefix)) == r.Network) return &r;
  return nullptr;
}

std::string Range_Text(const Reserved_Range& r) { return Dotted(r.Network) + "/" + std::to_string(r.Prefix); }

// The table's text with %1, %2, ... replaced by `args`; the replacements are
// not scanned again.
std::string Fill(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      // A placeholder without a matching argument falls through and is copied as it stands. Only
      // one digit is read, so "%12" is %1 followed by a 2.
      if (n < args.size()) {
        out += args[n];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  // A text that is empty or all blanks must leave here, since substr throws when its start is
  // npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<Network_Warning> Network_Warnings(const ParGen_Values& values) {
  std::vector<Network_Warning> warnings;
  // Address_At relies on this check for its 0 to 255 bytes.
  if (!Controllo_Dati(values).Ok()) return warnings;
  std::array<uint32_t, 2> addresses{};
  for (size_t k = 0; k < kInterfaces.size(); ++k) {
    const Interface_Fields& f = kInterfaces[k];
    const uint32_t ip = addresses[k] = Address_At(values, f.Ip);
    const uint32_t mask = Address_At(values, f.Mask);
    const int prefix = Prefix_Of(mask);
    auto add = [&](Network_Warning_Kind kind, int field, uint32_t value, std::string subnet, int reason = 0) {
      warnings.push_back({kind, f.Interface, field, Dotted(value), std::move(subnet), reason});
    };
    if (const Reserved_Range* r = Reserved_Of(ip)) add(Network_Warning_Kind::Reserved_Address, f.Ip, ip, Range_Text(*r), r->Reason);
    // A /31 or /32 has no network or broadcast address of its own to avoid,
    // and neither has a mask with gaps a meaningful one.
    if (prefix >= 0 && prefix < 31) {
      const uint32_t host = ip & ~mask;
      if (host == 0) add(Network_Warning_Kind::Network_Address, f.Ip, ip, Subnet_Text(ip, mask));
      else if (host == ~mask) add(Network_Warning_Kind::Broadcast_Address, f.Ip, ip, Subnet_Text(ip, mask));
    }
    if (prefix < 0) add(Network_Warning_Kind::Mask_Not_Contiguous, f.Mask, mask, "");
    if (values.*f.Gateway_Used) {
      const uint32_t gateway = Address_At(values, f.Gateway);
      // Also compared when the mask has gaps, bit by bit over the one-bits.
      if ((gateway & mask) != (ip & mask))
        add(Network_Warning_Kind::Gateway_Outside_Subnet, f.Gateway, gateway, Subnet_Text(ip, mask));
      if (const Reserved_Range* r = Reserved_Of(gateway))
        add(Network_Warning_Kind::Reserved_Gateway, f.Gateway, gateway, Range_Text(*r), r->Reason);
    }
  }
  // Told at the Modbus TCP slave's address, the box after the EtherNet/IP one.
  if (addresses[0] == addresses[1])
    warnings.push_back({Network_Warning_Kind::Same_Address, Network_Interface::Modbus_TCP_Slave,
                        kInterfaces[1].Ip, Dotted(addresses[1]), "", 0});
  // Same_Address is added last but belongs to field 16, ahead of the Modbus mask and gateway.
  // Stability keeps several warnings about one box in the order they were added.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Network_Warning& a, const Network_Warning& b) { return a.Field < b.Field; });
  return warnings;
}

std::string Network_Warning_Text(const Network_Warning& w, const Text_Table& texts) {
  const std::string name = Trimmed(texts[kInterfaces[static_cast<size_t>(w.Interface)].Name_Text]);
  switch (w.Kind) {
    case Network_Warning_Kind::Mask_Not_Contiguous: return Fill(texts[kText_Warn_Mask_Not_Contiguous], {name, w.Value});
    case Network_Warning_Kind::Network_Address: return Fill(texts[kText_Warn_Network_Address], {name, w.Value, w.Subnet});
    case Network_Warning_Kind::Broadcast_Address:
      return Fill(texts[kText_Warn_Broadcast_Address], {name, w.Value, w.Subnet});
    case Network_Warning_Kind::Gateway_Outside_Subnet:
      return Fill(texts[kText_Warn_Gateway_Outside], {name, w.Value, w.Subnet});
    case Network_Warning_Kind::Same_Address:
      // Here %1 and %2 are the two interface names and %3 the address, unlike the other kinds,
      // where %2 is the value.
      return Fill(texts[kText_Warn_Same_Address], {Trimmed(texts[kInterfaces[0].Name_Text]), name, w.Value});
    case Network_Warning_Kind::Reserved_Address:
      return Fill(texts[kText_Warn_Reserved_Address], {name, w.Value, w.Subnet, texts[w.Reason]});
    case Network_Warning_Kind::Reserved_Gateway:
      return Fill(texts[kText_Warn_Reserved_Gateway], {name, w.Value, w.Subnet, texts[w.Reason]});
  }
  return {};
}

// The keys do not pass through the text table, so they are the same in every language. A new kind
// needs a case here and in Network_Warning_Text, or both give an empty string.
const char* Network_Warning_Key(Network_Warning_Kind kind) {
  switch (kind) {
    case Network_Warning_Kind::Mask_Not_Contiguous: return "mask_not_contiguous";
    case Network_Warning_Kind::Network_Address: return "network_address";
    case Network_Warning_Kind::Broadcast_Address: return "broadcast_address";
    case Network_Warning_Kind::Gateway_Outside_Subnet: return "gateway_outside_subnet";
    case Network_Warning_Kind::Same_Address: return "same_address";
    case Network_Warning_Kind::Reserved_Address: return "reserved_address";
    case Network_Warning_Kind::Reserved_Gateway: return "reserved_gateway";
  }
  return "";
}

}  // namespace tessora
