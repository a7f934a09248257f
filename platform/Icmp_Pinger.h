#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Pinger.h"

namespace tessora {

enum class Icmp_Socket_Kind {
  Automatic,  // an unprivileged ICMP datagram socket, else a raw socket, else the ping program
  Datagram,   // only socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)
  Raw,        // only socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)
  Program,    // only the system's ping program (iputils), one run per request
};

// The dotted-decimal text of an address (first number in the highest byte).
std::string IPv4_Text(uint32_t address);

// The argument vector (without the program name) of one run of the system's
// ping program for one echo request: numeric output, one request, a reply
// time-out of timeout_ms (in seconds with a fraction: "-W 0.4"), data of
// exactly data.size() bytes filled with the data's first 16 bytes as pattern
// (iputils repeats its pattern, so data up to 16 bytes is sent as it is),
// then the dotted-decimal address: never a name, never an option.
std::vector<std::string> Ping_Program_Arguments(uint32_t address, const std::string& data, int timeout_ms);

// The data bytes of the echo reply from `address` in the output of one run of
// the ping program ("21 bytes from 127.0.0.1: icmp_seq=1 ..." counts the
// 8-byte ICMP header too); nullopt when the output shows no such reply.
std::optional<int> Ping_Program_Reply(const std::string& output, uint32_t address);

// Resolves an IPv4 host text to its address, first number in the highest
// byte. A text of digits and dots must be four decimal numbers from 0 to 255
// ("010" is ten, never octal) and is never looked up; any other text must be
// a well-formed host name and is resolved with getaddrinfo (AF_INET).
// Throws Ping_Error saying why a text is refused.
uint32_t Resolve_IPv4_Host(const std::string& host);

// Pinger over ICMP for IPv4. Like iputils' ping it takes an unprivileged ICMP
// datagram socket where the system allows one (net.ipv4.ping_group_range)
// and falls back to a raw socket (CAP_NET_RAW). The socket is opened at the
// first Send_Echo and kept until destruction; it never blocks.
//
// Where the system refuses both sockets (containers, hardened hosts), each
// request runs the system's ping program instead, which usually holds the
// capability itself: found on PATH, started with an argument vector (no
// shell) and the checked address only, its output read without blocking.
// When that program is missing or is refused too, Ping_Not_Permitted says so.
//
// Each request carries an identifier of this object and a sequence number
// that grows by one per request, and exactly the given data. A reply counts
// when it is an echo reply from the target address with the identifier and
// the sequence number of the last request and a correct checksum.
class Icmp_Pinger final : public Pinger {
 public:
  // ping_program: the system's ping program, a name looked up on PATH or a path.
  explicit Icmp_Pinger(Icmp_Socket_Kind kind = Icmp_Socket_Kind::Automatic, std::string ping_program = "ping");
  ~Icmp_Pinger() override;
  Icmp_Pinger(const Icmp_Pinger&) = delete;
  Icmp_Pinger& operator=(const Icmp_Pinger&) = delete;

  void Send_Echo(const std::string& host, const std::string& data) override;
  std::optional<int> Poll_Reply() override;

  // Datagram or Raw once a socket is open, Program once the ping program
  // serves; Automatic before.
  Icmp_Socket_Kind Socket_Kind() const { return opened_; }

  // How long one run of the ping program waits for its reply.
  int Program_Timeout_Ms = 400;
  // A run of the ping program was started and has not been seen to end.
  bool Program_Running() const { return child_ >= 0; }

 private:
  void Open_Socket();
  void Start_Ping_Program(const std::string& data);
  // Reads the running program's output; once it has ended, its outcome.
  std::optional<int> Poll_Ping_Program();
  // Ends a run that is still going and forgets it.
  void Stop_Ping_Program();
  std::optional<int> Match_Reply(const unsigned char* packet, size_t length, uint32_t source) const;

  Icmp_Socket_Kind wanted_;
  Icmp_Socket_Kind opened_ = Icmp_Socket_Kind::Automatic;
  int fd_ = -1;
  uint16_t identifier_;
  uint16_t sequence_ = 0;
  bool waiting_ = false;  // a request was sent
  uint32_t target_ = 0;   // address of the last request, host order
  std::optional<int> reply_;
  std::vector<unsigned char> buffer_;

  std::string ping_program_;
  std::string socket_refusal_;  // why the sockets were refused, for the message
  int child_ = -1;              // pid of the ping program's run, -1 when none
  int child_output_ = -1;       // read end of its stdout and stderr
  std::string output_;
};

}  // namespace tessora
