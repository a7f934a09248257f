// tessora_fake_converter: a stand-in converter for tries of Find and Probe
// inside a private network namespace (never on a real network):
//   tessora_fake_converter ADDRESS [--broadcast B] [--modbus-port P] [--exception]
//                          [--name NAME] [--serial N]
// answers ListIdentity at ADDRESS:44818 (and at the broadcast address B) and
// Modbus TCP at ADDRESS:P (502 by default; with data, or with exception 2),
// until it is ended.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/Fake_Converter.h"
#include "update/List_Identity.h"

int main(int argc, char** argv) {
  using namespace tessora;
  if (argc < 2) {
    std::cerr << "usage: tessora_fake_converter ADDRESS [--broadcast B] [--modbus-port P] [--exception] "
                 "[--name NAME] [--serial N]\n";
    return 2;
  }
  test::Fake_Identity id;
  uint32_t broadcast = 0;
  int modbus_port = 502;
  bool exception = false;
  const auto address = Parse_IPv4(argv[1]);
  if (!address) {
    std::cerr << "not an IPv4 address: " << argv[1] << "\n";
    return 2;
  }
  id.Address = *address;
  for (int i = 2; i + 1 < argc || (i < argc && std::string(argv[i]) == "--exception"); ++i) {
    const std::string a = argv[i];
    if (a == "--exception") {
      exception = true;
    } else if (a == "--broadcast") {
      broadcast = Parse_IPv4(argv[++i]).value_or(0);
    } else if (a == "--modbus-port") {
      modbus_port = std::atoi(argv[++i]);
    } else if (a == "--name") {
      id.Name = argv[++i];
    } else if (a == "--serial") {
      id.Serial = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else {
      std::cerr << "unknown option " << a << "\n";
      return 2;
    }
  }
  std::string error;
  if (!test::Start_Identity_Responder(id, kEtherNetIP_Port, broadcast, error) ||
      !test::Start_Modbus_Slave(id.Address, static_cast<uint16_t>(modbus_port), exception, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << "answering at " << argv[1] << std::endl;
  for (;;) ::pause();
}
