// tessora_fake_converter: a stand-in converter for tries of Find and Probe
// inside a private network namespace (never on a real network):
//   tessora_fake_converter ADDRESS [--broadcast B] [options]
//     answers ListIdentity at ADDRESS:44818 (UDP and TCP), broadcasts to B
//     and to 255.255.255.255 after a random part of the request's Maximum
//     Response Delay, and Modbus TCP at ADDRESS:P;
//   tessora_fake_converter RANGE [options]      (RANGE like 10.80.0.0/22)
//     answers as a stand-in at every local address of its namespace (make
//     the range local with `ip route add local RANGE dev lo`), unicast only,
//     serial numbers the base serial plus each address's last 16 bits.
// Options: --modbus-port P (502), --exception | --exception-code N (any
// byte, 12 and up too; --exception is code 2) | --silent-modbus, --name NAME,
// --serial N, --vendor N, --device-type N, --product-code N, --revision
// MAJOR.MINOR, --status N, --state N, --default-delay MS (for a request that
// asks for 0; 2000). Numbers may be written 0x... . Runs until it is ended.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/Fake_Converter.h"
#include "update/Find_Probe.h"
#include "update/List_Identity.h"

namespace {

const char* kUsage =
    "usage: tessora_fake_converter ADDRESS|RANGE [--broadcast B] [--modbus-port P] [--exception | --exception-code N | --silent-modbus]\n"
    "       [--name NAME] [--serial N] [--vendor N] [--device-type N] [--product-code N]\n"
    "       [--revision MAJOR.MINOR] [--status N] [--state N] [--default-delay MS]\n";

bool Number(const char* text, unsigned long max, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 0);
  return end != text && *end == 0 && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessora;
  if (argc < 2) {
    std::cerr << kUsage;
    return 2;
  }
  test::Fake_Identity id;
  uint32_t broadcast = 0;
  unsigned long modbus_port = 502, default_delay = kDefault_Device_Delay_Ms;
  test::Modbus_Mode mode = test::Modbus_Mode::Data;
  uint8_t exception_code = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
  const std::string where = argv[1];
  std::string error;
  const bool range = where.find('/') != std::string::npos;
  if (range) {
    if (!Range_Hosts(where, 8, error)) {
      std::cerr << error << "\n";
      return 2;
    }
  } else if (const auto address = IPv4_Address(where)) {
    id.Address = *address;
  } else {
    std::cerr << "not an IPv4 address or range: " << where << "\n";
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n = 0;
    auto number = [&](unsigned long max) {
      if (!v || !Number(v, max, n)) return false;
      ++i;
      return true;
    };
    bool ok = true;
    if (a == "--exception") {
      mode = test::Modbus_Mode::Exception;
    } else if (a == "--exception-code") {
      ok = number(0xFF);
      mode = test::Modbus_Mode::Exception;
      exception_code = uint8_t(n);
    } else if (a == "--silent-modbus") {
      mode = test::Modbus_Mode::Silent;
    } else if (a == "--broadcast" && v && IPv4_Address(v)) {
      broadcast = *IPv4_Address(argv[++i]);
    } else if (a == "--name" && v && std::string(v).size() <= kMax_Product_Name) {
      id.Name = argv[++i];
    } else if (a == "--revision" && v) {
      unsigned major = 0, minor = 0;
      char extra = 0;
      ok = std::sscanf(v, "%u.%u%c", &major, &minor, &extra) == 2 && major < 256 && minor < 256;
      id.Major = uint8_t(major);
      id.Minor = uint8_t(minor);
      ++i;
    } else if (a == "--modbus-port") {
      ok = number(65535);
      modbus_port = n;
    } else if (a == "--serial") {
      ok = number(0xFFFFFFFF);
      id.Serial = uint32_t(n);
    } else if (a == "--vendor" || a == "--device-type" || a == "--product-code" || a == "--status") {
      ok = number(0xFFFF);
      (a == "--vendor" ? id.Vendor : a == "--device-type" ? id.Device_Type : a == "--product-code" ? id.Product_Code
                                                                                                    : id.Status) =
          uint16_t(n);
    } else if (a == "--state") {
      ok = number(0xFF);
      id.State = uint8_t(n);
    } else if (a == "--default-delay") {
      ok = number(65535);
      default_delay = n;
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "bad option " << a << (v ? std::string(" ") + v : "") << "\n" << kUsage;
      return 2;
    }
  }
  const bool started =
      range ? test::Start_Range_Responder(id, kEtherNetIP_Port, error)
            : test::Start_Identity_Responder(id, kEtherNetIP_Port, broadcast, error, int(default_delay));
  if (!started || !test::Start_Modbus_Slave(id.Address, uint16_t(modbus_port), mode, error, exception_code)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << "answering at " << where << std::endl;
  for (;;) ::pause();
}
