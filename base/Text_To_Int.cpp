/*
 * Converts a whole text to a signed 32-bit integer: leading spaces, an optional sign, an optional
 * hexadecimal prefix, then digits to the end. Anything else, a trailing space included, gives the
 * fallback.
 */
#include "base/Text_To_Int.h"

namespace tessora {

namespace {
int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int32_t Text_To_Int(std::string_view text, int32_t fallback) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return fallback;  // no digits at all
  // Accumulate the magnitude in 64 bits; stop as soon as it can no longer fit.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = Hex_Digit(text[i]);
    if (d < 0 || d >= base) return fallback;
    value = value * base + d;
    // Checking after each digit keeps the next product far inside 64 bits. The limit depends on
    // the sign: "-$80000000" gives -2147483648, while "$80000000" gives the fallback.
    if (value > limit) return fallback;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace tessora
