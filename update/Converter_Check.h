#pragma once
// After a run that wrote the configuration: does the converter come back at
// its new addresses? The check asks, round after round, a unicast
// ListIdentity and a ping at the new EtherNet/IP address and a Modbus TCP
// read at the new Modbus address and port, until all three have answered or
// the caller ends it (the window after its wait and the user's choice, the
// command line after --verify-timeout). A question that answered once is not
// asked again.
//
// When no interface of this computer lies in a new subnet, the converter
// cannot be reached there (short of a router): the check asks once and says
// so instead of waiting in vain.
//
// Converter_Check lives on one thread (the window's, or the command line's
// main thread); the questions run on a thread of their own, and Pump()
// brings their end over. Nothing here blocks but the destructor, which waits
// for the question in progress (at most one question's time-out).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "update/Find_Probe.h"
#include "update/List_Identity.h"
#include "update/Update_History.h"

namespace tessora {

class Pinger;
class Text_Table;
struct Update_Result;

// An IPv4 address of this computer with its mask (first number highest).
struct Local_Interface {
  uint32_t Address = 0;
  uint32_t Netmask = 0;
};

// The IPv4 addresses of the interfaces that are up and running, the loopback
// included.
std::vector<Local_Interface> Local_Interfaces();

// Whether one of `interfaces` lies in the subnet of address/mask.
bool Subnet_Has_Interface(uint32_t address, uint32_t mask, const std::vector<Local_Interface>& interfaces);

// The converter's new addresses.
struct Check_Target {
  uint32_t EtherNetIP_Address = 0;
  uint32_t EtherNetIP_Mask = 0;
  uint32_t Modbus_Address = 0;
  uint32_t Modbus_Mask = 0;
  uint16_t Modbus_Port = 502;
};

// The addresses the configuration's bin/bank.bin carries: what the updater
// wrote. Nullopt with `error` set when the image cannot be read or has not
// the size of an image.
std::optional<Check_Target> Check_Target_Of_Image(const std::string& project_path, std::string& error);

// One unicast ListIdentity to `address`, waiting at most timeout_ms; only a
// well-formed answer from that address counts. `idle` runs about every 10 ms
// on the calling thread. A network that cannot be used gives nullopt, with
// its reason in `error` when given. Never throws.
std::optional<Identity> Ask_Identity(Device_Finder& finder, uint32_t address, int timeout_ms,
                                     const std::function<void()>& idle = {}, std::string* error = nullptr);

// The identity as the history keeps it.
Device_Record Device_Record_Of(const Identity& id);

struct Check_Services {
  Device_Finder* Finder = nullptr;
  Interface_Prober* Prober = nullptr;
  Pinger* Ping = nullptr;
};

struct Check_Timing {
  int Question_Timeout_Ms = kProbe_Timeout_Ms;  // ListIdentity and the Modbus read
  int Ping_Attempt_Ms = 400;                    // one echo request
  int Ping_Limit_Ms = 1000;                     // the ping of one round
  int Pause_Ms = 1000;                          // between two rounds
};

struct Check_Result {
  enum class Kind {
    Checking,       // not ended yet
    Answering,      // every question answered
    Not_Answering,  // ended before every question answered
    No_Interface,   // no interface of this computer in a new subnet; asked once
    Stopped,        // ended by the user
    Failed,         // the new addresses could not be read (Detail)
  };
  Kind How = Kind::Checking;
  std::string Detail;
  Check_Target Target;
  bool EtherNetIP_In_Subnet = false;
  bool Modbus_In_Subnet = false;
  std::optional<Identity> Device;  // the ListIdentity answer at the new EtherNet/IP address
  bool Ping_Answers = false;
  Modbus_Probe Modbus{Modbus_Outcome::Timed_Out, 0, {}};
  int64_t Waited_Ms = 0;
  int Rounds = 0;
  bool Modbus_Answers() const { return Answers(Modbus.Outcome); }
  bool All_Answer() const { return Device && Ping_Answers && Modbus_Answers(); }
};

// The result as the history keeps it.
Verify_Record Verify_Record_Of(const Check_Result& result);

// The check in words, in the table's language: a first line with the
// outcome, then one line for each question (with the device's serial number
// for ListIdentity).
std::string Verify_Text(const Verify_Record& verify, const Text_Table& texts);

// The device before the write in words: "The updater talked to: ..." or that
// it gave no EtherNet/IP answer.
std::string Device_Text(const std::optional<Device_Record>& device, const Text_Table& texts);

// How a run ended, the device before the write (once the updater ran, when
// the device was asked) and the check at the new addresses (when its record
// has one), in words.
std::string Checked_Run_Text(const Update_Result& result, const Text_Table& texts, bool device_asked);

class Converter_Check {
 public:
  Converter_Check(const Check_Services& services, const Check_Target& target,
                  const std::vector<Local_Interface>& interfaces, const Check_Timing& timing = {});
  ~Converter_Check();
  Converter_Check(const Converter_Check&) = delete;
  Converter_Check& operator=(const Converter_Check&) = delete;

  // Called once, when the check has ended, from Pump on the owner's thread.
  std::function<void(const Check_Result&)> On_End;

  // Starts the questions.
  void Start();
  // Brings the end of the questions over. Call it often.
  void Pump();
  // Waits up to `ms` for the end (for a caller without an event loop), then pumps.
  void Wait_And_Pump(int ms);
  // Ends the check with `why` (Not_Answering or Stopped) after the question
  // in progress; a check that meanwhile got every answer ends as Answering.
  void End(Check_Result::Kind why);

  bool Alive() const { return started_ && !reported_; }
  // Milliseconds since Start.
  int64_t Elapsed_Ms() const;
  // What has answered so far.
  Check_Result Current() const;

  // Milliseconds the converter is given before the user is asked whether to wait longer.
  static constexpr uint32_t kLimit_Ms = 60000;

 private:
  using Clock = std::chrono::steady_clock;
  void Work();
  bool Stopping() const { return stop_why_.load() != Check_Result::Kind::Checking; }

  Check_Services services_;
  Check_Timing timing_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  Check_Result result_;  // under lock_
  bool finished_ = false;  // under lock_: the worker is done
  std::atomic<Check_Result::Kind> stop_why_{Check_Result::Kind::Checking};
  std::thread worker_;
  Clock::time_point start_{};
  bool started_ = false;
  bool reported_ = false;
};

}  // namespace tessora
