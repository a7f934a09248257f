// A ListIdentity answer comes from any device on the network. The reader never
// reads outside the datagram and whatever it accepts obeys its own rules: the
// header's length is the bytes after it, the product name has at most 32
// printable characters, and the same answer is accepted with its own sender
// context.
#include <string>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "update/List_Identity.h"

namespace tessora {

int Fuzz_Identity_Answer(const uint8_t* data, size_t size) {
  const auto id = Parse_List_Identity(data, size);
  if (!id) return 0;
  fuzz::Check(size >= kEncapsulation_Header_Size, "an answer of " + std::to_string(size) + " bytes accepted");
  const size_t header_length = size_t(data[2]) | size_t(data[3]) << 8;
  fuzz::Check(header_length == size - kEncapsulation_Header_Size,
              "header length " + std::to_string(header_length) + " for " + std::to_string(size) + " bytes");
  fuzz::Check(id->Product_Name.size() <= kMax_Product_Name,
              "a name of " + std::to_string(id->Product_Name.size()) + " characters");
  for (char c : id->Product_Name)
    fuzz::Check(c >= 0x20 && c < 0x7F, "an unprintable character in the name " + fuzz::Quoted(id->Product_Name));
  Sender_Context own;
  for (size_t i = 0; i < own.size(); ++i) own[i] = data[12 + i];
  fuzz::Check(Parse_List_Identity(data, size, &own).has_value(), "refused with its own sender context");
  return 0;
}

}  // namespace tessora
