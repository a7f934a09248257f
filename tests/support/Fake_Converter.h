#pragma once
// A stand-in for the converter's two interfaces, for tests and tries inside a
// private network namespace or on the loopback range only. It behaves as a
// real EtherNet/IP stack does, since the tests trust it:
//  - ListIdentity over UDP: a unicast is answered at once; a broadcast (to
//    the subnet's broadcast address or to 255.255.255.255) after a random
//    time up to the request's Maximum Response Delay (0: its default,
//    2000 ms; 1 to 499: 500 ms), so that answers of a segment do not collide;
//  - ListIdentity over TCP at the same port, answered at once;
//  - a Modbus TCP slave (libmodbus) that answers with data, with an
//    exception, or takes the connection and never answers.
// Every server runs on threads of its own until the process ends.
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "update/List_Identity.h"

namespace tessora::test {

struct Fake_Identity {
  uint32_t Address = 0;  // the address it answers from and names in its answer
  std::string Name = "KD40125 EtherNet/IP - Modbus TCP";
  uint16_t Vendor = 0x1234, Device_Type = 0x000C, Product_Code = 0x0101;
  uint8_t Major = 1, Minor = 2;
  uint16_t Status = 0x0060;
  uint32_t Serial = 0x00C0FFEE;
  uint8_t State = 3;
};

inline Fake_Identity Identity_Of(uint32_t address, const char* name, uint32_t serial) {
  Fake_Identity id;
  id.Address = address;
  id.Name = name;
  id.Serial = serial;
  return id;
}

// The answer a device with `id` gives to a request carrying `context` (the 8 bytes at 12..19).
inline std::vector<uint8_t> Identity_Answer(const Fake_Identity& id, const uint8_t* context) {
  auto le16 = [](std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); };
  std::vector<uint8_t> item = {1, 0, 0, 2, 0xAF, 0x12, uint8_t(id.Address >> 24), uint8_t(id.Address >> 16),
                               uint8_t(id.Address >> 8), uint8_t(id.Address), 0, 0, 0, 0, 0, 0, 0, 0};
  le16(item, id.Vendor);
  le16(item, id.Device_Type);
  le16(item, id.Product_Code);
  item.insert(item.end(), {id.Major, id.Minor});
  le16(item, id.Status);
  item.insert(item.end(), {uint8_t(id.Serial), uint8_t(id.Serial >> 8), uint8_t(id.Serial >> 16),
                           uint8_t(id.Serial >> 24), uint8_t(id.Name.size())});
  item.insert(item.end(), id.Name.begin(), id.Name.end());
  item.push_back(id.State);
  std::vector<uint8_t> out = {0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), context, context + 8);
  out.insert(out.end(), {0, 0, 0, 0, 1, 0, 0x0C, 0, uint8_t(item.size()), uint8_t(item.size() >> 8)});
  out.insert(out.end(), item.begin(), item.end());
  const size_t length = out.size() - 24;
  out[2] = uint8_t(length);
  out[3] = uint8_t(length >> 8);
  return out;
}

// A ListIdentity request: the 24-byte header with command 0x0063 and no data.
inline bool Is_List_Identity(const uint8_t* p, ssize_t n) {
  return n == 24 && p[0] == 0x63 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

namespace detail {

inline int Bound_Socket(int type, uint32_t address, uint16_t port, std::string& error) {
  const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(s, SOMAXCONN) != 0)) {
    error = std::string(type == SOCK_STREAM ? "TCP" : "UDP") + " socket at port " + std::to_string(port) + ": " +
            std::strerror(errno);
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

inline uint32_t Local_Address(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohl(a.sin_addr.s_addr);
}

// ListIdentity over TCP: each connection gets the answer of the identity
// that `identity_of` gives for the address it reached, as often as it asks.
template <typename Identity_Of_Address>
void Serve_Tcp_List_Identity(int listener, Identity_Of_Address identity_of) {
  std::thread([listener, identity_of] {
    for (;;) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::thread([c, identity_of] {
        uint8_t request[24];
        for (;;) {
          size_t got = 0;
          while (got < sizeof request) {
            const ssize_t n = ::recv(c, request + got, sizeof request - got, 0);
            if (n <= 0) break;
            got += size_t(n);
          }
          if (got < sizeof request || !Is_List_Identity(request, ssize_t(got))) break;
          const auto answer = Identity_Answer(identity_of(Local_Address(c)), request + 12);
          if (::send(c, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size())) break;
        }
        ::close(c);
      }).detach();
    }
  }).detach();
}

}  // namespace detail

// Answers every ListIdentity request to id.Address:`port` over UDP and TCP
// and, when `broadcast` is not 0, every one sent to that broadcast address
// or to 255.255.255.255 (several responders may share them, as devices of
// one segment do), the broadcasts after a random delay up to what the
// request asks for (0: `default_delay_ms`). Answers come from id.Address.
// False with `error` set when a socket cannot be had.
inline bool Start_Identity_Responder(const Fake_Identity& id, uint16_t port, uint32_t broadcast, std::string& error,
                                     int default_delay_ms = kDefault_Device_Delay_Ms) {
  const int unicast = detail::Bound_Socket(SOCK_DGRAM, id.Address, port, error);
  if (unicast < 0) return false;
  std::vector<int> broadcasts;
  for (uint32_t b : {broadcast, broadcast ? 0xFFFFFFFFu : 0u}) {
    if (b == 0) continue;
    const int s = detail::Bound_Socket(SOCK_DGRAM, b, port, error);
    if (s < 0) return false;
    broadcasts.push_back(s);
  }
  const int tcp = detail::Bound_Socket(SOCK_STREAM, id.Address, port, error);
  if (tcp < 0) return false;
  detail::Serve_Tcp_List_Identity(tcp, [id](uint32_t) { return id; });
  std::thread([unicast, broadcasts, id, default_delay_ms] {
    std::vector<pollfd> p = {{unicast, POLLIN, 0}};
    for (int s : broadcasts) p.push_back({s, POLLIN, 0});
    std::mt19937 random{std::random_device{}()};
    uint8_t buffer[600];
    while (::poll(p.data(), p.size(), -1) > 0) {
      for (const pollfd& f : p) {
        if (!(f.revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = ::recvfrom(f.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (!Is_List_Identity(buffer, n)) continue;
        const auto answer = Identity_Answer(id, buffer + 12);
        if (f.fd == unicast) {
          ::sendto(unicast, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
          continue;
        }
        // A broadcast: answered after a random part of the Maximum Response Delay,
        // always from the device's own address.
        const int delay = Device_Response_Delay(uint16_t(buffer[12] | (buffer[13] << 8)), default_delay_ms);
        const int wait = std::uniform_int_distribution<int>(0, delay)(random);
        std::thread([unicast, answer, from, size, wait] {
          std::this_thread::sleep_for(std::chrono::milliseconds(wait));
          ::sendto(unicast, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), size);
        }).detach();
      }
    }
  }).detach();
  return true;
}

// A whole range of stand-ins in one process: answers ListIdentity (UDP
// unicast and TCP) at every local address of its namespace (with `ip route
// add local RANGE dev lo`, every address of RANGE), each from the address
// asked, naming that address and with the serial number base.Serial plus the
// address's last 16 bits. Broadcasts are not answered.
inline bool Start_Range_Responder(const Fake_Identity& base, uint16_t port, std::string& error) {
  auto identity_of = [base](uint32_t address) {
    Fake_Identity id = base;
    id.Address = address;
    id.Serial = base.Serial + (address & 0xFFFF);
    return id;
  };
  const int udp = detail::Bound_Socket(SOCK_DGRAM, 0, port, error);
  const int tcp = udp < 0 ? -1 : detail::Bound_Socket(SOCK_STREAM, 0, port, error);
  if (udp < 0 || tcp < 0) return false;
  const int on = 1;
  ::setsockopt(udp, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  const int buffer_size = 4 << 20;
  ::setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
  detail::Serve_Tcp_List_Identity(tcp, identity_of);
  std::thread([udp, identity_of] {
    uint8_t buffer[600];
    alignas(cmsghdr) char control[256];
    for (;;) {
      sockaddr_in from{};
      iovec io{buffer, sizeof buffer};
      msghdr m{};
      m.msg_name = &from;
      m.msg_namelen = sizeof from;
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(udp, &m, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      in_pktinfo info{};
      bool have_info = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          have_info = true;
        }
      }
      // ipi_addr is where the datagram was sent; a broadcast is not for the range.
      if (!have_info || !Is_List_Identity(buffer, n) || info.ipi_addr.s_addr != info.ipi_spec_dst.s_addr) continue;
      const auto answer = Identity_Answer(identity_of(ntohl(info.ipi_addr.s_addr)), buffer + 12);
      // Sent from the address asked.
      iovec out_io{const_cast<uint8_t*>(answer.data()), answer.size()};
      alignas(cmsghdr) char out_control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
      msghdr o{};
      o.msg_name = &from;
      o.msg_namelen = sizeof from;
      o.msg_iov = &out_io;
      o.msg_iovlen = 1;
      o.msg_control = out_control;
      o.msg_controllen = sizeof out_control;
      cmsghdr* c = CMSG_FIRSTHDR(&o);
      c->cmsg_level = IPPROTO_IP;
      c->cmsg_type = IP_PKTINFO;
      c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
      in_pktinfo source{};
      source.ipi_spec_dst = info.ipi_addr;
      std::memcpy(CMSG_DATA(c), &source, sizeof source);
      ::sendmsg(udp, &o, 0);
    }
  }).detach();
  return true;
}

// How the Modbus TCP slave answers.
enum class Modbus_Mode {
  Data,       // holding registers with data
  Exception,  // an exception to every request (by default 2, illegal data address)
  Silent,     // takes the connection, reads, never answers
};

// A Modbus TCP slave at `address`:`port` (address 0: every local address;
// port 0: any free one; the port in use is returned), each connection on a
// thread of its own; in Exception mode every reply is `exception_code`, any
// byte, also the codes libmodbus has no name for. 0 with `error` set when it
// cannot listen.
inline uint16_t Start_Modbus_Slave(uint32_t address, uint16_t port, Modbus_Mode mode, std::string& error,
                                   uint8_t exception_code = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS) {
  const int listener = detail::Bound_Socket(SOCK_STREAM, address, port, error);
  if (listener < 0) {
    error = "Modbus slave: " + error;
    return 0;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
  // Registers shared by every connection; a write of one connection is seen by the others.
  std::shared_ptr<modbus_mapping_t> map(modbus_mapping_new(0, 0, 16, 0), modbus_mapping_free);
  map->tab_registers[0] = 0x4B44;
  auto lock = std::make_shared<std::mutex>();
  std::thread([listener, mode, map, lock, exception_code] {
    for (;;) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::thread([c, mode, map, lock, exception_code] {
        // A context of its own for this connection; the address is never used to connect.
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", 502);
        modbus_set_socket(ctx, c);
        uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        for (int n; (n = modbus_receive(ctx, request)) > 0;) {
          if (mode == Modbus_Mode::Silent) continue;
          std::lock_guard<std::mutex> guard(*lock);
          if (mode == Modbus_Mode::Exception) {
            // Written by hand: modbus_reply_exception refuses codes of 12 and up.
            // The request's transaction and protocol, length 3, its unit, its
            // function code with 0x80 set, the code.
            const uint8_t reply[] = {request[0], request[1], request[2], request[3], 0, 3,
                                     request[6], uint8_t(request[7] | 0x80), exception_code};
            if (::send(c, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) break;
          } else {
            modbus_reply(ctx, request, n, map.get());
          }
        }
        modbus_close(ctx);
        modbus_free(ctx);
      }).detach();
    }
  }).detach();
  return ntohs(bound.sin_port);
}

// Two devices on the segment 10.77.0.0/24 of a private namespace, as its
// device side: this product's converter at 10.77.0.2 (Modbus TCP data at
// 502) and another product, "Second device", at 10.77.0.3 (a Modbus
// exception at 1502), both answering broadcasts to 10.77.0.255 and
// 255.255.255.255 after their random delay. "" when they run.
inline constexpr uint32_t kStand_In_A = 0x0A4D0002, kStand_In_B = 0x0A4D0003;
inline std::string Start_Two_Stand_Ins() {
  std::string error;
  const Fake_Identity a = Identity_Of(kStand_In_A, "KD40125 EtherNet/IP - Modbus TCP", 0xA);
  const Fake_Identity b = Identity_Of(kStand_In_B, "Second device", 0xB);
  if (!Start_Identity_Responder(a, kEtherNetIP_Port, 0x0A4D00FF, error) ||
      !Start_Identity_Responder(b, kEtherNetIP_Port, 0x0A4D00FF, error) ||
      !Start_Modbus_Slave(kStand_In_A, 502, Modbus_Mode::Data, error) ||
      !Start_Modbus_Slave(kStand_In_B, 1502, Modbus_Mode::Exception, error))
    return error;
  return "";
}

}  // namespace tessora::test
