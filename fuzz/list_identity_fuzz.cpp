// A ListIdentity answer comes from any device on the network. The reader never
// reads outside the datagram and whatever it accepts obeys its own rules: the
// header's length is the bytes after it, the product name has at most 32
// printable characters, and the same answer is accepted with its own sender
// context (the property function lives beside the reader, in update/).
#include "fuzz/Fuzz_Targets.h"
#include "update/List_Identity.h"

namespace tessora {

int Fuzz_Identity_Answer(const uint8_t* data, size_t size) { return Fuzz_List_Identity(data, size); }

}  // namespace tessora
