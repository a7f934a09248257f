/*
 * Holds the four IPv4 functions to one reading of a text. One table drives Valid_IP, which splits,
 * and Canonical_IPv4 and IPv4_Address, which convert, so a text refused by one must be refused by
 * the others, and the number must turn back into the canonical text through Dotted_IPv4. A second
 * test pins the byte order of the number.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/IPv4_Text.h"

using tessora::Canonical_IPv4;
using tessora::Dotted_IPv4;
using tessora::IPv4_Address;
using tessora::Valid_IP;

// The address boxes of Update Device, Last_IP_Address, every ADDRESS and CIDR
// of the command line, Find and Probe are read by this one rule; the canonical
// text and the number always agree with it.
TEST(IPv4_Text, ValidIpSplitsTrimsAndRefuses) {
  struct Case {
    const char* ip;
    bool valid;
    // The parts as typed, without the blanks around them: "001" stays "001" here and becomes "1"
    // only in the canonical text.
    std::array<std::string, 4> parts;
    // Null in refused rows, so it may be read only where valid is true.
    const char* canonical;
  };
  const Case cases[] = {
      {"192.168.2.205", true, {"192", "168", "2", "205"}, "192.168.2.205"},
      {" 10 . 0 . 0 . 1 ", true, {"10", "0", "0", "1"}, "10.0.0.1"},
      {"\t1.2.3.4\r\n", true, {"1", "2", "3", "4"}, "1.2.3.4"},
      {"0.0.255.255", true, {"0", "0", "255", "255"}, "0.0.255.255"},
      {"192.168.001.010", true, {"192", "168", "001", "010"}, "192.168.1.10"},  // decimal, never octal
      {"$C0.168.0.x1", true, {"$C0", "168", "0", "x1"}, "192.168.0.1"},
      {"1.2.3.4.5", false, {}, nullptr},
      {"1.2.3", false, {}, nullptr},
      {"192.168.2.256", false, {}, nullptr},
      {"192.-1.2.3", false, {}, nullptr},
      {"192.168.x.1", false, {}, nullptr},
      {"192..2.1", false, {}, nullptr},
      {"1.2.3.4.", false, {}, nullptr},
      {"a.b.c.d", false, {}, nullptr},
      {"1.2.3.-4", false, {}, nullptr},
      {"", false, {}, nullptr},
      {"localhost", false, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    // Marker values: a refused text must leave the caller's array as it was.
    std::array<std::string, 4> parts = {"a", "b", "c", "d"};
    EXPECT_EQ(Valid_IP(c.ip, parts), c.valid);
    if (c.valid) {
      EXPECT_EQ(parts, c.parts);
      EXPECT_EQ(Canonical_IPv4(c.ip), std::string(c.canonical));
      // Must stop the test on failure, because the next line dereferences the result.
      ASSERT_TRUE(IPv4_Address(c.ip));
      EXPECT_EQ(Dotted_IPv4(*IPv4_Address(c.ip)), c.canonical);
    } else {
      EXPECT_EQ(parts, (std::array<std::string, 4>{"a", "b", "c", "d"}));
      EXPECT_FALSE(Canonical_IPv4(c.ip));
      EXPECT_FALSE(IPv4_Address(c.ip));
    }
  }
}

TEST(IPv4_Text, AddressNumbersHaveTheFirstPartHighest) {
  // 192 is C0, 168 is A8, then 00 and 05.
  EXPECT_EQ(IPv4_Address("192.168.0.5"), 0xC0A80005u);
  EXPECT_EQ(IPv4_Address("0.0.0.0"), 0u);
  EXPECT_EQ(IPv4_Address("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(Dotted_IPv4(0x0A4D0002u), "10.77.0.2");
  EXPECT_EQ(Dotted_IPv4(0xFFFFFFFFu), "255.255.255.255");
}
