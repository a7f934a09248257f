#pragma once
// Helpers shared by the image and parameter-file tests: a temporary folder,
// whole-file reads and writes, the hex fixtures and a ParGen.xml builder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/Device_Image.h"

namespace tessora::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything
// in it (write bits restored first) when the object goes.
class Temp_Folder {
 public:
  Temp_Folder() {
    std::string templ = (fs::temp_directory_path() / "tessora-image-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~Temp_Folder() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  Temp_Folder(const Temp_Folder&) = delete;
  Temp_Folder& operator=(const Temp_Folder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void Write_File(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write test file " + path);
}

inline std::string Data_Path(const std::string& relative) { return std::string(TESSORA_TEST_DATA) + "/" + relative; }

// Reads a hex fixture: "#" starts a comment line, a token ending in ":" is a
// line offset and is checked, every other token is one byte in hex.
inline Device_Image Load_Hex_Image(const std::string& relative) {
  std::ifstream in(Data_Path(relative));
  if (!in) throw std::runtime_error("missing fixture " + relative);
  std::vector<uint8_t> bytes;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      if (token.back() == ':') {
        if (std::stoul(token.substr(0, token.size() - 1)) != bytes.size())
          throw std::runtime_error("offset out of step in " + relative + ": " + token);
        continue;
      }
      bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
  }
  if (bytes.size() != kImage_Size) throw std::runtime_error("fixture " + relative + " is not 2048 bytes");
  Device_Image image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

inline std::string Image_Bytes(const Device_Image& image) {
  return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// Lists the offsets where two images differ, for readable failures.
inline std::string Image_Differences(const Device_Image& actual, const Device_Image& expected) {
  std::ostringstream out;
  int shown = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    if (shown++ < 16) out << " @" << i << ": got " << int(actual[i]) << " want " << int(expected[i]) << ";";
  }
  if (shown > 16) out << " ... " << shown << " bytes differ";
  return out.str();
}

#define EXPECT_IMAGE_EQ(actual, expected) \
  EXPECT_TRUE((actual) == (expected)) << ::tessora::test::Image_Differences((actual), (expected))

// The elements of the mixed example, raw XML content, in written order.
inline std::vector<std::pair<std::string, std::string>> Mixed_Example_Elements() {
  return {
      {"EtherNetIP_IP1", "192"},        {"EtherNetIP_IP2", "168"},        {"EtherNetIP_IP3", "0"},
      {"EtherNetIP_IP4", "5"},          {"EtherNetIP_SM1", "255"},        {"EtherNetIP_SM2", "255"},
      {"EtherNetIP_SM3", "255"},        {"EtherNetIP_SM4", "0"},          {"EtherNetIP_GAT1", "192"},
      {"EtherNetIP_GAT2", "168"},       {"EtherNetIP_GAT3", "0"},         {"EtherNetIP_GAT4", "1"},
      {"EtherNetIP_EN_GAT", "0"},       {"EtherNetIP_PORT", "44818"},     {"EtherNetIP_NB_Input", "496"},
      {"EtherNetIP_NB_Output", "496"},  {"Modbus_TCP_Slave_Port", "502"}, {"Modbus_TCP_Slave_IP1", "192"},
      {"Modbus_TCP_Slave_IP2", "168"},  {"Modbus_TCP_Slave_IP3", "1"},    {"Modbus_TCP_Slave_IP4", "10"},
      {"Modbus_TCP_Slave_SM1", "255"},  {"Modbus_TCP_Slave_SM2", "255"},  {"Modbus_TCP_Slave_SM3", "255"},
      {"Modbus_TCP_Slave_SM4", "0"},    {"Modbus_TCP_Slave_GAT1", "192"}, {"Modbus_TCP_Slave_GAT2", "168"},
      {"Modbus_TCP_Slave_GAT3", "1"},   {"Modbus_TCP_Slave_GAT4", "1"},   {"Modbus_TCP_Slave_EN_GAT", "1"},
  };
}

// A ParGen.xml text from the mixed example with one element's raw content
// replaced, or the element left out when `content` is nullopt.
inline std::string Mixed_Example_Xml_With(const std::string& element, std::optional<std::string> content,
                                          const std::string& root = "Par_Gen") {
  std::string xml = "<" + root + ">";
  bool found = false;
  for (auto& [name, text] : Mixed_Example_Elements()) {
    if (name == element) {
      found = true;
      if (!content) continue;
      xml += "<" + name + ">" + *content + "</" + name + ">";
    } else {
      xml += "<" + name + ">" + text + "</" + name + ">";
    }
  }
  if (!found && !element.empty()) throw std::runtime_error("no element " + element);
  return xml + "</" + root + "><!--SW_VERSION = 1.001-->";
}

}  // namespace tessora::test
