#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/IPv4_Text.h"  // IPv4_Address, Dotted_IPv4

namespace tessora {

// EtherNet/IP ListIdentity (encapsulation command 0x0063) over UDP: the
// request the program sends and a strict reader of the answers.
inline constexpr uint16_t kEtherNetIP_Port = 44818;
inline constexpr uint16_t kList_Identity_Command = 0x0063;
inline constexpr uint16_t kIdentity_Item_Type = 0x000C;
inline constexpr size_t kEncapsulation_Header_Size = 24;
// A name of a ListIdentity identity item holds at most this many characters.
inline constexpr size_t kMax_Product_Name = 32;

// The sender context of a request, echoed by every answer. Its first two
// bytes (little-endian) are the Maximum Response Delay: a device waits a
// random time from 0 to that many milliseconds before it answers a
// broadcast, so that the answers of a whole segment do not collide. The
// other six bytes are free and tell the answers to one request from others.
using Sender_Context = std::array<uint8_t, 8>;

// The shortest Maximum Response Delay that every device honours: devices
// raise 1 to 499 to this, and take 0 as their own default (2000 ms in common
// stacks).
inline constexpr uint16_t kMin_Response_Delay_Ms = 500;
inline constexpr uint16_t kDefault_Device_Delay_Ms = 2000;

// A fresh context: the given Maximum Response Delay, then six random bytes.
Sender_Context New_Sender_Context(uint16_t max_response_delay_ms);
// The Maximum Response Delay a context asks for.
uint16_t Max_Response_Delay(const Sender_Context& context);
// How long at most a device waits before it answers a broadcast that asks
// for `requested` ms: 0 gives the device's default, 1 to 499 give 500.
int Device_Response_Delay(uint16_t requested, int device_default_ms = kDefault_Device_Delay_Ms);

// The 24-byte request: command 0x0063, no data, session 0, status 0, the
// given sender context (echoed by every answer), options 0.
std::array<uint8_t, kEncapsulation_Header_Size> Encode_List_Identity(const Sender_Context& context);

// The identity item of one answer.
struct Identity {
  uint16_t Protocol_Version = 0;
  uint32_t Socket_Address = 0;  // the device's own view of its IPv4 address, first number highest
  uint16_t Socket_Port = 0;
  uint16_t Vendor_Id = 0;
  uint16_t Device_Type = 0;
  uint16_t Product_Code = 0;
  uint8_t Revision_Major = 0;
  uint8_t Revision_Minor = 0;
  uint16_t Status = 0;
  uint32_t Serial_Number = 0;
  // Printable ASCII only: any other byte of the name stands as "?", so a
  // name never carries control characters into a window or a terminal.
  std::string Product_Name;
  uint8_t State = 0;
};

// Reads one answer datagram. Nullopt unless everything fits: the header's
// command is 0x0063, its status 0, its length exactly the bytes that follow,
// the six free bytes of the sender context equal those of `context` (when
// given; the delay bytes are not compared); the item count and each
// item's length fit the data and use it up exactly; there is an identity item
// (type 0x000C) whose length is exactly its fixed fields plus the name's
// length byte, the name (at most 32 characters) and the state byte, with
// address family 2 (AF_INET). Other items are skipped by their length; of
// several identity items the first counts.
std::optional<Identity> Parse_List_Identity(const uint8_t* data, size_t size,
                                            const Sender_Context* context = nullptr);

// "1.12": major and minor revision.
std::string Revision_Text(const Identity& id);
// "0x0012ABCD": the serial number as devices print it on their labels.
std::string Serial_Text(uint32_t serial);

}  // namespace tessora
