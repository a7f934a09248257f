#include "update/List_Identity.h"

#include <cstdio>
#include <random>

namespace tessora {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Fixed part of the identity item before the name: version 2, socket address
// 16, vendor 2, device type 2, product code 2, revision 2, status 2, serial 4.
constexpr size_t kIdentity_Fixed = 32;

std::optional<Identity> Parse_Identity_Item(const uint8_t* p, size_t length) {
  // Fixed fields, the name's length byte and the state byte.
  if (length < kIdentity_Fixed + 2) return std::nullopt;
  const size_t name_length = p[kIdentity_Fixed];
  if (name_length > kMax_Product_Name || length != kIdentity_Fixed + 1 + name_length + 1) return std::nullopt;
  Identity id;
  id.Protocol_Version = Le16(p);
  if (Be16(p + 2) != 2) return std::nullopt;  // sin_family AF_INET
  id.Socket_Port = Be16(p + 4);
  id.Socket_Address = Be32(p + 6);
  // p + 10: sin_zero, not looked at.
  id.Vendor_Id = Le16(p + 18);
  id.Device_Type = Le16(p + 20);
  id.Product_Code = Le16(p + 22);
  id.Revision_Major = p[24];
  id.Revision_Minor = p[25];
  id.Status = Le16(p + 26);
  id.Serial_Number = Le32(p + 28);
  const uint8_t* name = p + kIdentity_Fixed + 1;
  id.Product_Name.reserve(name_length);
  for (size_t i = 0; i < name_length; ++i)
    id.Product_Name.push_back(name[i] >= 0x20 && name[i] < 0x7F ? static_cast<char>(name[i]) : '?');
  id.State = name[name_length];
  return id;
}

}  // namespace

Sender_Context New_Sender_Context(uint16_t max_response_delay_ms) {
  std::random_device random;
  Sender_Context context;
  context[0] = static_cast<uint8_t>(max_response_delay_ms & 0xFF);
  context[1] = static_cast<uint8_t>(max_response_delay_ms >> 8);
  for (size_t i = 2; i < context.size(); ++i) context[i] = static_cast<uint8_t>(random());
  return context;
}

uint16_t Max_Response_Delay(const Sender_Context& context) { return Le16(context.data()); }

int Device_Response_Delay(uint16_t requested, int device_default_ms) {
  if (requested == 0) return device_default_ms;
  return requested < kMin_Response_Delay_Ms ? kMin_Response_Delay_Ms : requested;
}

std::array<uint8_t, kEncapsulation_Header_Size> Encode_List_Identity(const Sender_Context& context) {
  std::array<uint8_t, kEncapsulation_Header_Size> request{};
  request[0] = kList_Identity_Command & 0xFF;
  request[1] = kList_Identity_Command >> 8;
  // Length, session handle and status stay 0.
  for (size_t i = 0; i < context.size(); ++i) request[12 + i] = context[i];
  // Options stay 0.
  return request;
}

std::optional<Identity> Parse_List_Identity(const uint8_t* data, size_t size, const Sender_Context* context) {
  if (data == nullptr || size < kEncapsulation_Header_Size) return std::nullopt;
  if (Le16(data) != kList_Identity_Command) return std::nullopt;
  if (Le16(data + 2) != size - kEncapsulation_Header_Size) return std::nullopt;
  if (Le32(data + 8) != 0) return std::nullopt;  // status
  if (context) {
    // Bytes 0 and 1 are the Maximum Response Delay, a request parameter that
    // says nothing about which request is answered.
    for (size_t i = 2; i < context->size(); ++i)
      if (data[12 + i] != (*context)[i]) return std::nullopt;
  }
  const uint8_t* p = data + kEncapsulation_Header_Size;
  size_t rest = size - kEncapsulation_Header_Size;
  if (rest < 2) return std::nullopt;
  const size_t count = Le16(p);
  p += 2;
  rest -= 2;
  std::optional<Identity> found;
  for (size_t item = 0; item < count; ++item) {
    if (rest < 4) return std::nullopt;
    const uint16_t type = Le16(p);
    const size_t length = Le16(p + 2);
    p += 4;
    rest -= 4;
    if (length > rest) return std::nullopt;
    if (type == kIdentity_Item_Type && !found) {
      found = Parse_Identity_Item(p, length);
      if (!found) return std::nullopt;  // a broken identity item spoils the whole answer
    }
    p += length;
    rest -= length;
  }
  // Bytes beyond the items are not part of any answer the layout allows.
  if (rest != 0) return std::nullopt;
  return found;
}

std::string Revision_Text(const Identity& id) {
  return std::to_string(id.Revision_Major) + "." + std::to_string(id.Revision_Minor);
}

std::string Serial_Text(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", serial);
  return text;
}

}  // namespace tessora
