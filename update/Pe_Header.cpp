/*
 * Finds the machine a program is built for by following its DOS header to the PE signature. The
 * file reader only loads the head; the byte parser judges it, and empty bytes give Unknown.
 */
#include "update/Pe_Header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessora {

namespace {

uint32_t Little_Endian(std::string_view bytes, size_t at, size_t count) {
  uint32_t value = 0;
  // Takes the highest byte first, so 64 86 becomes 0x8664. The caller must have checked the range.
  for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

Pe_Machine Pe_Machine_Of_Bytes(std::string_view head) {
  constexpr size_t kLfanew_At = 0x3C;
  if (head.size() < kLfanew_At + 4 || head[0] != 'M' || head[1] != 'Z') return Pe_Machine::Unknown;
  const uint32_t pe = Little_Endian(head, kLfanew_At, 4);
  // The signature (4 bytes) and the machine (2 bytes) must lie inside the
  // bytes read; compared without adding to the untrusted offset.
  if (pe > head.size() || head.size() - pe < 6) return Pe_Machine::Unknown;
  // The explicit length 4 keeps the two zero bytes; a plain literal would end at "PE".
  if (head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return Pe_Machine::Unknown;
  switch (Little_Endian(head, pe + 4, 2)) {
    case 0x014C: return Pe_Machine::I386;
    case 0x8664: return Pe_Machine::X86_64;
    default: return Pe_Machine::Other;
  }
}

Pe_Machine Pe_Machine_Of_File(const std::string& file) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then
  // passes over it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Pe_Machine::Unknown;
  std::string head;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    head.resize(kPe_Head_Size);
    size_t got = 0;
    while (got < head.size()) {
      const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Drops the unfilled zero bytes, so offsets are checked against what was really read.
    head.resize(got);
  }
  ::close(fd);
  return Pe_Machine_Of_Bytes(head);
}

}  // namespace tessora
