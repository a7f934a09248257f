#include "image/Device_Image.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>

#include "base/Text_To_Int.h"
#include "base/Workspace_State.h"
#include "base/Xml_File.h"

namespace tessora {

namespace {

// The one place that states the order of the record in the image. Both the
// writer and the reader walk it, so Compile_Image and Decode_Image cannot
// disagree about where a field lives.
template <class Record, class Io>
void Walk_Record(Record& p, Io& io) {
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
  io.Gap();
  io.Field(p.Field_1912);
  io.Field(p.Field_2040);
}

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
      auto bits = static_cast<std::make_unsigned_t<T>>(value);
      for (size_t i = 0; i < sizeof(T); ++i) {
        uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
        image_[offset_++] = byte;
        sum_ += byte;
      }
    }
  }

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

// Text of the element, converted; the fallback when the element is missing,
// holds no plain text or no whole number.
int32_t Element_Int(const Xml_Node* root, const char* element, int32_t fallback) {
  std::optional<std::string> text = Child_Text(root, element);
  if (!text) return fallback;
  return Text_To_Int(*text, fallback);
}

void Load_Address(const Xml_Node* root, const char* const (&elements)[4], const Address& fallback, Address& field) {
  for (size_t i = 0; i < 4; ++i)
    field[i] = static_cast<uint8_t>(Element_Int(root, elements[i], fallback[i]));
}

// Right after its four numbers: only a switch of exactly "1" keeps the gateway.
void Apply_Gateway_Switch(const Xml_Node* root, const char* element, Address& gateway) {
  std::optional<std::string> text = Child_Text(root, element);
  if (!text || *text != "1") gateway = {255, 255, 255, 255};
}

constexpr Address kFallback_IP{192, 168, 0, 5};
constexpr Address kFallback_SM{255, 255, 255, 0};
constexpr Address kFallback_GAT{192, 168, 0, 1};
constexpr int32_t kFallback_NB = 496;
constexpr int32_t kFallback_Modbus_Port = 502;

}  // namespace

void Set_Default_Parameters(Device_Parameters& p) { p = Device_Parameters{}; }

bool Load_ParGen_Parameters(Device_Parameters& p, const std::string& ParGen_File) {
  p.Field_58 = 0;
  p.Field_96 = 0;
  p.Field_97 = 0;
  p.Field_99 = 0;
  p.Field_132 = 0;

  Xml_Document doc;
  if (Load_Xml_File(ParGen_File, doc) == Xml_Load::Missing) return false;
  // The first top-level element, so that a declaration or a comment in front
  // of it does not hide the parameters.
  const Xml_Node* root = Xml_Root(doc);

  static constexpr const char* kEIP_IP[4] = {"EtherNetIP_IP1", "EtherNetIP_IP2", "EtherNetIP_IP3", "EtherNetIP_IP4"};
  static constexpr const char* kEIP_SM[4] = {"EtherNetIP_SM1", "EtherNetIP_SM2", "EtherNetIP_SM3", "EtherNetIP_SM4"};
  static constexpr const char* kEIP_GAT[4] = {"EtherNetIP_GAT1", "EtherNetIP_GAT2", "EtherNetIP_GAT3",
                                              "EtherNetIP_GAT4"};
  static constexpr const char* kMB_IP[4] = {"Modbus_TCP_Slave_IP1", "Modbus_TCP_Slave_IP2", "Modbus_TCP_Slave_IP3",
                                            "Modbus_TCP_Slave_IP4"};
  static constexpr const char* kMB_SM[4] = {"Modbus_TCP_Slave_SM1", "Modbus_TCP_Slave_SM2", "Modbus_TCP_Slave_SM3",
                                            "Modbus_TCP_Slave_SM4"};
  static constexpr const char* kMB_GAT[4] = {"Modbus_TCP_Slave_GAT1", "Modbus_TCP_Slave_GAT2",
                                             "Modbus_TCP_Slave_GAT3", "Modbus_TCP_Slave_GAT4"};

  Load_Address(root, kEIP_IP, kFallback_IP, p.EtherNetIP_IP);
  Load_Address(root, kEIP_SM, kFallback_SM, p.EtherNetIP_SM);
  Load_Address(root, kEIP_GAT, kFallback_GAT, p.EtherNetIP_GAT);
  Apply_Gateway_Switch(root, "EtherNetIP_EN_GAT", p.EtherNetIP_GAT);
  // EtherNetIP_PORT is fixed on the device: no field of the image takes it.
  p.EtherNetIP_NB_Input = Element_Int(root, "EtherNetIP_NB_Input", kFallback_NB);
  p.EtherNetIP_NB_Output = Element_Int(root, "EtherNetIP_NB_Output", kFallback_NB);
  Load_Address(root, kMB_IP, kFallback_IP, p.Modbus_TCP_Slave_IP);
  Load_Address(root, kMB_SM, kFallback_SM, p.Modbus_TCP_Slave_SM);
  Load_Address(root, kMB_GAT, kFallback_GAT, p.Modbus_TCP_Slave_GAT);
  Apply_Gateway_Switch(root, "Modbus_TCP_Slave_EN_GAT", p.Modbus_TCP_Slave_GAT);
  p.Modbus_TCP_Slave_Port = static_cast<uint16_t>(Element_Int(root, "Modbus_TCP_Slave_Port", kFallback_Modbus_Port));
  p.Modbus_TCP_Slave_Port_Copy = p.Modbus_TCP_Slave_Port;
  return true;
}

int Compile_Image(const Device_Parameters& p, Device_Image& image) {
  Image_Writer writer(image);
  Walk_Record(p, writer);
  Put_LE32(image, writer.Offset(), writer.Sum());
  return static_cast<int>(writer.Offset() + 4);
}

bool Build_Device_Image(Device_Parameters& p, Device_Image& image, const std::string& ParGen_File) {
  Set_Default_Parameters(p);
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
  if (::stat(bin.c_str(), &st) != 0) {
    // A project that lost its bin folder gets it back instead of losing the image.
    // (A dangling link named bin is left to the write, which refuses it.)
    if (errno != ENOENT || (::mkdir(bin.c_str(), 0777) != 0 && errno != EEXIST)) {
      const std::string reason = std::strerror(errno);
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
  return batch.Result(0);
}

uint32_t Image_Checksum_Of(const Device_Image& image) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kChecksum_Offset; ++i) sum += image[i];
  return sum;
}

uint32_t Stored_Image_Checksum(const Device_Image& image) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(image[kChecksum_Offset + i]) << (8 * i);
  return value;
}

bool Image_Is_Consistent(const Device_Image& image) {
  return Stored_Image_Checksum(image) == Image_Checksum_Of(image);
}

Device_Parameters Decode_Image(const Device_Image& image) {
  Device_Parameters p;
  Image_Reader reader(image);
  Walk_Record(p, reader);
  return p;
}

std::string Dotted(const Address& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

}  // namespace tessora
