#pragma once
// A stand-in for the converter's two interfaces, for tests and tries inside a
// private network namespace or on the loopback range only: a ListIdentity
// responder (UDP) and a Modbus TCP slave (libmodbus) that answers with data
// or with an exception. Each runs on a thread of its own until the process ends.
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tessora::test {

struct Fake_Identity {
  uint32_t Address = 0;  // the address it answers from and names in its answer
  std::string Name = "KD40125 EtherNet/IP - Modbus TCP";
  uint8_t Major = 1, Minor = 2;
  uint32_t Serial = 0x00C0FFEE;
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
  std::vector<uint8_t> item = {1, 0, 0, 2, 0xAF, 0x12, uint8_t(id.Address >> 24), uint8_t(id.Address >> 16),
                               uint8_t(id.Address >> 8), uint8_t(id.Address), 0, 0, 0, 0, 0, 0, 0, 0,
                               0x34, 0x12, 0x0C, 0x00, 0x01, 0x01, id.Major, id.Minor, 0x60, 0x00,
                               uint8_t(id.Serial), uint8_t(id.Serial >> 8), uint8_t(id.Serial >> 16),
                               uint8_t(id.Serial >> 24), uint8_t(id.Name.size())};
  item.insert(item.end(), id.Name.begin(), id.Name.end());
  item.push_back(3);
  std::vector<uint8_t> out = {0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), context, context + 8);
  out.insert(out.end(), {0, 0, 0, 0, 1, 0, 0x0C, 0, uint8_t(item.size()), uint8_t(item.size() >> 8)});
  out.insert(out.end(), item.begin(), item.end());
  const size_t length = out.size() - 24;
  out[2] = uint8_t(length);
  out[3] = uint8_t(length >> 8);
  return out;
}

// Answers every ListIdentity request to id.Address:`port`, and, when
// `broadcast` is not 0, every one sent to that broadcast address (several
// responders may share it, as devices of one segment do). Answers come from
// id.Address. False with `error` set when a socket cannot be had.
inline bool Start_Identity_Responder(const Fake_Identity& id, uint16_t port, uint32_t broadcast, std::string& error) {
  auto open = [&](uint32_t address) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error = std::string("responder socket: ") + std::strerror(errno);
      return -1;
    }
    return s;
  };
  const int unicast = open(id.Address);
  const int shared = broadcast ? open(broadcast) : -1;
  if (unicast < 0 || (broadcast && shared < 0)) return false;
  std::thread([unicast, shared, id] {
    pollfd p[2] = {{unicast, POLLIN, 0}, {shared, POLLIN, 0}};
    uint8_t buffer[600];
    while (::poll(p, shared >= 0 ? 2 : 1, -1) > 0) {
      for (const pollfd& f : p) {
        if (f.fd < 0 || !(f.revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = ::recvfrom(f.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n != 24 || buffer[0] != 0x63 || buffer[1] != 0) continue;
        const auto answer = Identity_Answer(id, buffer + 12);
        // Always from the device's own address, also for a broadcast.
        ::sendto(unicast, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      }
    }
  }).detach();
  return true;
}

// A Modbus TCP slave at `address`:`port` (port 0: any free one; the port in
// use is returned) that answers every request with data, or with exception 2
// (illegal data address) when `exception` is set. 0 with `error` set when it
// cannot listen.
inline uint16_t Start_Modbus_Slave(uint32_t address, uint16_t port, bool exception, std::string& error) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  modbus_t* ctx = modbus_new_tcp(text, port);
  const int listener = ctx ? modbus_tcp_listen(ctx, 4) : -1;
  if (listener < 0) {
    error = std::string("Modbus slave: ") + modbus_strerror(errno);
    return 0;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
  std::thread([ctx, listener, exception] {
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 16, 0);
    map->tab_registers[0] = 0x4B44;
    for (int s = listener;;) {
      if (modbus_tcp_accept(ctx, &s) < 0) return;
      uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
      for (int n; (n = modbus_receive(ctx, request)) > 0;) {
        if (exception)
          modbus_reply_exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        else
          modbus_reply(ctx, request, n, map);
      }
      modbus_close(ctx);
      s = listener;
    }
  }).detach();
  return ntohs(bound.sin_port);
}

}  // namespace tessora::test
