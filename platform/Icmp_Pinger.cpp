/*
 * Sends one ICMP echo request at a time over IPv4 and is polled for its answer, through a socket
 * or through a child process running the system's ping program. Send_Echo resolves the host, picks
 * the transport on first use and records the target; Poll_Reply then collects without waiting,
 * either matching received packets or reading the child's output and exit status. Both paths share
 * the target, the waiting flag and the stored reply, which a new Send_Echo resets before anything
 * else. Failures are thrown, while an empty result means no reply so far or none in time.
 */
#include "platform/Icmp_Pinger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace tessora {

namespace {

constexpr size_t kIcmp_Header_Size = 8;
// The largest IPv4 packet is 65535 bytes with its header, so a received packet is not cut short,
// which would spoil its length and checksum.
constexpr size_t kReceive_Buffer_Size = 65536 + 64;

std::string Error_Text(int error) { return std::system_category().message(error); }

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

// Counts the characters since the last dot in label, so an empty label (".a", "a..b") and one
// above 63 characters are refused. Other characters than letters, digits, hyphen and dot are
// refused too, including underscores and non-ASCII bytes.
bool Is_Host_Name(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !Is_Digit(c) && c != '-') return false;
    if (++label > 63) return false;
  }
  return true;  // a single trailing dot (fully qualified name) is allowed
}

// Internet checksum (RFC 1071) over bytes in network order.
uint16_t Checksum(const unsigned char* bytes, size_t length) {
  // Carries gather in the upper half and are folded in at the end. Even 65535 bytes add at most
  // 32768 words of 0xFFFF, which fits in 32 bits.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += (uint32_t(bytes[i]) << 8) | bytes[i + 1];
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (length % 2) sum += uint32_t(bytes[length - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // Summing a packet with its checksum already in place gives 0, which Match_Reply relies on.
  // Words 0x0800, 0x1234 and 0x0001 add up to 0x1A35, so the checksum is 0xE5CA; adding that gives
  // 0xFFFF, whose complement is 0.
  return uint16_t(~sum);
}

uint16_t Read_16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }

// Gives objects of one process different identifiers: the multiplier is odd, so the product takes
// 65536 different values before it repeats. With process id 0x1234 the first object gets 0x1234
// and the second 0x1234 ^ 0x9E37 = 0x8C03.
uint16_t Next_Identifier() {
  static std::atomic<uint16_t> counter{0};
  return uint16_t(uint16_t(getpid()) ^ uint16_t(counter.fetch_add(1) * 0x9E37u));
}

// Keeps no more of the ping program's output than this: a reply line comes first.
constexpr size_t kMax_Program_Output = 65536;

// The ping program's last non-empty output line, for a message.
std::string Last_Line(const std::string& output) {
  // Trailing line ends are skipped first, so "a\nb\n" gives "b" and not an empty text.
  size_t end = output.find_last_not_of("\r\n");
  if (end == std::string::npos) return "no output";
  const size_t start = output.find_last_of('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Reads what the pipe holds now, without blocking.
void Drain(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      // Output beyond the limit is still read but dropped, so that a talkative program does not
      // stall on a full pipe. The size is tested before appending, so the text can pass the limit
      // by less than one chunk.
      if (into.size() < kMax_Program_Output) into.append(chunk, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN, end of file or an error: nothing more now
  }
}

}  // namespace

std::string IPv4_Text(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::vector<std::string> Ping_Program_Arguments(uint32_t address, const std::string& data, int timeout_ms) {
  // Zero and negative time-outs become 1 ms. The fraction is padded to three digits: 400 gives
  // "0.400" and 1050 gives "1.050".
  const int ms = timeout_ms < 1 ? 1 : timeout_ms;
  char timeout[32];
  std::snprintf(timeout, sizeof timeout, "%d.%03d", ms / 1000, ms % 1000);
  std::vector<std::string> args{"-n", "-c", "1", "-W", timeout, "-s", std::to_string(data.size())};
  if (!data.empty()) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string pattern;
    for (size_t i = 0; i < data.size() && i < 16; ++i) {
      // Taken as unsigned, since a byte above 0x7F could otherwise be negative and index outside
      // kHex. Byte 0xA5 gives "a5".
      const auto b = static_cast<unsigned char>(data[i]);
      pattern += kHex[b >> 4];
      pattern += kHex[b & 0x0F];
    }
    args.push_back("-p");
    args.push_back(pattern);
  }
  args.push_back(IPv4_Text(address));
  return args;
}

std::optional<int> Ping_Program_Reply(const std::string& output, uint32_t address) {
  const std::string from = " bytes from " + IPv4_Text(address) + ":";
  const std::string_view all = output;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    const size_t at = line.find(from);
    // The address text must follow one to six digits that start the line. Six digits at most also
    // keep the sum below within an int.
    if (at > 0 && at != std::string_view::npos && at <= 6 &&
        line.substr(0, at).find_first_not_of("0123456789") == std::string_view::npos) {
      int bytes = 0;
      for (char c : line.substr(0, at)) bytes = bytes * 10 + (c - '0');
      // "29 bytes" gives 21. A count too small to hold the header is passed over and the search
      // goes on with the next line.
      if (bytes >= int(kIcmp_Header_Size)) return bytes - int(kIcmp_Header_Size);
    }
    start = end + 1;
  }
  return std::nullopt;
}

uint32_t Resolve_IPv4_Host(const std::string& host) {
  // An empty text is not numeric and falls through to Is_Host_Name, which refuses it.
  const bool numeric = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
  if (numeric) {
    // Dotted decimal only: no short forms ("127.1") and no octal ("010").
    uint32_t address = 0;
    int parts = 0;
    size_t i = 0;
    for (;;) {
      uint32_t value = 0;
      size_t digits = 0;
      while (i < host.size() && Is_Digit(host[i])) {
        value = value * 10 + uint32_t(host[i] - '0');
        // Tested after each digit, so value cannot overflow however long the number is.
        if (value > 255) throw Ping_Error("\"" + host + "\" is not an IPv4 address: a number is above 255");
        ++i;
        ++digits;
      }
      if (digits == 0) throw Ping_Error("\"" + host + "\" is not an IPv4 address: a number is missing");
      address = (address << 8) | value;
      ++parts;
      // Stops at the end of the text or after the fourth number, leaving i on the first unread
      // character. "127.1" therefore fails below on its two parts, and "1.2.3.4.5" on the text
      // left over.
      if (i == host.size() || parts == 4) break;
      ++i;  // the dot
    }
    if (parts != 4 || i != host.size())
      throw Ping_Error("\"" + host + "\" is not an IPv4 address: it needs four numbers");
    return address;
  }
  if (!Is_Host_Name(host)) throw Ping_Error("\"" + host + "\" is neither an IPv4 address nor a host name");

  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing each address once per type. The first
  // address found is the one used, and the lookup holds the caller until it is answered.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    // EAI_SYSTEM means that the real reason is in errno, so it is read before any other call can
    // change it.
    std::string reason = rc == EAI_SYSTEM ? Error_Text(errno) : gai_strerror(rc);
    if (found) freeaddrinfo(found);
    throw Ping_Error("Cannot resolve host \"" + host + "\": " + reason);
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const uint32_t address = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

Icmp_Pinger::Icmp_Pinger(Icmp_Socket_Kind kind, std::string ping_program)
    : wanted_(kind), identifier_(Next_Identifier()), ping_program_(std::move(ping_program)) {}

Icmp_Pinger::~Icmp_Pinger() {
  Stop_Ping_Program();
  if (fd_ >= 0) close(fd_);
}

// Ends with an open fd_, or with opened_ set to Program, or throws with neither, in which case the
// next Send_Echo tries again.
void Icmp_Pinger::Open_Socket() {
  if (wanted_ == Icmp_Socket_Kind::Program) {
    opened_ = Icmp_Socket_Kind::Program;
    return;
  }
  int dgram_error = 0;
  if (wanted_ != Icmp_Socket_Kind::Raw) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
      opened_ = Icmp_Socket_Kind::Datagram;
      return;
    }
    dgram_error = errno;
  }
  int raw_error = 0;
  if (wanted_ != Icmp_Socket_Kind::Datagram) {
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
      opened_ = Icmp_Socket_Kind::Raw;
      return;
    }
    raw_error = errno;
  }
  // Zero stands for a socket kind that was not tried, so that a forced Datagram or Raw is judged
  // by its own error alone.
  const auto refused = [](int e) { return e == 0 || e == EACCES || e == EPERM; };
  if (refused(dgram_error) && refused(raw_error)) {
    const std::string why =
        "The system does not allow sending ICMP: no permission to send ICMP (ping_group_range / CAP_NET_RAW)";
    if (wanted_ != Icmp_Socket_Kind::Automatic) throw Ping_Not_Permitted(why);
    // The system's ping program may hold the permission this program lacks.
    socket_refusal_ = why;
    opened_ = Icmp_Socket_Kind::Program;
    return;
  }
  throw Ping_Error("Cannot open an ICMP socket: " + Error_Text(raw_error != 0 ? raw_error : dgram_error));
}

// The host is resolved before a socket is opened or a running program is touched. If anything here
// throws, waiting_ stays false and Poll_Reply returns nothing until a later request succeeds.
void Icmp_Pinger::Send_Echo(const std::string& host, const std::string& data) {
  // From here on a reply to an earlier request does not count any more.
  waiting_ = false;
  reply_.reset();

  const uint32_t target = Resolve_IPv4_Host(host);
  if (fd_ < 0 && opened_ != Icmp_Socket_Kind::Program) Open_Socket();
  // Tested after Open_Socket, which may just have switched to the ping program.
  if (opened_ == Icmp_Socket_Kind::Program) {
    // A run for an earlier request that ended in a refusal still tells it.
    if (child_ >= 0) Poll_Ping_Program();
    Stop_Ping_Program();
    // Set after the poll above, which matches the old output against the old target, and before
    // the start below, which builds its arguments from the new one.
    target_ = target;
    Start_Ping_Program(data);
    waiting_ = true;
    return;
  }

  // Advances even when sending fails, and wraps from 65535 to 0.
  ++sequence_;
  // The vector starts zeroed, and the checksum must be computed while its own field, bytes 2 and
  // 3, is still zero.
  std::vector<unsigned char> packet(kIcmp_Header_Size + data.size());
  packet[0] = ICMP_ECHO;
  packet[1] = 0;
  packet[4] = uint8_t(identifier_ >> 8);  // a datagram socket puts its own
  packet[5] = uint8_t(identifier_);
  packet[6] = uint8_t(sequence_ >> 8);
  packet[7] = uint8_t(sequence_);
  std::memcpy(packet.data() + kIcmp_Header_Size, data.data(), data.size());
  const uint16_t sum = Checksum(packet.data(), packet.size());
  packet[2] = uint8_t(sum >> 8);
  packet[3] = uint8_t(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(target);
  ssize_t sent;
  do {
    sent = sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) throw Ping_Error("Cannot send an ICMP echo request to " + host + ": " + Error_Text(errno));
  if (size_t(sent) != packet.size()) throw Ping_Error("Cannot send an ICMP echo request to " + host + ": cut short");

  target_ = target;
  waiting_ = true;
}

// Returns the number of data bytes when the packet answers the current request. The data itself is
// not compared, only covered by the checksum.
std::optional<int> Icmp_Pinger::Match_Reply(const unsigned char* packet, size_t length, uint32_t source) const {
  if (source != target_) return std::nullopt;
  if (opened_ == Icmp_Socket_Kind::Raw) {
    // A raw socket hands over the IP header and every ICMP packet that
    // arrives (our own requests on loopback too).
    if (length < 20 || (packet[0] >> 4) != 4) return std::nullopt;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and IP options make the
    // header longer.
    const size_t ip_header = size_t(packet[0] & 0x0F) * 4;
    if (ip_header < 20 || length < ip_header + kIcmp_Header_Size) return std::nullopt;
    packet += ip_header;
    length -= ip_header;
    if (Read_16(packet + 4) != identifier_) return std::nullopt;
  } else if (length < kIcmp_Header_Size) {
    return std::nullopt;  // the kernel delivers only replies with this socket's identifier
  }
  // On a raw socket this also drops our own requests seen on loopback, which carry the same
  // identifier and sequence number but type ICMP_ECHO.
  if (packet[0] != ICMP_ECHOREPLY || packet[1] != 0) return std::nullopt;
  if (Read_16(packet + 6) != sequence_) return std::nullopt;
  if (Checksum(packet, length) != 0) return std::nullopt;
  return int(length - kIcmp_Header_Size);
}

std::optional<int> Icmp_Pinger::Poll_Reply() {
  // A reply once found is returned by each later call until the next Send_Echo clears it.
  if (reply_ || !waiting_) return reply_;
  if (opened_ == Icmp_Socket_Kind::Program) {
    reply_ = Poll_Ping_Program();
    return reply_;
  }
  if (fd_ < 0) return reply_;
  if (buffer_.empty()) buffer_.resize(kReceive_Buffer_Size);
  // Bounded, so that a flood of other ICMP traffic cannot hold the caller.
  for (int packets = 0; packets < 256; ++packets) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &from_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      throw Ping_Error("Cannot receive ICMP: " + Error_Text(errno));
    }
    if (from.sin_family != AF_INET) continue;
    // A packet that does not match is used up and dropped, and the loop takes the next one.
    reply_ = Match_Reply(buffer_.data(), size_t(n), ntohl(from.sin_addr.s_addr));
    if (reply_) return reply_;
  }
  // The bound was reached: what is still queued waits for the next call.
  return std::nullopt;
}

// Expects that no run is current, since child_ and child_output_ are overwritten; Send_Echo calls
// Stop_Ping_Program first. The members are set only once the start has succeeded, so a throw
// leaves no run recorded.
void Icmp_Pinger::Start_Ping_Program(const std::string& data) {
  const std::vector<std::string> args = Ping_Program_Arguments(target_, data, Program_Timeout_Ms);
  std::vector<char*> argv;
  argv.push_back(ping_program_.data());
  // The pointers lead into args, which must live until the spawn call returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The program's messages in the C locale, so that a refusal can be recognised.
  std::vector<std::string> env_texts;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view v = *e;
    // LC_ALL outranks LANG and the other LC_ variables, so those may stay. The inherited LC_ALL is
    // left out so that the list does not hold two.
    if (v.substr(0, 7) == "LC_ALL=" || v.substr(0, 9) == "LANGUAGE=") continue;
    env_texts.emplace_back(v);
  }
  env_texts.emplace_back("LC_ALL=C");
  std::vector<char*> envp;
  // Pointers are taken only when env_texts is complete, because growing the vector moves the
  // strings and would leave earlier pointers dangling.
  for (std::string& v : env_texts) envp.push_back(v.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the ping program; the copies made by
  // dup2 on 1 and 2 do not inherit the flag and stay open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw Ping_Error("Cannot start the ping program: " + Error_Text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  // Ignored and blocked signals would otherwise carry over from this process into the ping
  // program.
  posix_spawnattr_setsigdefault(&attr, &all_signals);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // posix_spawnp: looked up on PATH like a command typed in a shell, but
  // started with this argument vector, never through a shell. glibc reports
  // a failed exec as the result of the call.
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, ping_program_.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copies. Keeping this end open would leak a descriptor per run, and the
  // pipe would never report end of file.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    const std::string before = socket_refusal_.empty() ? std::string() : socket_refusal_ + "; ";
    if (rc == ENOENT)
      throw Ping_Not_Permitted(before + "the system's ping program \"" + ping_program_ + "\" is not installed", true);
    throw Ping_Not_Permitted(before + "the system's ping program \"" + ping_program_ + "\" cannot be started: " +
                             Error_Text(rc));
  }
  // Drain reads until nothing is left, so on a blocking pipe it would hold the caller until the
  // program ended. The write end is not affected and stays blocking for the child.
  fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
  child_ = pid;
  child_output_ = pipe_fds[0];
  output_.clear();
}

// Returns nothing both while the run goes on and when it ended without a reply; Program_Running
// tells the two apart.
std::optional<int> Icmp_Pinger::Poll_Ping_Program() {
  if (child_ < 0) return std::nullopt;
  Drain(child_output_, output_);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(child_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;  // still waiting for its reply
  const int wait_error = r < 0 ? errno : 0;
  Drain(child_output_, output_);  // what it wrote just before it ended
  // The run is forgotten before its outcome is judged. An error below is thus thrown once, and the
  // collected pid, which the system may reuse, is not signalled later.
  close(child_output_);
  child_output_ = -1;
  child_ = -1;

  // ECHILD: children are collected by the system here (SIGCHLD ignored), so
  // the exit status is lost; the output still tells whether a reply came.
  if (wait_error != 0) return Ping_Program_Reply(output_, target_);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ping_Program_Reply(output_, target_);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return std::nullopt;  // no reply in time
  const std::string said = Last_Line(output_);
  // These texts are reliable only because the program was started with LC_ALL=C.
  const bool refused = output_.find("Operation not permitted") != std::string::npos ||
                       output_.find("Permission denied") != std::string::npos;
  const std::string before = socket_refusal_.empty() ? std::string() : socket_refusal_ + "; ";
  if (refused) throw Ping_Not_Permitted(before + "the system's ping program is refused too: " + said);
  if (WIFSIGNALED(status))
    throw Ping_Error("The ping program ended by signal " + std::to_string(WTERMSIG(status)) + ": " + said);
  throw Ping_Error("The ping program failed: " + said);
}

// Does nothing when no run is recorded, so it can be called before each start and from the
// destructor.
void Icmp_Pinger::Stop_Ping_Program() {
  if (child_ >= 0) {
    kill(child_, SIGKILL);
    // Collects the killed child so that it does not stay a zombie. Any error but EINTR ends the
    // loop, such as ECHILD when the system has already collected it.
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  if (child_output_ >= 0) {
    close(child_output_);
    child_output_ = -1;
  }
}

}  // namespace tessora
