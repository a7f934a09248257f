/*
 * Finds out whether a converter answers at the addresses its image carries, and turns the outcome
 * into a record and into text. Check_Target_Of_Image supplies the addresses and Local_Interfaces
 * this computer's networks; both go into a Converter_Check. Start launches a worker thread that
 * asks for the identity, pings and reads a Modbus register in rounds, and stores what it learns in
 * result_ under lock_. The owner calls Pump or Wait_And_Pump, which hands the finished result to
 * On_End on the caller's own thread, once. Verify_Record_Of and Verify_Text turn such a result
 * into its stored and its readable form.
 */
#include "update/Converter_Check.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include "base/Added_Texts.h"
#include "base/Pinger.h"
#include "base/Read_File.h"
#include "base/Text_Table.h"
#include "image/Device_Image.h"
#include "update/Ping_Loop.h"
#include "update/Update_Run.h"

namespace tessora {

namespace {

uint32_t Address_Value(const Address& a) {
  return (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | uint32_t(a[3]);
}

// Holds for AF_INET addresses only, which the caller checks first. The result has the byte order
// of Address_Value, so the two can be masked and compared.
uint32_t Host_Order(const sockaddr* a) { return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr); }

// Puts `values` in place of %1, %2, ... of a text of the table (a translation
// may order them differently).
std::string Fill(std::string text, const std::vector<std::string>& values) {
  // "%2 at %1" with the values A and B becomes "B at A". The first occurrence of each mark is
  // replaced, and a mark the text does not have is passed over.
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), values[i]);
  }
  return text;
}

// A name a device left empty is shown as "?".
std::string Or_Unknown(const std::string& text) { return text.empty() ? "?" : text; }

}  // namespace

std::vector<Local_Interface> Local_Interfaces() {
  std::vector<Local_Interface> out;
  ifaddrs* list = nullptr;
  // A failure looks like a computer without interfaces, which leads a check to a single round.
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read through it.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    // A cable that is out carries nothing.
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING)) continue;
    out.push_back({Host_Order(i->ifa_addr), Host_Order(i->ifa_netmask)});
  }
  ::freeifaddrs(list);
  return out;
}

bool Subnet_Has_Interface(uint32_t address, uint32_t mask, const std::vector<Local_Interface>& interfaces) {
  return std::any_of(interfaces.begin(), interfaces.end(), [&](const Local_Interface& i) {
    return (i.Address & mask) == (address & mask);
  });
}

std::optional<Check_Target> Check_Target_Of_Image(const std::string& project_path, std::string& error) {
  const std::string file = Image_File_Path(project_path);
  std::string bytes;
  try {
    if (Read_Regular_File(file, bytes, kImage_Size + 1) == File_Read::Missing) {
      error = "\"" + file + "\" does not exist";
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  // The exact size is required before memcpy, which takes kImage_Size bytes whatever the file
  // holds.
  if (bytes.size() != kImage_Size) {
    error = "\"" + file + "\" is not a device image (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  Device_Image image{};
  std::memcpy(image.data(), bytes.data(), kImage_Size);
  const Device_Parameters p = Decode_Image(image);
  Check_Target target;
  target.EtherNetIP_Address = Address_Value(p.EtherNetIP_IP);
  target.EtherNetIP_Mask = Address_Value(p.EtherNetIP_SM);
  target.Modbus_Address = Address_Value(p.Modbus_TCP_Slave_IP);
  target.Modbus_Mask = Address_Value(p.Modbus_TCP_Slave_SM);
  target.Modbus_Port = p.Modbus_TCP_Slave_Port;
  return target;
}

std::optional<Identity> Ask_Identity(Device_Finder& finder, uint32_t address, int timeout_ms,
                                     const std::function<void()>& idle, std::string* error) {
  // Clamped once and used twice, so the response delay put into the context and the window for
  // answers rest on the same time.
  const int timeout = std::clamp(timeout_ms, 1, kMax_Timeout_Ms);
  const Sender_Context context = New_Sender_Context(Response_Delay_For(timeout));
  const auto request = Encode_List_Identity(context);
  Udp_Query query;
  query.Request.assign(request.begin(), request.end());
  query.Port = kEtherNetIP_Port;
  query.Unicast = {address};
  query.Window_Ms = timeout;
  // An answer counts only when it comes from the address asked and parses against the context of
  // this very request, so another device or another question cannot supply the identity.
  auto valid = [&](const Udp_Answer& a) {
    return a.Source_Address == address && Parse_List_Identity(a.Bytes.data(), a.Bytes.size(), &context).has_value();
  };
  try {
    for (const Udp_Answer& a : finder.Exchange(query, idle, valid))
      if (valid(a)) return Parse_List_Identity(a.Bytes.data(), a.Bytes.size(), &context);
  } catch (const std::exception& e) {
    // Silence and failure both end in nullopt; the caller can tell them apart by `error`, which is
    // written only after an exception and may be null.
    if (error) *error = e.what();
  }
  return std::nullopt;
}

Device_Record Device_Record_Of(const Identity& id) {
  return {Serial_Text(id.Serial_Number), id.Product_Name, Revision_Text(id)};
}

Verify_Record Verify_Record_Of(const Check_Result& r) {
  Verify_Record v;
  // Verify_Text compares these words when a record is shown, so both places must change together.
  // A check still under way is recorded as not answering.
  switch (r.How) {
    case Check_Result::Kind::Answering: v.Result = "answering"; break;
    case Check_Result::Kind::Checking:
    case Check_Result::Kind::Not_Answering: v.Result = "not-answering"; break;
    case Check_Result::Kind::No_Interface: v.Result = "no-interface"; break;
    case Check_Result::Kind::Stopped: v.Result = "stopped"; break;
    case Check_Result::Kind::Failed: v.Result = "failed"; break;
  }
  v.Detail = r.Detail;
  v.Waited_Ms = r.Waited_Ms;
  v.EtherNetIP_Address = Dotted_IPv4(r.Target.EtherNetIP_Address);
  v.EtherNetIP_In_Subnet = r.EtherNetIP_In_Subnet;
  v.List_Identity = r.Device.has_value();
  v.Ping = r.Ping_Answers;
  v.Modbus_Address = Dotted_IPv4(r.Target.Modbus_Address);
  v.Modbus_Port = r.Target.Modbus_Port;
  v.Modbus_In_Subnet = r.Modbus_In_Subnet;
  v.Modbus_Answers = r.Modbus_Answers();
  v.Modbus_Outcome = Outcome_Name(r.Modbus.Outcome);
  // Set exactly when List_Identity above is true, so the two fields agree.
  if (r.Device) v.Device = Device_Record_Of(*r.Device);
  return v;
}

// Gives a headline and one line each for identity, ping and Modbus. A failed check returns early
// with its detail, without those lines, and a result word it does not know reads as not answering.
std::string Verify_Text(const Verify_Record& v, const Text_Table& texts) {
  std::string text;
  if (v.Result == "answering")
    text = texts[kText_Check_Answering];
  else if (v.Result == "no-interface")
    text = texts[kText_Check_No_Interface];
  else if (v.Result == "stopped")
    text = texts[kText_Check_Stopped];
  else if (v.Result == "failed")
    return texts[kText_Check_Failed] + "\n" + v.Detail;
  else
    text = texts[kText_Check_Not_Answering];
  const std::string eip = v.EtherNetIP_Address;
  if (v.Device)
    text += "\n" + Fill(texts[kText_Check_Identity_Answers], {eip, Or_Unknown(v.Device->Product_Name),
                                                              v.Device->Revision, v.Device->Serial_Number});
  else
    text += "\n" + Fill(texts[kText_Check_Identity_Silent], {eip});
  text += "\n" + Fill(texts[v.Ping ? kText_Check_Ping_Answers : kText_Check_Ping_Silent], {eip});
  const std::string modbus = v.Modbus_Address + ":" + std::to_string(v.Modbus_Port);
  text += "\n" + Fill(texts[v.Modbus_Answers ? kText_Check_Modbus_Answers : kText_Check_Modbus_Silent], {modbus});
  return text;
}

std::string Device_Text(const std::optional<Device_Record>& device, const Text_Table& texts) {
  if (!device) return texts[kText_Device_Unknown];
  return Fill(texts[kText_Device_Before], {Or_Unknown(device->Product_Name), device->Revision, device->Serial_Number});
}

std::string Checked_Run_Text(const Update_Result& result, const Text_Table& texts, bool device_asked) {
  std::string text = Update_Result_Text(result, texts);
  // A run that did not start has only its own result to tell, so device and check are left out.
  if (result.How == Update_Result::Kind::Not_Started) return text;
  // Without this condition a run whose device was never asked for would be described as having an
  // unknown device.
  if (device_asked) text += "\n\n" + Device_Text(result.Record.Device, texts);
  if (result.Record.Verify) text += "\n\n" + Verify_Text(*result.Record.Verify, texts);
  return text;
}

Converter_Check::Converter_Check(const Check_Services& services, const Check_Target& target,
                                 const std::vector<Local_Interface>& interfaces, const Check_Timing& timing)
    : services_(services), timing_(timing) {
  result_.Target = target;
  // Decided once from the list given here; a cable plugged in during the check does not change it.
  result_.EtherNetIP_In_Subnet = Subnet_Has_Interface(target.EtherNetIP_Address, target.EtherNetIP_Mask, interfaces);
  result_.Modbus_In_Subnet = Subnet_Has_Interface(target.Modbus_Address, target.Modbus_Mask, interfaces);
}

Converter_Check::~Converter_Check() {
  // Replaces any earlier reason so that the worker leaves its loop. The join must follow, because
  // the worker uses this object and destroying a joinable std::thread ends the program. On_End is
  // not called from here.
  stop_why_ = Check_Result::Kind::Stopped;
  if (worker_.joinable()) worker_.join();
}

void Converter_Check::Start() {
  // One object serves one check: a second call does nothing, even after the first has ended.
  if (started_) return;
  started_ = true;
  start_ = Clock::now();
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> hold(lock_);
    // When no thread can be created the failure is stored as a finished result, so the owner hears
    // of it through Pump like any other end.
    result_.How = Check_Result::Kind::Failed;
    result_.Detail = e.what();
    finished_ = true;
  }
}

void Converter_Check::Work() {
  // Sleeps in steps of 10 ms, so a stop is noticed soon even when the pause between rounds is
  // long.
  auto pause = [this](int ms) {
    for (int waited = 0; waited < ms && !Stopping(); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // A subnet without an interface of this computer: one round, no waiting.
  const bool once = !result_.EtherNetIP_In_Subnet || !result_.Modbus_In_Subnet;
  Check_Result::Kind end = Check_Result::Kind::Checking;
  std::string detail;
  while (end == Check_Result::Kind::Checking) {
    // Works on a copy so that the slow questions run without the lock. Answers add up over the
    // rounds: an identity from the first and a Modbus answer from the third count together, and
    // what has answered is not asked again.
    Check_Result seen = Current();
    if (!seen.Device && services_.Finder && !Stopping()) {
      std::string error;
      seen.Device = Ask_Identity(*services_.Finder, seen.Target.EtherNetIP_Address, timing_.Question_Timeout_Ms, {},
                                 &error);
      if (!error.empty()) detail = "ListIdentity: " + error;
    }
    if (!seen.Ping_Answers && services_.Ping && !Stopping()) {
      try {
        seen.Ping_Answers = Run_Ping(*services_.Ping, Dotted_IPv4(seen.Target.EtherNetIP_Address),
                                     Ping_Limits{timing_.Ping_Attempt_Ms, timing_.Ping_Limit_Ms}, [this] {
                                       // Keeps the ping from spinning and returns false once a
                                       // stop is wanted, so that Run_Ping can give up before its
                                       // time limit.
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                       return !Stopping();
                                     }) == Ping_Outcome::Found;
      } catch (const std::exception& e) {
        detail = std::string("ping: ") + e.what();
      }
    }
    if (!seen.Modbus_Answers() && services_.Prober && !Stopping())
      seen.Modbus = services_.Prober->Read_Holding_Register(seen.Target.Modbus_Address, seen.Target.Modbus_Port,
                                                           std::clamp(timing_.Question_Timeout_Ms, 1, kMax_Timeout_Ms));
    {
      // Publishes the round in one step, so Current never returns half of it.
      std::lock_guard<std::mutex> hold(lock_);
      result_.Device = seen.Device;
      result_.Ping_Answers = seen.Ping_Answers;
      result_.Modbus = seen.Modbus;
      ++result_.Rounds;
    }
    // The order decides the outcome: a complete set of answers counts even if a stop arrived
    // meanwhile, and a single-round check ends as No_Interface before a stop is looked at.
    if (seen.All_Answer())
      end = Check_Result::Kind::Answering;
    else if (once)
      end = Check_Result::Kind::No_Interface;
    else if (Stopping())
      end = stop_why_.load();
    else
      pause(timing_.Pause_Ms);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    result_.How = end;
    if (end != Check_Result::Kind::Answering) result_.Detail = detail;
    // Set under the same lock as the outcome, so whoever sees finished_ also sees the final How
    // and Detail.
    finished_ = true;
  }
  wake_.notify_all();
}

void Converter_Check::Pump() {
  if (!started_ || reported_) return;
  Check_Result result;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!finished_) return;
    result = result_;
  }
  // The worker has only its last steps left once finished_ is set, so this join is short.
  if (worker_.joinable()) worker_.join();
  // Measured here, so the time includes the wait until the owner came to pump.
  result.Waited_Ms = Elapsed_Ms();
  // Set before the callback, so a Pump called from within On_End does not report a second time.
  reported_ = true;
  if (On_End) On_End(result);
}

void Converter_Check::Wait_And_Pump(int ms) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition covers a worker that finished before the wait began, as well as wake-ups
    // without cause. If the time runs out first, Pump finds nothing to report and returns.
    wake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return finished_; });
  }
  Pump();
}

void Converter_Check::End(Check_Result::Kind why) {
  Check_Result::Kind none = Check_Result::Kind::Checking;
  // The first reason wins: after End(Stopped) a later End(Not_Answering) changes nothing. This
  // only asks for the stop; the result still arrives through Pump.
  stop_why_.compare_exchange_strong(none, why);
}

int64_t Converter_Check::Elapsed_Ms() const {
  // start_ has no meaning before Start, so the time is 0 until then.
  if (!started_) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

Check_Result Converter_Check::Current() const {
  // The copy is made under the lock, so it can be taken while the worker is still asking.
  std::lock_guard<std::mutex> hold(lock_);
  return result_;
}

}  // namespace tessora
