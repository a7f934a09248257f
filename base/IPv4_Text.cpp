/*
 * Reads dotted IPv4 texts and writes addresses back as text. Valid_IP does the splitting and range
 * checks; Canonical_IPv4 and IPv4_Address both build on the parts it accepts, so they agree on
 * what an address is. Dotted_IPv4 goes the other way, from number to text.
 */
#include "base/IPv4_Text.h"

#include "base/Text_To_Int.h"

namespace tessora {

namespace {

// Takes an unsigned char because a byte above 0x7F held in a signed char would be negative and
// pass as padding.
bool Is_Padding(unsigned char c) { return c <= 0x20 || c == 0x7F; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Is_Padding(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && Is_Padding(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

bool Valid_IP(std::string_view IP, std::array<std::string, 4>& parts) {
  std::string_view rest = Trim(IP);
  std::array<std::string, 4> found;
  for (int i = 0; i < 4; ++i) {
    std::string_view part = rest;
    if (i < 3) {
      const size_t dot = rest.find('.');
      if (dot == std::string_view::npos) return false;
      part = Trim(rest.substr(0, dot));
      rest = Trim(rest.substr(dot + 1));
    }
    // 1000 stands for "not a number": outside 0..255 like any too large value.
    const int32_t value = Text_To_Int(part, 1000);
    if (value < 0 || value > 255) return false;
    found[i] = std::string(part);
  }
  // Written only after all four parts have passed, so a failed call leaves the caller's array
  // alone.
  parts = found;
  return true;
}

std::optional<std::string> Canonical_IPv4(std::string_view text) {
  std::array<std::string, 4> parts;
  if (!Valid_IP(text, parts)) return std::nullopt;
  std::string canonical;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) canonical += '.';
    // Going through the number drops leading zeros and other notations: "010" becomes "10", "$FF"
    // becomes "255".
    canonical += std::to_string(Text_To_Int(parts[i], 1000));
  }
  return canonical;
}

std::optional<uint32_t> IPv4_Address(std::string_view text) {
  std::array<std::string, 4> parts;
  if (!Valid_IP(text, parts)) return std::nullopt;
  uint32_t address = 0;
  for (const std::string& part : parts) address = (address << 8) | static_cast<uint32_t>(Text_To_Int(part, 0));
  return address;
}

std::string Dotted_IPv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace tessora
