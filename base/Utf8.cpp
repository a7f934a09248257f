/*
 * Decodes, encodes and repairs UTF-8, keeping nothing between calls. The repair jumps over ASCII
 * runs, decodes one sequence at each other byte and copies well-formed stretches whole. The
 * decoder alone decides what counts as well-formed.
 */
#include "base/Utf8.h"

#include <cstdint>
#include <cstring>

namespace tessora {

size_t Skip_Ascii(std::string_view text, size_t from) {
  size_t i = from;
  for (uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    // A top bit set in one of the eight bytes stops here; the byte loop below then finds which
    // one, and also covers a tail shorter than eight.
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

size_t Utf8_Decode(std::string_view text, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (i >= text.size()) return 0;
  const unsigned char c = byte(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = 0;
  char32_t value = 0, min = 0;
  // C0, C1 and F5 to FF start no sequence. For E2 82 AC, len is 3 and value grows from 2 to 0x82
  // to 0x20AC.
  if (c >= 0xC2 && c <= 0xDF) len = 2, value = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, value = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, value = c & 0x07, min = 0x10000;
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // min catches overlong forms: E0 80 80 gives 0, below 0x800. On failure cp keeps the caller's
  // value.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return len;
}

void Append_Utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8_Replacing_Malformed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0, valid_from = 0;  // text[valid_from, i) is well-formed and not yet copied
  while ((i = Skip_Ascii(text, i)) < text.size()) {
    char32_t cp = 0;
    const size_t len = Utf8_Decode(text, i, cp);
    if (len != 0) {
      i += len;
      continue;
    }
    // Well-formed runs are copied at once, each malformed byte becomes U+FFFD.
    out.append(text.substr(valid_from, i - valid_from));
    out += "\xEF\xBF\xBD";
    // Steps over one byte only, so a sequence starting right after it is still found; a cut-off E2
    // 82 at the end gives two U+FFFD.
    valid_from = ++i;
  }
  out.append(text.substr(valid_from));
  return out;
}

}  // namespace tessora
