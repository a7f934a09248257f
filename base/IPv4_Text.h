#pragma once
// The one reader of dotted IPv4 address texts typed or stored by a person:
// the Update Device boxes, Last_IP_Address, the updater's address and the
// command line's ADDRESS arguments, Find and Probe all go through here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessora {

// Splits a dotted address into its four parts. Blanks and control characters
// (everything up to U+0020, and DEL) around the text and around each part
// are ignored; the fourth part is all that follows the third dot, so
// "1.2.3.4.5" has "4.5" as its fourth part, which is no number. Each part must
// be a whole number 0..255 as Text_To_Int reads it ("010" is ten, "$FF" 255).
// True with the four trimmed parts in `parts`; false leaves `parts` unchanged.
bool Valid_IP(std::string_view IP, std::array<std::string, 4>& parts);

// The address in canonical dotted-decimal form ("192.168.001.010" gives
// "192.168.1.10") by the rule of Valid_IP; nullopt for anything else. This is
// the address that is pinged and handed to the updater, so that no later
// reader can take a zero-padded part for octal.
std::optional<std::string> Canonical_IPv4(std::string_view text);

// The address as a number whose first part is the highest byte, by the rule
// of Valid_IP ("10.0.0.005" is 0x0A000005); nullopt for anything else. Find,
// Probe and the command line's ADDRESS and CIDR read addresses with this.
std::optional<uint32_t> IPv4_Address(std::string_view text);

// "192.168.0.5" from an address whose first number is the highest byte.
std::string Dotted_IPv4(uint32_t address);

}  // namespace tessora
