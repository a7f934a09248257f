/*
 * Turns a parameter record into the configuration image and back, and writes the image into the
 * project's bin folder. A record gets its defaults first, then five fields are cleared, then the
 * values of ParGen.xml are laid over it, and last it is serialised with its checksum behind it;
 * resetting the defaults later would wipe out the other steps. The writer and the reader each keep
 * a running offset while the same field walk drives them. The checksum functions look at finished
 * bytes alone, so they need no record.
 */
#include "image/Device_Image.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>

#include "base/Text_To_Int.h"
#include "base/Workspace_State.h"
#include "pargen/ParGen_File.h"

namespace tessora {

namespace {

// The one place that states the order of the record in the image. Both the
// writer and the reader walk it, so Compile_Image and Decode_Image cannot
// disagree about where a field lives.
template <class Record, class Io>
void Walk_Record(Record& p, Io& io) {
  // A field's place follows only from the widths before it: four uint32_t fill bytes 0 to 15, so
  // the next field lands at 16. A changed width or an added line shifts every later field up to
  // the gap.
  io.Field(p.Field_0);
  io.Field(p.Field_16);
  io.Field(p.Field_18);
  io.Field(p.Field_20);
  io.Field(p.Field_24);
  io.Field(p.EtherNetIP_IP);
  io.Field(p.EtherNetIP_SM);
  io.Field(p.EtherNetIP_GAT);
  io.Field(p.Field_52);
  io.Field(p.Modbus_TCP_Slave_Port);
  io.Field(p.Modbus_TCP_Slave_Port_Copy);
  io.Field(p.Field_58);
  io.Field(p.Field_60);
  io.Field(p.Field_64);
  io.Field(p.Field_66);
  io.Field(p.Field_68);
  io.Field(p.Field_72);
  io.Field(p.Field_80);
  io.Field(p.Field_96);
  io.Field(p.Field_97);
  io.Field(p.Field_98);
  io.Field(p.Field_99);
  io.Field(p.Field_100);
  io.Field(p.Field_104);
  io.Field(p.Field_108);
  io.Field(p.EtherNetIP_NB_Input);
  io.Field(p.EtherNetIP_NB_Output);
  io.Field(p.Field_124);
  io.Field(p.Field_128);
  io.Field(p.Field_132);
  io.Field(p.Field_136);
  io.Field(p.Field_256);
  io.Field(p.Field_260);
  io.Field(p.Modbus_TCP_Slave_IP);
  io.Field(p.Modbus_TCP_Slave_SM);
  io.Field(p.Modbus_TCP_Slave_GAT);
  io.Field(p.Field_316);
  io.Field(p.Field_320);
  io.Field(p.Field_324);
  io.Field(p.Field_352);
  io.Field(p.Field_440);
  io.Field(p.Field_456);
  io.Field(p.Field_472);
  io.Field(p.Field_488);
  io.Field(p.Field_508);
  io.Field(p.Field_524);
  io.Field(p.Field_540);
  io.Field(p.Field_556);
  // Field_556 ends the head at 556 + 8 * 4 = 588. The tail then starts at 1912 whatever the head's
  // length up to there, and its 128 + 4 bytes end at 2044, where the checksum belongs.
  io.Gap();
  io.Field(p.Field_1912);
  io.Field(p.Field_2040);
}

// Lets Field choose at compile time between walking an array's elements and handling a single
// integer.
template <class T>
struct Is_Std_Array : std::false_type {};
template <class T, size_t N>
struct Is_Std_Array<std::array<T, N>> : std::true_type {};

// Writes fields little-endian at a running offset and sums every byte written.
class Image_Writer {
 public:
  explicit Image_Writer(Device_Image& image) : image_(image) {}

  template <class T>
  void Field(const T& value) {
    if constexpr (Is_Std_Array<T>::value) {
      for (const auto& element : value) Field(element);
    } else {
      static_assert(std::is_integral_v<T>);
      // Unsigned, so that the shifts below also work on the bit pattern of a negative size. An
      // int32_t of 496 (0x1F0) goes out as F0 01 00 00 and adds 240 + 1 = 241 to the sum.
      auto bits = static_cast<std::make_unsigned_t<T>>(value);
      for (size_t i = 0; i < sizeof(T); ++i) {
        uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
        image_[offset_++] = byte;
        sum_ += byte;
      }
    }
  }

  // The zeros are written out so that a reused image keeps no old bytes here; they can stay out of
  // the sum because they add nothing.
  void Gap() {
    while (offset_ < kRecord_Tail_Begin) image_[offset_++] = 0;
  }

  size_t Offset() const { return offset_; }
  uint32_t Sum() const { return sum_; }

 private:
  Device_Image& image_;
  size_t offset_ = 0;
  uint32_t sum_ = 0;
};

class Image_Reader {
 public:
  explicit Image_Reader(const Device_Image& image) : image_(image) {}

  template <class T>
  void Field(T& value) {
    if constexpr (Is_Std_Array<T>::value) {
      for (auto& element : value) Field(element);
    } else {
      static_assert(std::is_integral_v<T>);
      std::make_unsigned_t<T> bits = 0;
      // Each byte is widened before the shift: as a plain int, a top byte of 128 or more moved up
      // by 24 would reach the sign bit.
      for (size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(image_[offset_++]) << (8 * i));
      value = static_cast<T>(bits);
    }
  }

  void Gap() { offset_ = kRecord_Tail_Begin; }

 private:
  const Device_Image& image_;
  size_t offset_ = 0;
};

void Put_LE32(Device_Image& image, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A text of the window's values as a number; the fallback when it is no whole number.
Address To_Address(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                   const Address& fallback) {
  const std::string* texts[4] = {&a, &b, &c, &d};
  Address out{};
  // The fallback works number by number, so one unreadable text does not discard the other three.
  // The cast keeps the low 8 bits: 300 becomes 44.
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(Text_To_Int(*texts[i], fallback[i]));
  return out;
}

constexpr Address kFallback_IP{192, 168, 0, 5};
constexpr Address kFallback_SM{255, 255, 255, 0};
constexpr Address kFallback_GAT{192, 168, 0, 1};
constexpr int32_t kFallback_NB = 496;
constexpr int32_t kFallback_Modbus_Port = 502;

}  // namespace

void Set_Default_Parameters(Device_Parameters& p) { p = Device_Parameters{}; }

void Clear_ParGen_Fields(Device_Parameters& p) {
  // On a record fresh from its defaults only Field_96 (128) and Field_132 (1) really change; the
  // other three are 0 already.
  p.Field_58 = 0;
  p.Field_96 = 0;
  p.Field_97 = 0;
  p.Field_99 = 0;
  p.Field_132 = 0;
}

void Overlay_ParGen_Values(Device_Parameters& p, const ParGen_Values& v) {
  p.EtherNetIP_IP = To_Address(v.E_IP1, v.E_IP2, v.E_IP3, v.E_IP4, kFallback_IP);
  p.EtherNetIP_SM = To_Address(v.E_SM1, v.E_SM2, v.E_SM3, v.E_SM4, kFallback_SM);
  // Only a ticked gateway keeps its numbers.
  p.EtherNetIP_GAT = v.CB_EN_GAT ? To_Address(v.E_GAT1, v.E_GAT2, v.E_GAT3, v.E_GAT4, kFallback_GAT)
                                 : Address{255, 255, 255, 255};
  // E_PORT is fixed on the device: no field of the image takes it.
  p.EtherNetIP_NB_Input = Text_To_Int(v.E_NB_Input, kFallback_NB);
  p.EtherNetIP_NB_Output = Text_To_Int(v.E_NB_Output, kFallback_NB);
  p.Modbus_TCP_Slave_IP = To_Address(v.E_IP1_Modbus_TCP_Slave, v.E_IP2_Modbus_TCP_Slave, v.E_IP3_Modbus_TCP_Slave,
                                     v.E_IP4_Modbus_TCP_Slave, kFallback_IP);
  p.Modbus_TCP_Slave_SM = To_Address(v.E_SM1_Modbus_TCP_Slave, v.E_SM2_Modbus_TCP_Slave, v.E_SM3_Modbus_TCP_Slave,
                                     v.E_SM4_Modbus_TCP_Slave, kFallback_SM);
  // The fallback address applies to unreadable texts of a ticked gateway only; when it is not
  // ticked, the texts are not looked at.
  p.Modbus_TCP_Slave_GAT = v.CB_En_GAT_Modbus_TCP_Slave
                               ? To_Address(v.E_GAT1_Modbus_TCP_Slave, v.E_GAT2_Modbus_TCP_Slave,
                                            v.E_GAT3_Modbus_TCP_Slave, v.E_GAT4_Modbus_TCP_Slave, kFallback_GAT)
                               : Address{255, 255, 255, 255};
  // The cast keeps the low 16 bits, so 70000 would become 4464; the rules that limit the port are
  // tested elsewhere, not here.
  p.Modbus_TCP_Slave_Port = static_cast<uint16_t>(Text_To_Int(v.E_Port_Modbus_TCP_Slave, kFallback_Modbus_Port));
  // Offsets 54 and 56 must carry the same port; without this line the copy would stay at its
  // default of 44818.
  p.Modbus_TCP_Slave_Port_Copy = p.Modbus_TCP_Slave_Port;
}

bool Load_ParGen_Parameters(Device_Parameters& p, const std::string& ParGen_File) {
  Clear_ParGen_Fields(p);
  // The same reader as Set Communication's: a missing element is the
  // window's default, which is also this field's fallback.
  const std::optional<ParGen_Values> values = Read_Saved_ParGen_File(ParGen_File);
  if (!values) return false;
  Overlay_ParGen_Values(p, *values);
  return true;
}

int Compile_Image(const Device_Parameters& p, Device_Image& image) {
  Image_Writer writer(image);
  Walk_Record(p, writer);
  // The walk has ended at 2044, which must equal kChecksum_Offset, since Stored_Image_Checksum
  // reads from that fixed place. The four checksum bytes are not part of the sum.
  Put_LE32(image, writer.Offset(), writer.Sum());
  return static_cast<int>(writer.Offset() + 4);
}

bool Build_Device_Image(Device_Parameters& p, Device_Image& image, const std::string& ParGen_File) {
  Set_Default_Parameters(p);
  // May throw; the record then holds the defaults with the five fields cleared, and the caller's
  // image has not been touched yet.
  const bool read = Load_ParGen_Parameters(p, ParGen_File);
  Compile_Image(p, image);
  return read;
}

std::string Image_File_Path(const std::string& Project_Path) {
  return Join_Path(Join_Path(Project_Path, "bin"), "bank.bin");
}

size_t Add_Image_File(Atomic_Batch& batch, const std::string& Project_Path, const Device_Image& image) {
  const std::string bin = Join_Path(Project_Path, "bin");
  const std::string file = Image_File_Path(Project_Path);
  struct stat st {};
  // stat follows links, so a bin that links to an existing folder passes here and is judged by the
  // write. EEXIST also covers a folder that another process made in the meantime. mkdir creates
  // one level only, so a missing project folder ends as a failure.
  if (::stat(bin.c_str(), &st) != 0) {
    // A project that lost its bin folder gets it back instead of losing the image.
    // (A dangling link named bin is left to the write, which refuses it.)
    if (errno != ENOENT || (::mkdir(bin.c_str(), 0777) != 0 && errno != EEXIST)) {
      // Copied before the message is put together, because later calls may change errno. It is the
      // error of stat, or that of mkdir when stat reported ENOENT.
      const std::string reason = std::strerror(errno);
      // The failure becomes an entry of the batch too, so the caller gets an index on either path.
      return batch.Add_Failure(Write_Result{
          false, "Cannot write \"" + file + "\": cannot create the folder \"" + bin + "\": " + reason, file, reason});
    }
  }
  // The image belongs to the configuration folder: neither a linked bank.bin
  // nor a linked bin folder may carry it anywhere else.
  return batch.Add(file, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), Project_Path);
}

Write_Result Save_Image_File(const std::string& Project_Path, const Device_Image& image) {
  Atomic_Batch batch;
  Add_Image_File(batch, Project_Path, image);
  batch.Replace();
  // The batch is new and holds this one entry, a failed folder creation included, so its index is
  // 0.
  return batch.Result(0);
}

uint32_t Image_Checksum_Of(const Device_Image& image) {
  uint32_t sum = 0;
  // Counts the gap as well, so a stray non-zero byte there changes the sum although Decode_Image
  // skips it. The largest sum, 2044 * 255 = 521220, fits easily.
  for (size_t i = 0; i < kChecksum_Offset; ++i) sum += image[i];
  return sum;
}

uint32_t Stored_Image_Checksum(const Device_Image& image) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(image[kChecksum_Offset + i]) << (8 * i);
  return value;
}

bool Image_Is_Consistent(const Device_Image& image) {
  // An image of zeros also matches, 0 against 0, so a match alone does not tell that an image was
  // built.
  return Stored_Image_Checksum(image) == Image_Checksum_Of(image);
}

Device_Parameters Decode_Image(const Device_Image& image) {
  Device_Parameters p;
  Image_Reader reader(image);
  // Overwrites every default in the record. The checksum is not tested here; a caller that depends
  // on it has to ask Image_Is_Consistent itself.
  Walk_Record(p, reader);
  return p;
}

std::string Dotted(const Address& a) {
  // to_string takes each uint8_t as an int, so the numbers come out as digits and not as
  // characters.
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

}  // namespace tessora
