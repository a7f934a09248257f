#pragma once
#include "base/Interface_Prober.h"

namespace tessora {

// Interface_Prober with libmodbus: one TCP connection per read (connected
// here, so that a refused port and an unreachable host differ), unit
// identifier 255 (the Modbus TCP default), function 3 for holding register 0.
class Libmodbus_Prober final : public Interface_Prober {
 public:
  Modbus_Probe Read_Holding_Register(uint32_t address, uint16_t port, int timeout_ms) override;
};

}  // namespace tessora
