#pragma once
// The machine a Windows program is built for, read from its PE header: the
// updater may be a 32-bit or a 64-bit program, and a Wine without its 32-bit
// part cannot start a 32-bit one.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessora {

enum class Pe_Machine {
  Unknown,  // not a PE file, cut short, or a header that cannot be read
  I386,     // IMAGE_FILE_MACHINE_I386, 0x14c: a 32-bit x86 program
  X86_64,   // IMAGE_FILE_MACHINE_AMD64, 0x8664: a 64-bit x86 program
  Other,    // a PE file for another machine (ARM, Itanium, ...)
};

// The bytes a header is read from: the file's first kPe_Head_Size bytes. A
// PE header whose signature lies beyond them counts as Unknown.
inline constexpr size_t kPe_Head_Size = 64 * 1024;

// Reads the machine from the first bytes of a file: "MZ", the 32-bit offset
// e_lfanew at 0x3C, "PE\0\0" at that offset and the 16-bit machine after it
// (all little-endian). Every offset is checked against the bytes given.
Pe_Machine Pe_Machine_Of_Bytes(std::string_view head);

// The same for a file (its first kPe_Head_Size bytes); Unknown when it
// cannot be read.
Pe_Machine Pe_Machine_Of_File(const std::string& file);

}  // namespace tessora
