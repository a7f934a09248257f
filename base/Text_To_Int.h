#pragma once
#include <cstdint>
#include <string_view>

namespace tessora {

// Turns a text into a signed 32-bit whole number, or returns `fallback`.
// Accepted: leading blanks, an optional "+" or "-", then decimal digits, or
// hexadecimal digits (either case) after "$", "x", "X", "0x" or "0X".
// Nothing may follow the digits and the value must fit the signed 32-bit range.
int32_t Text_To_Int(std::string_view text, int32_t fallback);

}  // namespace tessora
