#pragma once
// A scripted Device_Finder and Interface_Prober: Find and Probe without any
// network traffic.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "support/Fake_Converter.h"

namespace tessora::test {

// Answers each exchange from a script. An entry names who answers, and how:
// with the question's own context, with another context, or with bytes of its own.
struct Fake_Finder : tessora::Device_Finder {
  struct Reply {
    enum Kinds { Echo, Wrong_Context, Raw };
    Reply(uint32_t from, Fake_Identity id, Kinds kind = Echo, std::vector<uint8_t> bytes = {})
        : From(from), Id(std::move(id)), Kind(kind), Bytes(std::move(bytes)) {}
    uint32_t From;
    Fake_Identity Id;
    Kinds Kind;
    std::vector<uint8_t> Bytes;
  };
  std::deque<std::vector<Reply>> Script;  // one list per exchange; empty lists past the end
  std::vector<Udp_Query> Queries;
  bool Fail = false;
  bool No_Interface = false;  // a broadcast finds no interface to go out on
  int Stopped_Early = 0;
  std::function<void()> During;  // runs while "listening", e.g. to click in a window

  std::vector<Udp_Answer> Exchange(const Udp_Query& q, const std::function<void()>& idle,
                                   const std::function<bool(const Udp_Answer&)>& enough) override {
    Queries.push_back(q);
    if (Fail) throw Network_Error("no UDP socket: Operation not permitted");
    if (No_Interface && q.Broadcast && q.Unicast.empty())
      throw No_Interface_Error("no network interface is up and running with an IPv4 address to broadcast on");
    if (idle) idle();
    if (During) During();
    std::vector<Udp_Answer> out;
    if (Script.empty()) return out;
    const auto replies = Script.front();
    Script.pop_front();
    for (const Reply& r : replies) {
      Udp_Answer a;
      a.Source_Address = r.From;
      a.Source_Port = 44818;
      uint8_t context[8];
      for (int i = 0; i < 8; ++i) context[i] = q.Request.at(12 + i) ^ (r.Kind == Reply::Wrong_Context ? 1 : 0);
      a.Bytes = r.Kind == Reply::Raw ? r.Bytes : tessora::test::Identity_Answer(r.Id, context);
      out.push_back(a);
      if (enough && enough(out.back())) {
        ++Stopped_Early;
        break;
      }
    }
    return out;
  }
};

struct Fake_Prober : Interface_Prober {
  std::deque<Modbus_Outcome> Script;
  std::vector<std::pair<uint32_t, uint16_t>> Asked;
  Modbus_Probe Read_Holding_Register(uint32_t address, uint16_t port, int) override {
    Asked.push_back({address, port});
    Modbus_Probe p;
    p.Outcome = Script.empty() ? Modbus_Outcome::Timed_Out : Script.front();
    if (!Script.empty()) Script.pop_front();
    if (p.Outcome == Modbus_Outcome::Exception) p.Exception_Code = 2;
    if (p.Outcome == Modbus_Outcome::Refused) {
      p.Detail = "Connection refused";
      p.System_Error = ECONNREFUSED;
    }
    return p;
  }
};

// A whole line of devices, asked from any number of threads at once: a
// unicast ListIdentity to an address of Devices is answered by that device,
// a Modbus read at an address of Slaves gets its outcome (others time out).
// Each question takes Ask_Ms; At_Most counts the questions that ran at once.
struct Fake_Line : tessora::Device_Finder, Interface_Prober {
  std::map<uint32_t, Fake_Identity> Devices;
  std::map<uint32_t, Modbus_Outcome> Slaves;
  std::map<uint32_t, int> Ask_Ms;
  std::atomic<int> Questions{0}, Running{0}, At_Most{0};

  void Ask(uint32_t address) {
    ++Questions;
    const int now = ++Running;
    for (int seen = At_Most; now > seen && !At_Most.compare_exchange_weak(seen, now);) {
    }
    const auto wait = Ask_Ms.find(address);
    if (wait != Ask_Ms.end()) std::this_thread::sleep_for(std::chrono::milliseconds(wait->second));
    --Running;
  }
  std::vector<Udp_Answer> Exchange(const Udp_Query& q, const std::function<void()>&,
                                   const std::function<bool(const Udp_Answer&)>&) override {
    std::vector<Udp_Answer> out;
    for (uint32_t address : q.Unicast) {
      Ask(address);
      const auto device = Devices.find(address);
      if (device == Devices.end()) continue;
      Udp_Answer a;
      a.Source_Address = address;
      a.Bytes = Identity_Answer(device->second, q.Request.data() + 12);
      out.push_back(a);
    }
    return out;
  }
  Modbus_Probe Read_Holding_Register(uint32_t address, uint16_t, int) override {
    Ask(address);
    Modbus_Probe p;
    const auto slave = Slaves.find(address);
    p.Outcome = slave == Slaves.end() ? Modbus_Outcome::Timed_Out : slave->second;
    return p;
  }
};

}  // namespace tessora::test
