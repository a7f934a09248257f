#include "platform/Libmodbus_Prober.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace tessora {

Modbus_Probe Libmodbus_Prober::Read_Holding_Register(uint32_t address, uint16_t port, int timeout_ms) {
  Modbus_Probe result;
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(modbus_new_tcp(text, port), modbus_free);
  if (!ctx) {
    result.Detail = modbus_strerror(errno);
    return result;
  }
  const int ms = timeout_ms < 1 ? 1 : timeout_ms;
  // The response time-out also bounds connecting.
  modbus_set_response_timeout(ctx.get(), static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000);
  modbus_set_byte_timeout(ctx.get(), static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000);
  modbus_set_error_recovery(ctx.get(), MODBUS_ERROR_RECOVERY_NONE);

  auto outcome_of = [&](int error) {
    result.Detail = modbus_strerror(error);
    if (error == ECONNREFUSED) {
      result.Outcome = Modbus_Outcome::Refused;
    } else if (error == ETIMEDOUT || error == EINPROGRESS) {
      result.Outcome = Modbus_Outcome::Timed_Out;
    } else if (error > MODBUS_ENOBASE && error <= MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET) {
      result.Outcome = Modbus_Outcome::Exception;
      result.Exception_Code = error - MODBUS_ENOBASE;
    } else {
      result.Outcome = Modbus_Outcome::Failed;
    }
  };
  // Connected here rather than by libmodbus, which reports every failed
  // connection as "refused": an unreachable host is not a closed port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.Detail = std::strerror(errno);
    return result;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = a;
  int error = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready;
      do ready = ::poll(&p, 1, ms);
      while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      if (ready == 0)
        error = ETIMEDOUT;
      else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    }
  }
  if (error != 0) {
    ::close(fd);
    outcome_of(error);
    result.Detail = std::strerror(error);
    return result;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  modbus_set_socket(ctx.get(), fd);
  uint16_t value = 0;
  const int read = modbus_read_registers(ctx.get(), 0, 1, &value);
  error = errno;
  modbus_close(ctx.get());
  if (read == 1) {
    result.Outcome = Modbus_Outcome::Data;
  } else {
    outcome_of(error);
    // Connected, so a time-out here is a slave that took the connection and kept silent.
    if (result.Outcome == Modbus_Outcome::Timed_Out) {
      result.Outcome = Modbus_Outcome::No_Reply;
      result.Detail = "connected, no reply within " + std::to_string(ms) + " ms";
    }
  }
  return result;
}

}  // namespace tessora
