#pragma once
// The one UTF-8 decoder of the program: language files, XML files, names of
// configurations and case folding all read UTF-8 through it, by one rule.

#include <string>
#include <string_view>

namespace tessora {

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at text[i],
// with its code point in `cp`; 0 when the byte there starts none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut off).
size_t Utf8_Decode(std::string_view text, size_t i, char32_t& cp);

// The position of the first byte at or after `from` that is not ASCII
// (text.size() when there is none); reads eight bytes at a time.
size_t Skip_Ascii(std::string_view text, size_t from);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void Append_Utf8(std::string& out, char32_t cp);

// The text with every byte that starts no well-formed sequence replaced by
// U+FFFD: always valid UTF-8, well-formed text unchanged.
std::string Utf8_Replacing_Malformed(std::string_view text);

}  // namespace tessora
