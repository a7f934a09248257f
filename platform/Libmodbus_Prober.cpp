#include "platform/Libmodbus_Prober.h"

#include <arpa/inet.h>
#include <modbus.h>

#include <cerrno>
#include <memory>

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
  if (modbus_connect(ctx.get()) == -1) {
    outcome_of(errno);
    return result;
  }
  uint16_t value = 0;
  const int read = modbus_read_registers(ctx.get(), 0, 1, &value);
  const int error = errno;
  modbus_close(ctx.get());
  if (read == 1) {
    result.Outcome = Modbus_Outcome::Data;
  } else {
    outcome_of(error);
  }
  return result;
}

}  // namespace tessora
