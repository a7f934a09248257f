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

#include "base/Loaded_Symbol.h"

namespace tessora {

namespace {

// The libmodbus functions a probe calls. The library is loaded with dlopen at
// the first probe, as libcurl is at the first version check: most runs never
// probe, and every library linked is loaded and relocated at every start.
struct Modbus_Api {
  modbus_t* (*new_tcp)(const char*, int);
  void (*free)(modbus_t*);
  const char* (*strerror)(int);
  int (*set_response_timeout)(modbus_t*, uint32_t, uint32_t);
  int (*set_byte_timeout)(modbus_t*, uint32_t, uint32_t);
  int (*set_error_recovery)(modbus_t*, modbus_error_recovery_mode);
  int (*set_socket)(modbus_t*, int);
  int (*read_registers)(modbus_t*, int, int, uint16_t*);
  int (*send_raw_request)(modbus_t*, const uint8_t*, int);
  int (*receive_confirmation)(modbus_t*, uint8_t*);
  int (*get_header_length)(modbus_t*);
  void (*close)(modbus_t*);
};

using Loaded_Modbus = Loaded_Api<Modbus_Api>;

// Loaded once per process, at the first probe.
const Loaded_Modbus& Modbus() {
  return Load_Library_Once<Modbus_Api>("libmodbus.so.5", [](void* h, Modbus_Api& a, std::string& e) {
    Resolve_Symbol(h, "modbus_new_tcp", a.new_tcp, e);
    Resolve_Symbol(h, "modbus_free", a.free, e);
    Resolve_Symbol(h, "modbus_strerror", a.strerror, e);
    Resolve_Symbol(h, "modbus_set_response_timeout", a.set_response_timeout, e);
    Resolve_Symbol(h, "modbus_set_byte_timeout", a.set_byte_timeout, e);
    Resolve_Symbol(h, "modbus_set_error_recovery", a.set_error_recovery, e);
    Resolve_Symbol(h, "modbus_set_socket", a.set_socket, e);
    Resolve_Symbol(h, "modbus_read_registers", a.read_registers, e);
    Resolve_Symbol(h, "modbus_send_raw_request", a.send_raw_request, e);
    Resolve_Symbol(h, "modbus_receive_confirmation", a.receive_confirmation, e);
    Resolve_Symbol(h, "modbus_get_header_length", a.get_header_length, e);
    Resolve_Symbol(h, "modbus_close", a.close, e);
  });
}

// The code of an exception reply whose code libmodbus does not know (12 and
// up: it reports them all as EMBBADEXC and drops the code). The same read is
// sent again raw and the raw reply taken apart: function code with 0x80 set,
// then the exception code. 0 when the second reply is no exception reply.
int Raw_Exception_Code(const Modbus_Api& mb, modbus_t* ctx) {
  constexpr uint8_t kRead_Holding_Registers = 0x03;
  // Unit 0xFF (as libmodbus sends over TCP), register 0, one register.
  const uint8_t request[] = {0xFF, kRead_Holding_Registers, 0, 0, 0, 1};
  if (mb.send_raw_request(ctx, request, sizeof request) < 0) return 0;
  uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH] = {};
  const int length = mb.receive_confirmation(ctx, reply);
  // The header ends with the unit; the function code and the exception code follow.
  const int header = mb.get_header_length(ctx);
  if (header < 1 || length < header + 2 || reply[header] != (kRead_Holding_Registers | 0x80)) return 0;
  return reply[header + 1];
}

}  // namespace

Modbus_Probe Libmodbus_Prober::Read_Holding_Register(uint32_t address, uint16_t port, int timeout_ms) {
  Modbus_Probe result;
  const Loaded_Modbus& lib = Modbus();
  if (!lib.error.empty()) {
    result.Detail = lib.error;
    return result;
  }
  const Modbus_Api& mb = lib.api;
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  std::unique_ptr<modbus_t, void (*)(modbus_t*)> ctx(mb.new_tcp(text, port), mb.free);
  if (!ctx) {
    result.Detail = mb.strerror(errno);
    return result;
  }
  const int ms = timeout_ms < 1 ? 1 : timeout_ms;
  // The response time-out also bounds connecting.
  mb.set_response_timeout(ctx.get(), static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000);
  mb.set_byte_timeout(ctx.get(), static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000) * 1000);
  mb.set_error_recovery(ctx.get(), MODBUS_ERROR_RECOVERY_NONE);

  auto outcome_of = [&](int error) {
    result.Detail = mb.strerror(error);
    // libmodbus's own codes lie above MODBUS_ENOBASE; below it is the system's.
    result.System_Error = error < MODBUS_ENOBASE ? error : 0;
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
    result.System_Error = errno;
    result.Detail = std::strerror(result.System_Error);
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
  mb.set_socket(ctx.get(), fd);
  uint16_t value = 0;
  const int read = mb.read_registers(ctx.get(), 0, 1, &value);
  error = errno;
  // An exception libmodbus has no name for still is the slave answering.
  const int unknown_exception = read != 1 && error == EMBBADEXC ? Raw_Exception_Code(mb, ctx.get()) : 0;
  mb.close(ctx.get());
  if (read == 1) {
    result.Outcome = Modbus_Outcome::Data;
  } else if (unknown_exception != 0) {
    result.Outcome = Modbus_Outcome::Exception;
    result.Exception_Code = unknown_exception;
    result.Detail = "exception " + std::to_string(unknown_exception);
  } else {
    outcome_of(error);
    // Connected, so a time-out here is a slave that took the connection and kept silent.
    if (result.Outcome == Modbus_Outcome::Timed_Out) {
      result.Outcome = Modbus_Outcome::No_Reply;
      result.System_Error = 0;
      result.Detail = "connected, no reply within " + std::to_string(ms) + " ms";
    }
  }
  return result;
}

}  // namespace tessora
