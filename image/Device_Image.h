#pragma once
// The converter's configuration image: the parameter record with its
// defaults, its overlay from a project's ParGen.xml, the 2048-byte image with
// its additive checksum, and the writing of Project_Path/bin/bank.bin.
// No window code: the main window and tessora-cli share all of it.

#include <array>
#include <cstdint>
#include <string>

#include "base/Atomic_File.h"

namespace tessora {

using Address = std::array<uint8_t, 4>;  // [0] is the first number of the dotted form

// Every value the image carries, in image order, each with its width and its
// default. Fields without a name are called after their image offset
// (Field_16 lives at offset 16); a run of equal fields is one array named after
// the offset of its first element. There is no padding between the fields in
// the image; the record's own memory layout does not matter, Compile_Image
// walks it field by field.
struct Device_Parameters {
  std::array<uint32_t, 4> Field_0{};   // 0, 4, 8, 12
  uint16_t Field_16 = 8;
  uint16_t Field_18 = 0;
  uint32_t Field_20 = 1;
  std::array<uint32_t, 4> Field_24{};  // 24, 28, 32, 36
  Address EtherNetIP_IP{};             // 40
  Address EtherNetIP_SM{};             // 44
  Address EtherNetIP_GAT{};            // 48
  uint16_t Field_52 = 10000;
  uint16_t Modbus_TCP_Slave_Port = 44818;       // 54
  uint16_t Modbus_TCP_Slave_Port_Copy = 44818;  // 56
  uint16_t Field_58 = 0;
  uint32_t Field_60 = 0;
  uint16_t Field_64 = 8;
  uint16_t Field_66 = 0;
  uint32_t Field_68 = 1;
  std::array<uint32_t, 2> Field_72{};  // 72, 76
  std::array<uint8_t, 16> Field_80{};
  uint8_t Field_96 = 128;
  uint8_t Field_97 = 0;
  uint8_t Field_98 = 0;
  uint8_t Field_99 = 0;
  std::array<uint8_t, 4> Field_100{};
  std::array<uint16_t, 2> Field_104{};  // 104, 106
  std::array<uint32_t, 2> Field_108{};  // 108, 112
  int32_t EtherNetIP_NB_Input = 0;      // 116
  int32_t EtherNetIP_NB_Output = 0;     // 120
  uint32_t Field_124 = 0;
  std::array<uint8_t, 4> Field_128{};    // 128 .. 131
  uint32_t Field_132 = 1;
  std::array<uint32_t, 30> Field_136{};  // 136 .. 252, step 4
  std::array<uint8_t, 4> Field_256{};    // 256 .. 259
  std::array<uint32_t, 11> Field_260{};  // 260 .. 300, step 4
  Address Modbus_TCP_Slave_IP{};         // 304
  Address Modbus_TCP_Slave_SM{};         // 308
  Address Modbus_TCP_Slave_GAT{};        // 312
  std::array<uint16_t, 2> Field_316{};   // 316, 318
  uint32_t Field_320 = 0;
  std::array<uint32_t, 7> Field_324{};
  std::array<uint32_t, 22> Field_352{};  // 352 .. 436, step 4
  std::array<uint8_t, 16> Field_440{};
  std::array<uint8_t, 16> Field_456{};
  std::array<uint8_t, 16> Field_472{};
  std::array<uint8_t, 20> Field_488{};
  std::array<uint8_t, 16> Field_508{};
  std::array<uint8_t, 16> Field_524{};
  std::array<uint8_t, 16> Field_540{};
  std::array<uint32_t, 8> Field_556{};  // 556 .. 584, step 4
  // offsets 588 .. 1911: zero gap of the image, not part of the record
  std::array<uint8_t, 128> Field_1912{};
  uint32_t Field_2040 = 0;

  bool operator==(const Device_Parameters&) const = default;
};

constexpr int kImage_Size = 2048;
constexpr int kRecord_Head_End = 588;    // record fields at 0 .. 587
constexpr int kRecord_Tail_Begin = 1912;  // and at 1912 .. 2043
constexpr int kChecksum_Offset = 2044;

using Device_Image = std::array<uint8_t, kImage_Size>;

// Every field to its default, every element of every array included.
void Set_Default_Parameters(Device_Parameters& p);

struct ParGen_Values;

// The fields at offsets 58, 96, 97, 99 and 132 become 0: what any ParGen.xml
// overlay starts with.
void Clear_ParGen_Fields(Device_Parameters& p);

// Overlays the values as Set Communication reads them: each text read by
// Text_To_Int with its field's fallback (the window's default); address
// numbers keep their low 8 bits, ports their low 16 bits, sizes all 32 bits;
// a gateway keeps its numbers only when ticked, otherwise it becomes
// 255.255.255.255.
void Overlay_ParGen_Values(Device_Parameters& p, const ParGen_Values& v);

// Overlays the values of the project's ParGen.xml. Clears the fields at
// offsets 58, 96, 97, 99 and 132 first; a missing file leaves everything else
// at its default. Each element falls back to its own value when it is missing
// or not a whole number; address numbers keep their low 8 bits, ports their
// low 16 bits, sizes all 32 bits. A gateway keeps its numbers only when its
// switch element is exactly "1", otherwise it becomes 255.255.255.255.
// The file is read by Set Communication's reader (Read_Saved_ParGen_File).
// Returns whether the file was there and read. Throws Xml_Parse_Error when it
// exists but is not well-formed, Xml_Read_Error when it cannot be read.
bool Load_ParGen_Parameters(Device_Parameters& p, const std::string& ParGen_File);

// Serialises the record: little-endian, no padding, the zero gap, and the sum
// of bytes 0 .. 2043 stored little-endian at 2044. Writes all 2048 bytes and
// returns the image length, 2048.
int Compile_Image(const Device_Parameters& p, Device_Image& image);

// Set_Default_Parameters, Load_ParGen_Parameters, Compile_Image; returns
// whether ParGen.xml was there and read. When the file cannot be read or
// parsed the Xml_File_Error passes through and `image` is
// left untouched.
bool Build_Device_Image(Device_Parameters& p, Device_Image& image, const std::string& ParGen_File);

// Project_Path/bin/bank.bin
std::string Image_File_Path(const std::string& Project_Path);

// Writes the 2048 bytes to Project_Path/bin/bank.bin, creating a missing bin
// folder first, replacing the file atomically. On failure the result names the
// file and the reason, and an earlier bank.bin stays as it was. A link (bank.bin
// or bin) whose target lies outside Project_Path is refused: nothing is written.
Write_Result Save_Image_File(const std::string& Project_Path, const Device_Image& image);

// The same write as one entry of a batch (see Atomic_Batch); returns its index.
size_t Add_Image_File(Atomic_Batch& batch, const std::string& Project_Path, const Device_Image& image);

// Sum of bytes 0 .. 2043, each unsigned.
uint32_t Image_Checksum_Of(const Device_Image& image);

// The checksum stored at 2044 .. 2047.
uint32_t Stored_Image_Checksum(const Device_Image& image);

// True when the stored checksum equals the sum of bytes 0 .. 2043.
bool Image_Is_Consistent(const Device_Image& image);

// Reads every field of the record back from an image (the inverse of
// Compile_Image for bytes 0 .. 587 and 1912 .. 2043; the gap and the checksum
// are not part of the record).
Device_Parameters Decode_Image(const Device_Image& image);

// "192.168.0.5"
std::string Dotted(const Address& a);

}  // namespace tessora
