// The ListIdentity request and the strict reader of its answers, against
// bytes laid out by hand from the encapsulation protocol's published layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "update/List_Identity.h"

using namespace tessora;

namespace {

const Sender_Context kContext = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// What the reader accepts obeys its own rules: the header's length is the
// bytes after it, a name of at most 32 printable characters, and the same
// answer is accepted with its own sender context. True for what it refuses.
bool Accepted_Obeys_Rules(const uint8_t* data, size_t size) {
  const auto id = Parse_List_Identity(data, size);
  if (!id) return true;
  bool ok = size >= kEncapsulation_Header_Size &&
            size_t(data[2] | data[3] << 8) == size - kEncapsulation_Header_Size &&
            id->Product_Name.size() <= kMax_Product_Name;
  for (char c : id->Product_Name) ok = ok && c >= 0x20 && c < 0x7F;
  Sender_Context own;
  for (size_t i = 0; i < own.size(); ++i) own[i] = data[12 + i];
  return ok && Parse_List_Identity(data, size, &own).has_value();
}

// An answer from 192.168.0.5: vendor 0x1234, device type 12, product code
// 0x0101, revision 2.7, status 0x0060, serial 0x12345678, "KD40125", state 3.
std::vector<uint8_t> Golden_Answer() {
  return {
      0x63, 0x00, 0x2F, 0x00,                          // ListIdentity, 47 bytes follow
      0x00, 0x00, 0x00, 0x00,                          // session handle
      0x00, 0x00, 0x00, 0x00,                          // status
      0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // sender context, echoed
      0x00, 0x00, 0x00, 0x00,                          // options
      0x01, 0x00,                                      // one item
      0x0C, 0x00, 0x29, 0x00,                          // identity item, 41 bytes
      0x01, 0x00,                                      // protocol version 1
      0x00, 0x02, 0xAF, 0x12,                          // AF_INET, port 44818 (big-endian)
      0xC0, 0xA8, 0x00, 0x05,                          // 192.168.0.5 (big-endian)
      0, 0, 0, 0, 0, 0, 0, 0,                          // sin_zero
      0x34, 0x12, 0x0C, 0x00, 0x01, 0x01,              // vendor, device type, product code
      0x02, 0x07,                                      // revision 2.7
      0x60, 0x00,                                      // status
      0x78, 0x56, 0x34, 0x12,                          // serial number
      0x07, 'K', 'D', '4', '0', '1', '2', '5',         // product name
      0x03,                                            // state
  };
}

void Set_Le16(std::vector<uint8_t>& b, size_t at, size_t value) {
  b[at] = uint8_t(value);
  b[at + 1] = uint8_t(value >> 8);
}

constexpr size_t kItem_Length_At = 28;
constexpr size_t kName_Length_At = 30 + 32;

}  // namespace

TEST(List_Identity, RequestIsTheHeaderWithTheContext) {
  const auto request = Encode_List_Identity(kContext);
  const std::vector<uint8_t> expected = {0x63, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.end()), expected);
}

// The first two bytes of the context are the Maximum Response Delay a device
// honours before it answers a broadcast; the other six tell requests apart.
TEST(List_Identity, ContextCarriesTheMaximumResponseDelay) {
  const Sender_Context a = New_Sender_Context(500), b = New_Sender_Context(500);
  EXPECT_EQ(a[0], 0xF4);  // 500, little-endian
  EXPECT_EQ(a[1], 0x01);
  EXPECT_EQ(Max_Response_Delay(a), 500);
  EXPECT_NE(std::vector<uint8_t>(a.begin() + 2, a.end()), std::vector<uint8_t>(b.begin() + 2, b.end()));
  EXPECT_EQ(Max_Response_Delay(New_Sender_Context(0x1234)), 0x1234);

  // How long a device waits at most, for what a request asks.
  EXPECT_EQ(Device_Response_Delay(0), 2000);
  EXPECT_EQ(Device_Response_Delay(0, 3000), 3000);
  EXPECT_EQ(Device_Response_Delay(1), 500);
  EXPECT_EQ(Device_Response_Delay(499), 500);
  EXPECT_EQ(Device_Response_Delay(500), 500);
  EXPECT_EQ(Device_Response_Delay(65535), 65535);

  // Answers are matched by the six free bytes only.
  auto bytes = Golden_Answer();
  bytes[12] ^= 0xFF;
  bytes[13] ^= 0xFF;
  EXPECT_TRUE(Parse_List_Identity(bytes.data(), bytes.size(), &kContext));
}

TEST(List_Identity, ReadsEveryFieldOfAGoldenAnswer) {
  const auto bytes = Golden_Answer();
  const auto id = Parse_List_Identity(bytes.data(), bytes.size(), &kContext);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->Protocol_Version, 1);
  EXPECT_EQ(Dotted_IPv4(id->Socket_Address), "192.168.0.5");
  EXPECT_EQ(id->Socket_Port, 44818);
  EXPECT_EQ(id->Vendor_Id, 0x1234);
  EXPECT_EQ(id->Device_Type, 12);
  EXPECT_EQ(id->Product_Code, 0x0101);
  EXPECT_EQ(Revision_Text(*id), "2.7");
  EXPECT_EQ(id->Status, 0x0060);
  EXPECT_EQ(id->Serial_Number, 0x12345678u);
  EXPECT_EQ(Serial_Text(id->Serial_Number), "0x12345678");
  EXPECT_EQ(id->Product_Name, "KD40125");
  EXPECT_EQ(id->State, 3);
}

TEST(List_Identity, SkipsOtherItemsAndCleansTheName) {
  auto bytes = Golden_Answer();
  // A vendor's own item (type 0x8001, 3 bytes) in front of the identity item.
  bytes.insert(bytes.begin() + 26, {0x01, 0x80, 0x03, 0x00, 0xAA, 0xBB, 0xCC});
  Set_Le16(bytes, 24, 2);
  Set_Le16(bytes, 2, bytes.size() - 24);
  bytes[kName_Length_At + 7 + 1] = '\x1b';  // an escape character inside the name
  bytes[kName_Length_At + 7 + 2] = 0xC3;
  const auto id = Parse_List_Identity(bytes.data(), bytes.size(), &kContext);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->Product_Name, "?" "?40125");
  EXPECT_EQ(id->Serial_Number, 0x12345678u);
}

// Each case breaks one promise of the layout; the answer is dropped as a whole.
TEST(List_Identity, DropsAnswersThatDoNotFit) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  const Case cases[] = {
      {"truncated by one byte", [](auto& b) { b.pop_back(); }},
      {"truncated inside the header", [](auto& b) { b.resize(20); }},
      {"truncated after the header", [](auto& b) { b.resize(24); Set_Le16(b, 2, 0); }},
      {"one byte more than the header says", [](auto& b) { b.push_back(0); }},
      {"header length one too large", [](auto& b) { Set_Le16(b, 2, b.size() - 23); }},
      {"header length one too small", [](auto& b) { Set_Le16(b, 2, b.size() - 25); }},
      {"trailing byte counted in the header", [](auto& b) { b.push_back(0); Set_Le16(b, 2, b.size() - 24); }},
      {"item length beyond the data", [](auto& b) { Set_Le16(b, kItem_Length_At, 42); }},
      {"item length short of the name", [](auto& b) { Set_Le16(b, kItem_Length_At, 40); }},
      {"item length 0xFFFF", [](auto& b) { Set_Le16(b, kItem_Length_At, 0xFFFF); }},
      {"name longer than the item", [](auto& b) { b[kName_Length_At] = 8; }},
      {"name shorter than the item", [](auto& b) { b[kName_Length_At] = 6; }},
      {"name of 33 characters", [](auto& b) {
         b[kName_Length_At] = 33;
         b.insert(b.end() - 1, 26, 'x');
         Set_Le16(b, kItem_Length_At, 32 + 1 + 33 + 1);
         Set_Le16(b, 2, b.size() - 24);
       }},
      {"two items counted, one present", [](auto& b) { Set_Le16(b, 24, 2); }},
      {"no item", [](auto& b) { Set_Le16(b, 24, 0); b.resize(26); Set_Le16(b, 2, 2); }},
      {"only another item type", [](auto& b) { b[26] = 0x0D; }},
      {"another command", [](auto& b) { b[0] = 0x64; }},
      {"status not 0", [](auto& b) { b[8] = 1; }},
      {"another sender context", [](auto& b) { b[19] ^= 1; }},
      {"address family not AF_INET", [](auto& b) { b[33] = 10; }},
  };
  for (const Case& c : cases) {
    auto bytes = Golden_Answer();
    c.change(bytes);
    EXPECT_FALSE(Parse_List_Identity(bytes.data(), bytes.size(), &kContext)) << c.what;
    // And what the reader accepts obeys its rules on every one of them.
    EXPECT_TRUE(Accepted_Obeys_Rules(bytes.data(), bytes.size())) << c.what;
  }
  EXPECT_FALSE(Parse_List_Identity(nullptr, 0));
  // Without an expected context any context is taken.
  auto other = Golden_Answer();
  other[19] ^= 1;
  EXPECT_TRUE(Parse_List_Identity(other.data(), other.size()));
}

// The reader's rules on the golden answer, on each of its prefixes and on
// random changes of it.
TEST(List_Identity, AcceptedAnswersObeyRulesOnSeeds) {
  const auto golden = Golden_Answer();
  for (size_t n = 0; n <= golden.size(); ++n) EXPECT_TRUE(Accepted_Obeys_Rules(golden.data(), n)) << n;
  std::mt19937 random(14);
  for (int round = 0; round < 2000; ++round) {
    auto bytes = golden;
    for (int flips = 1 + int(random() % 3); flips > 0; --flips) bytes[random() % bytes.size()] = uint8_t(random());
    EXPECT_TRUE(Accepted_Obeys_Rules(bytes.data(), bytes.size()));
  }
}

