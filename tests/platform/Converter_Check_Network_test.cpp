// The check after the write with the real finder, prober and ping, against
// the stand-in converter inside a private network namespace (nothing leaves
// the machine): answering at its new address, answering at no address, and
// a new subnet that no interface of this computer is in.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "platform/Icmp_Pinger.h"
#include "platform/Libmodbus_Prober.h"
#include "platform/Udp_Device_Finder.h"
#include "support/Fake_Converter.h"
#include "support/Private_Network.h"
#include "update/Converter_Check.h"

using namespace tessora;
using namespace tessora::test;

namespace {

constexpr uint32_t kMask_24 = 0xFFFFFF00;

// Runs a check with the real services and this namespace's own interfaces;
// it is ended as not answering after end_after_ms.
Check_Result Check_At(uint32_t eip, uint32_t modbus, uint16_t port, int end_after_ms) {
  Udp_Device_Finder finder;
  Libmodbus_Prober prober;
  Icmp_Pinger pinger;
  Converter_Check check(Check_Services{&finder, &prober, &pinger}, Check_Target{eip, kMask_24, modbus, kMask_24, port},
                        Local_Interfaces(), Check_Timing{300, 300, 900, 50});
  std::optional<Check_Result> result;
  check.On_End = [&](const Check_Result& r) { result = r; };
  check.Start();
  while (!result && check.Elapsed_Ms() < 30000) {
    check.Wait_And_Pump(20);
    if (check.Elapsed_Ms() >= end_after_ms) check.End(Check_Result::Kind::Not_Answering);
  }
  return result.value_or(Check_Result{});
}

}  // namespace

TEST(Converter_Check_Network, StandInAtItsNewAddressNowhereAndBeyondEveryInterface) {
  const auto result = Run_In_Private_Network(
      {"10.77.0.2/24"},
      [] {
        std::string error;
        if (!Start_Identity_Responder(Identity_Of(kStand_In_A, "KD40125 EtherNet/IP - Modbus TCP", 0xA),
                                      kEtherNetIP_Port, 0, error) ||
            !Start_Modbus_Slave(kStand_In_A, 1502, Modbus_Mode::Data, error))
          return error;
        return std::string();
      },
      [&]() -> std::string {
        std::ostringstream failures;
        // Answering at its new addresses: every question, with its serial number.
        const Check_Result found = Check_At(kStand_In_A, kStand_In_A, 1502, 20000);
        if (found.How != Check_Result::Kind::Answering || !found.Device || found.Device->Serial_Number != 0xA ||
            !found.Ping_Answers || !found.Modbus_Answers())
          failures << "stand-in at 10.77.0.2: " << int(found.How) << " identity " << found.Device.has_value()
                   << " ping " << found.Ping_Answers << " modbus " << Outcome_Name(found.Modbus.Outcome) << " "
                   << found.Detail << "\n";
        // Nothing at 10.77.0.9: asked until ended, nothing answers.
        const Check_Result nowhere = Check_At(0x0A4D0009, 0x0A4D0009, 1502, 1500);
        if (nowhere.How != Check_Result::Kind::Not_Answering || nowhere.Device || nowhere.Ping_Answers ||
            nowhere.Modbus_Answers() || nowhere.Rounds < 1 || !nowhere.EtherNetIP_In_Subnet)
          failures << "nothing at 10.77.0.9: " << int(nowhere.How) << " rounds " << nowhere.Rounds << "\n";
        // 10.88.0.2: no interface of this namespace is in that subnet.
        const Check_Result beyond = Check_At(0x0A580002, 0x0A580002, 502, 20000);
        if (beyond.How != Check_Result::Kind::No_Interface || beyond.Rounds != 1 || beyond.EtherNetIP_In_Subnet)
          failures << "10.88.0.2: " << int(beyond.How) << " rounds " << beyond.Rounds << "\n";
        return failures.str();
      });
  if (result.Code == 2) GTEST_SKIP() << result.Message;
  EXPECT_EQ(result.Code, 0);
  EXPECT_EQ(result.Message, "");
}
