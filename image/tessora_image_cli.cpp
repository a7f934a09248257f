// tessora-image: builds, shows and verifies the converter's device image
// (bank.bin) without the window program. "build" runs the same functions as
// Update Device, so the file it writes is byte-identical.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/Workspace_State.h"
#include "base/Xml_File.h"
#include "image/Device_Image.h"

namespace {

using namespace tessora;

// Turns one command and one path into an exit status, sending results to standard output and most
// complaints to standard error. main checks the command and the argument count, then hands the
// path to Build, Show or Verify. Build goes from ParGen.xml through an image in memory to the
// saved file. Show and Verify both start with Load_Image, which reads through Read_Image_File and
// ends the command early unless the size is exactly kImage_Size, so that no checksum is taken over
// a partly filled image.
constexpr int kExit_Ok = 0;
constexpr int kExit_Inconsistent = 1;
constexpr int kExit_Usage = 2;
constexpr int kExit_File = 3;

// The exit statuses are repeated here as plain digits, so a change to a kExit_ constant has to be
// made in this text too.
const char* const kUsage =
    "Usage:\n"
    "  tessora-image build PROJECT_FOLDER\n"
    "      Builds the device image from PROJECT_FOLDER/ParGen.xml and writes it to\n"
    "      PROJECT_FOLDER/bin/bank.bin, exactly as Update Device does (a missing\n"
    "      ParGen.xml gives the image of the record defaults; a missing bin folder\n"
    "      is created). The old bank.bin is replaced only by a complete new file.\n"
    "  tessora-image show IMAGE\n"
    "      Prints the addresses, masks, gateways, ports and data sizes held in a\n"
    "      2048-byte image, and its stored and computed checksums.\n"
    "  tessora-image verify IMAGE\n"
    "      Checks that IMAGE is 2048 bytes long and that its stored checksum equals\n"
    "      the sum of bytes 0 to 2043.\n"
    "  tessora-image --help | -h\n"
    "\n"
    "Exit status:\n"
    "  0  success (verify: the image is consistent)\n"
    "  1  the image is not consistent: wrong size or checksum mismatch\n"
    "     (show still prints what it can)\n"
    "  2  usage error: unknown command, missing or extra argument\n"
    "  3  a file could not be read or written, or ParGen.xml is not well-formed\n";

// Returning the status lets main print the message and leave in one return statement.
int Usage_Error(const std::string& message) {
  std::cerr << "tessora-image: " << message << "\n" << "Try 'tessora-image --help'.\n";
  return kExit_Usage;
}

// Reads an image file. Returns false with `error` set when it cannot be read;
// `size` is the file's length, which may differ from 2048.
bool Read_Image_File(const std::string& path, Device_Image& image, uint64_t& size, std::string& error) {
  struct stat st {};
  // stat comes before the open because its result serves twice: for the folder test here and for
  // the length of a regular file below.
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  // On Linux a folder can be opened for reading and fails only at the read, so it is turned away
  // here with a clearer reason.
  if (S_ISDIR(st.st_mode)) {
    error = "cannot read \"" + path + "\": it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  // One byte more than an image, so that a longer file shows as too long even
  // when it is not a regular file and stat gives no size.
  std::vector<char> buffer(kImage_Size + 1);
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here, so only
  // bad() counts as a read error. gcount() then tells how much arrived, for example 2048 for a
  // proper image.
  in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  if (in.bad()) {
    error = "cannot read \"" + path + "\": read error";
    return false;
  }
  uint64_t got = static_cast<uint64_t>(in.gcount());
  // A regular file reports its full length, so one of 5000 bytes is shown as 5000 although only
  // 2049 were read. A pipe has no such length, and its size is what arrived, at most 2049.
  size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : got;
  image.fill(0);
  // The first bound drops the extra byte of a long file, and the second leaves the zeros from
  // fill() after the end of a short one.
  for (size_t i = 0; i < image.size() && i < got; ++i) image[i] = static_cast<uint8_t>(buffer[i]);
  return true;
}

std::string Gateway_Text(const Address& a) {
  if (a == Address{255, 255, 255, 255}) return "none";
  return Dotted(a);
}

std::string Hex32(uint32_t v) {
  // The text needs 11 bytes: "0x", eight digits and the terminating zero. For example, 43 gives
  // 0x0000002B.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

int Build(const std::string& project) {
  struct stat st {};
  if (::stat(project.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "tessora-image: \"" << project << "\" is not a project folder\n";
    return kExit_File;
  }
  const std::string pargen = Join_Path(project, "ParGen.xml");
  Device_Parameters parameters;
  Device_Image image{};
  try {
    // A parse error leaves through the catch before Save_Image_File is called, so the bank.bin
    // already in the project stays as it was.
    Build_Device_Image(parameters, image, pargen);
  } catch (const Xml_Parse_Error& e) {
    std::cerr << "tessora-image: " << e.what() << "\nNothing was written.\n";
    return kExit_File;
  }
  Write_Result written = Save_Image_File(project, image);
  if (!written) {
    std::cerr << "tessora-image: " << written.Error << "\n";
    return kExit_File;
  }
  struct stat pst {};
  // This decides only about the note. The image is saved by now, and the status is 0 either way.
  if (::stat(pargen.c_str(), &pst) != 0)
    std::cout << "No ParGen.xml in the project: the image holds the record defaults.\n";
  std::cout << "Wrote " << Image_File_Path(project) << " (" << kImage_Size << " bytes, checksum "
            << Image_Checksum_Of(image) << ")\n";
  return kExit_Ok;
}

// Reads a whole image for show and verify; on failure prints why (to `out`
// for a file of the wrong size) and gives the exit status.
std::optional<int> Load_Image(const std::string& path, Device_Image& image, uint64_t& size, std::ostream& out,
                              const char* prefix) {
  std::string error;
  if (!Read_Image_File(path, image, size, error)) {
    std::cerr << "tessora-image: " << error << "\n";
    return kExit_File;
  }
  if (size != kImage_Size) {
    // Show passes std::cerr and the program's prefix, while Verify passes std::cout and no prefix,
    // because there the wrong size is the answer asked for.
    out << prefix << "\"" << path << "\" is not a device image: wrong size: " << size << " bytes, expected "
        << kImage_Size << "\n";
    return kExit_Inconsistent;
  }
  // An empty result means "carry on": the image holds all its bytes. A held value is the exit
  // status to return.
  return std::nullopt;
}

int Show(const std::string& path) {
  Device_Image image{};
  uint64_t size = 0;
  // The condition tests whether a status is held, not whether it is zero.
  if (auto failed = Load_Image(path, image, size, std::cerr, "tessora-image: ")) return *failed;
  const Device_Parameters p = Decode_Image(image);
  const uint32_t stored = Stored_Image_Checksum(image);
  const uint32_t computed = Image_Checksum_Of(image);
  std::cout << "Image: " << path << " (" << size << " bytes)\n"
            << "EtherNet/IP\n"
            << "  Address:      " << Dotted(p.EtherNetIP_IP) << "\n"
            << "  Subnet mask:  " << Dotted(p.EtherNetIP_SM) << "\n"
            << "  Gateway:      " << Gateway_Text(p.EtherNetIP_GAT) << "\n"
            << "  Input bytes:  " << p.EtherNetIP_NB_Input << "\n"
            << "  Output bytes: " << p.EtherNetIP_NB_Output << "\n"
            << "Modbus TCP slave\n"
            << "  Address:      " << Dotted(p.Modbus_TCP_Slave_IP) << "\n"
            << "  Subnet mask:  " << Dotted(p.Modbus_TCP_Slave_SM) << "\n"
            << "  Gateway:      " << Gateway_Text(p.Modbus_TCP_Slave_GAT) << "\n"
            << "  Port:         " << p.Modbus_TCP_Slave_Port << "\n"
            << "  Port copy:    " << p.Modbus_TCP_Slave_Port_Copy << "\n"
            << "Checksum\n"
            << "  Stored:       " << stored << " (" << Hex32(stored) << ")\n"
            << "  Computed:     " << computed << " (" << Hex32(computed) << ")\n"
            << "  Consistent:   " << (stored == computed ? "yes" : "NO") << "\n";
  // A mismatch changes the status only after the whole listing has been printed.
  return stored == computed ? kExit_Ok : kExit_Inconsistent;
}

int Verify(const std::string& path) {
  Device_Image image{};
  uint64_t size = 0;
  if (auto failed = Load_Image(path, image, size, std::cout, "")) return *failed;
  const uint32_t stored = Stored_Image_Checksum(image);
  const uint32_t computed = Image_Checksum_Of(image);
  if (stored != computed) {
    std::cout << path << ": checksum mismatch: stored " << stored << ", computed " << computed << "\n";
    return kExit_Inconsistent;
  }
  std::cout << path << ": OK (" << kImage_Size << " bytes, checksum " << computed << ")\n";
  return kExit_Ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage_Error("missing command (build, show or verify)");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return kExit_Ok;
  }
  // The name is checked before the argument count, so a mistyped command without a path is
  // reported as unknown. It also leaves verify as the only command that can reach the last line.
  if (command != "build" && command != "show" && command != "verify")
    return Usage_Error("unknown command \"" + command + "\"");
  if (args.size() < 2)
    return Usage_Error("'" + command + "' needs " + (command == "build" ? "a project folder" : "an image file"));
  if (args.size() > 2) return Usage_Error("too many arguments for '" + command + "'");
  if (args[1].empty()) return Usage_Error("empty path for '" + command + "'");
  if (command == "build") return Build(args[1]);
  if (command == "show") return Show(args[1]);
  return Verify(args[1]);
}
