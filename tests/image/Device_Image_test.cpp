// The parameter record, its serialisation and its overlay from ParGen.xml,
// checked against golden images written from the layout tables
// (tests/data/image/make_fixtures.py), not from this program's output.

#include <gtest/gtest.h>

#include "base/Xml_File.h"
#include "image/Device_Image.h"
#include "image/Image_Test_Support.h"

namespace tessora::test {
namespace {

Device_Image Filled(uint8_t value) {
  Device_Image image;
  image.fill(value);
  return image;
}

// A record with no field at its default, to prove that a reset or a build
// leaves nothing of an earlier state behind.
Device_Parameters Dirty_Record() { return Decode_Image(Filled(0xAB)); }

void Seal(Device_Image& image) {
  uint32_t sum = Image_Checksum_Of(image);
  for (int i = 0; i < 4; ++i) image[kChecksum_Offset + i] = static_cast<uint8_t>(sum >> (8 * i));
}

uint32_t LE32(const Device_Image& image, size_t offset) {
  return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | uint32_t(image[offset + 3]) << 24;
}

Device_Image Build_From_Xml(const Temp_Folder& tmp, const std::string& xml) {
  const std::string file = tmp / "ParGen.xml";
  Write_File(file, xml);
  Device_Parameters p = Dirty_Record();
  Device_Image image = Filled(0xEE);
  Build_Device_Image(p, image, file);
  return image;
}

// ---------------------------------------------------------------------------
// Record and serialisation

TEST(Compile_Image, DefaultsGiveTheGoldenImageWhateverCameBefore) {
  Device_Parameters p = Dirty_Record();
  Set_Default_Parameters(p);
  Device_Image image = Filled(0xEE);  // the zero gap must be written, not assumed
  EXPECT_EQ(Compile_Image(p, image), 2048);
  EXPECT_IMAGE_EQ(image, Load_Hex_Image("image/defaults_only.hex"));
  EXPECT_EQ(Stored_Image_Checksum(image), 588u);
  EXPECT_EQ(p, Device_Parameters{});
}

TEST(Compile_Image, EveryRecordByteHasOneFieldAndTheGapStaysZero) {
  // Distinct bytes everywhere the record lives; decoding and compiling again
  // must give them back at the same offsets, so the fields cover 0..587 and
  // 1912..2043 exactly, without padding, overlap or a wrong width.
  Device_Image pattern{};
  for (size_t i = 0; i < kChecksum_Offset; ++i)
    if (i < kRecord_Head_End || i >= kRecord_Tail_Begin) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
  Seal(pattern);

  const Device_Parameters p = Decode_Image(pattern);
  Device_Image again = Filled(0x77);
  EXPECT_EQ(Compile_Image(p, again), 2048);
  EXPECT_IMAGE_EQ(again, pattern);

  // The named fields sit where the layout puts them, little-endian, first
  // number of an address first.
  auto addr = [&](size_t o) { return Address{pattern[o], pattern[o + 1], pattern[o + 2], pattern[o + 3]}; };
  EXPECT_EQ(p.EtherNetIP_IP, addr(40));
  EXPECT_EQ(p.EtherNetIP_SM, addr(44));
  EXPECT_EQ(p.EtherNetIP_GAT, addr(48));
  EXPECT_EQ(p.Modbus_TCP_Slave_Port, pattern[54] | pattern[55] << 8);
  EXPECT_EQ(p.Modbus_TCP_Slave_Port_Copy, pattern[56] | pattern[57] << 8);
  EXPECT_EQ(static_cast<uint32_t>(p.EtherNetIP_NB_Input), LE32(pattern, 116));
  EXPECT_EQ(static_cast<uint32_t>(p.EtherNetIP_NB_Output), LE32(pattern, 120));
  EXPECT_EQ(p.Modbus_TCP_Slave_IP, addr(304));
  EXPECT_EQ(p.Modbus_TCP_Slave_SM, addr(308));
  EXPECT_EQ(p.Modbus_TCP_Slave_GAT, addr(312));
  EXPECT_EQ(p.Field_2040, LE32(pattern, 2040));
  EXPECT_EQ(p.Field_1912[127], pattern[2039]);
}

TEST(Compile_Image, AChangedFieldChangesOnlyItsBytesAndTheChecksum) {
  Device_Parameters p;
  Set_Default_Parameters(p);
  Device_Image before{};
  Compile_Image(p, before);

  p.EtherNetIP_IP = {192, 168, 0, 5};
  p.Modbus_TCP_Slave_Port = 502;
  p.EtherNetIP_NB_Input = 496;
  Device_Image after{};
  Compile_Image(p, after);

  Device_Image expected = before;
  const std::pair<size_t, uint8_t> changed[] = {{40, 0xC0}, {41, 0xA8}, {42, 0x00}, {43, 0x05}, {54, 0xF6},
                                               {55, 0x01}, {116, 0xF0}, {117, 0x01}, {118, 0x00}, {119, 0x00}};
  for (auto [offset, byte] : changed) expected[offset] = byte;
  Seal(expected);
  EXPECT_IMAGE_EQ(after, expected);
}

TEST(Image_Checksum, SumOfBytesBeforeItNeverItsOwn) {
  Device_Image image = Filled(0xFF);
  EXPECT_EQ(Image_Checksum_Of(image), 2044u * 255u);  // the largest sum: byte 2047 is always 0
  EXPECT_FALSE(Image_Is_Consistent(image));
  Seal(image);
  EXPECT_EQ(image[2047], 0);
  EXPECT_TRUE(Image_Is_Consistent(image));

  Device_Image golden = Load_Hex_Image("image/mixed_example.hex");
  EXPECT_TRUE(Image_Is_Consistent(golden));
  golden[600] = 1;  // inside the gap: still summed
  EXPECT_FALSE(Image_Is_Consistent(golden));
}

// ---------------------------------------------------------------------------
// Build from a project's ParGen.xml

struct Golden_Build {
  const char* name;
  const char* pargen;  // relative to the test data, or nullptr for no file
  const char* fixture;
};

TEST(Build_Device_Image, GoldenImages) {
  const Golden_Build cases[] = {
      {"no ParGen.xml", nullptr, "image/no_pargen.hex"},
      {"root without children", "image/empty_root/ParGen.xml", "image/empty_root.hex"},
      {"mixed example", "image/mixed_example/ParGen.xml", "image/mixed_example.hex"},
      // declaration, comment and indentation in front of and inside the root
      {"hand-edited copy", "pargen/indented_with_declaration.xml", "image/mixed_example.hex"},
  };
  Temp_Folder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.pargen ? Data_Path(c.pargen) : tmp / "ParGen.xml";
    Device_Parameters p = Dirty_Record();
    Device_Image image = Filled(0xEE);
    Build_Device_Image(p, image, file);
    EXPECT_IMAGE_EQ(image, Load_Hex_Image(c.fixture));
  }
}

TEST(Build_Device_Image, RootIsTheFirstElementWhateverStandsBeforeItOrItsName) {
  Temp_Folder tmp;
  const Device_Image golden = Load_Hex_Image("image/mixed_example.hex");
  const std::string body = Mixed_Example_Xml_With("", std::nullopt);
  const std::string variants[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
      "<!-- written by hand -->" + body,
      "<?xml version=\"1.0\"?>\n<!-- a -->\n<?tool x?>\n" + body,
      Mixed_Example_Xml_With("", std::nullopt, "Parameters"),
  };
  for (const auto& xml : variants) {
    SCOPED_TRACE(xml.substr(0, 60));
    EXPECT_IMAGE_EQ(Build_From_Xml(tmp, xml), golden);
  }
}

struct Element_Case {
  const char* element;
  std::optional<std::string> content;  // raw XML content; nullopt: element left out
  size_t offset;
  std::vector<uint8_t> bytes;  // what the image must hold there
};

TEST(Build_Device_Image, ElementTextsToStoredBytes) {
  const Element_Case cases[] = {
      // address numbers: low 8 bits, fallback for anything that is not a whole number
      {"EtherNetIP_IP1", "300", 40, {44}},
      {"EtherNetIP_IP1", "-1", 40, {255}},
      {"EtherNetIP_IP1", "256", 40, {0}},
      {"EtherNetIP_IP1", "10", 40, {10}},
      {"EtherNetIP_IP1", " 12", 40, {12}},
      {"EtherNetIP_IP1", "+7", 40, {7}},
      {"EtherNetIP_IP1", "$FF", 40, {255}},
      {"EtherNetIP_IP1", "0x0a", 40, {10}},
      {"EtherNetIP_IP1", "abc", 40, {192}},
      {"EtherNetIP_IP1", "", 40, {192}},
      {"EtherNetIP_IP1", std::nullopt, 40, {192}},
      {"EtherNetIP_IP1", "12 ", 40, {192}},
      {"EtherNetIP_IP1", "1.5", 40, {192}},
      {"EtherNetIP_IP1", "2147483648", 40, {192}},
      {"EtherNetIP_IP1", "$FFFFFFFF", 40, {192}},
      {"EtherNetIP_IP1", "<b>10</b>", 40, {192}},
      {"EtherNetIP_IP1", "<![CDATA[10]]>", 40, {10}},
      {"EtherNetIP_IP4", "x", 43, {5}},
      {"EtherNetIP_SM4", "-256", 47, {0}},
      {"EtherNetIP_SM3", std::nullopt, 46, {255}},
      {"Modbus_TCP_Slave_IP4", "x1A", 307, {26}},
      {"Modbus_TCP_Slave_IP3", "zero", 306, {0}},
      {"Modbus_TCP_Slave_SM1", "511", 308, {255}},
      {"Modbus_TCP_Slave_GAT1", "300", 312, {44, 168, 1, 1}},
      {"Modbus_TCP_Slave_GAT4", std::nullopt, 312, {192, 168, 1, 1}},
      // ports: low 16 bits, in both port fields
      {"Modbus_TCP_Slave_Port", "70000", 54, {0x70, 0x11, 0x70, 0x11}},
      {"Modbus_TCP_Slave_Port", "-1", 54, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Modbus_TCP_Slave_Port", "$1F6", 54, {0xF6, 0x01, 0xF6, 0x01}},
      {"Modbus_TCP_Slave_Port", "44818", 54, {0x12, 0xAF, 0x12, 0xAF}},
      {"Modbus_TCP_Slave_Port", "port", 54, {0xF6, 0x01, 0xF6, 0x01}},
      {"Modbus_TCP_Slave_Port", std::nullopt, 54, {0xF6, 0x01, 0xF6, 0x01}},
      // data sizes: all 32 bits, two's complement
      {"EtherNetIP_NB_Input", "-1", 116, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"EtherNetIP_NB_Input", "500", 116, {0xF4, 0x01, 0x00, 0x00}},
      {"EtherNetIP_NB_Input", "2147483647", 116, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"EtherNetIP_NB_Input", "-2147483648", 116, {0x00, 0x00, 0x00, 0x80}},
      {"EtherNetIP_NB_Input", "lots", 116, {0xF0, 0x01, 0x00, 0x00}},
      {"EtherNetIP_NB_Output", "$FFFF", 120, {0xFF, 0xFF, 0x00, 0x00}},
      {"EtherNetIP_NB_Output", std::nullopt, 120, {0xF0, 0x01, 0x00, 0x00}},
      // the first of two elements of one name counts
      {"EtherNetIP_IP2", "7</EtherNetIP_IP2><EtherNetIP_IP2>9", 41, {7}},
  };
  Temp_Folder tmp;
  const Device_Image golden = Load_Hex_Image("image/mixed_example.hex");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " = " + (c.content ? "\"" + *c.content + "\"" : "(missing)"));
    Device_Image expected = golden;
    for (size_t i = 0; i < c.bytes.size(); ++i) expected[c.offset + i] = c.bytes[i];
    Seal(expected);
    EXPECT_IMAGE_EQ(Build_From_Xml(tmp, Mixed_Example_Xml_With(c.element, c.content)), expected);
  }
}

TEST(Build_Device_Image, OnlyASwitchOfExactlyOneKeepsTheGateway) {
  struct Switch_Case {
    std::optional<std::string> content;
    bool keeps;
  };
  const Switch_Case cases[] = {
      {"1", true},     {"<![CDATA[1]]>", true}, {"0", false},       {"", false},    {" 1", false},
      {"1 ", false},   {"01", false},           {"$1", false},      {"true", false}, {"yes", false},
      {std::nullopt, false}, {"<v>1</v>", false},
  };
  const Address kept_eip{192, 168, 0, 1}, kept_modbus{192, 168, 1, 1}, none{255, 255, 255, 255};
  Temp_Folder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? "\"" + *c.content + "\"" : "(missing)");
    Device_Parameters eip =
        Decode_Image(Build_From_Xml(tmp, Mixed_Example_Xml_With("EtherNetIP_EN_GAT", c.content)));
    EXPECT_EQ(eip.EtherNetIP_GAT, c.keeps ? kept_eip : none);
    EXPECT_EQ(eip.Modbus_TCP_Slave_GAT, kept_modbus);  // the other group is not affected

    Device_Parameters modbus =
        Decode_Image(Build_From_Xml(tmp, Mixed_Example_Xml_With("Modbus_TCP_Slave_EN_GAT", c.content)));
    EXPECT_EQ(modbus.Modbus_TCP_Slave_GAT, c.keeps ? kept_modbus : none);
    EXPECT_EQ(modbus.EtherNetIP_GAT, none);
  }
}

TEST(Build_Device_Image, EtherNetIPPortReachesNoByte) {
  Temp_Folder tmp;
  const Device_Image golden = Load_Hex_Image("image/mixed_example.hex");
  const std::optional<std::string> ports[] = {"502", "0", "", "port", std::nullopt, "<p/>"};
  for (const auto& port : ports) {
    SCOPED_TRACE(port.value_or("(missing)"));
    EXPECT_IMAGE_EQ(Build_From_Xml(tmp, Mixed_Example_Xml_With("EtherNetIP_PORT", port)), golden);
  }
}

TEST(Build_Device_Image, UnparsableFileStopsTheBuildBeforeTheImage) {
  Temp_Folder tmp;
  const std::string file = tmp / "ParGen.xml";
  const std::string broken[] = {"", "<Par_Gen>", "not xml at all", "<!-- only a comment -->",
                                "<Par_Gen><EtherNetIP_IP1>1</EtherNetIP_IP2></Par_Gen>"};
  for (const auto& text : broken) {
    SCOPED_TRACE("\"" + text + "\"");
    Write_File(file, text);
    Device_Parameters p;
    Device_Image image = Filled(0x5A);
    try {
      Build_Device_Image(p, image, file);
      ADD_FAILURE() << "no error raised";
    } catch (const Xml_Parse_Error& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_IMAGE_EQ(image, Filled(0x5A));
  }

  // A folder where the file should be cannot be read either: an error (a read
  // error, not a parse error), not defaults.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  Device_Parameters p;
  Device_Image image = Filled(0x5A);
  EXPECT_THROW(Build_Device_Image(p, image, file), Xml_Read_Error);
  EXPECT_IMAGE_EQ(image, Filled(0x5A));
}

}  // namespace
}  // namespace tessora::test
