#pragma once
#include <functional>
#include <string>

namespace tessora {

class Pinger;

// The converter's ping as Update Device does it: one echo request per
// attempt, each waiting up to Attempt_Timeout_Ms for its own reply; attempts
// follow each other until two were answered or Ping_Limit_Ms have passed
// since the start. The last attempt decides.
struct Ping_Limits {
  int Attempt_Timeout_Ms = 400;
  int Ping_Limit_Ms = 10000;
};

enum class Ping_Outcome { Found, Not_Found, Cancelled };

// Pings `host` (a canonical dotted address) with the address as its data.
// `wait_slice` is called between two looks for the reply (it waits about
// 10 ms; a window processes its events there) and returns false to cancel.
// `on_attempt` (when given) is told the number of each attempt, from 1, as
// it begins. Throws Ping_Error (or Ping_Not_Permitted) as the pinger does.
Ping_Outcome Run_Ping(Pinger& pinger, const std::string& host, const Ping_Limits& limits,
                      const std::function<bool()>& wait_slice, const std::function<void(int)>& on_attempt = {});

// The most attempts a ping makes within its limits: one per attempt time-out
// until the limit has passed, and one more begun just before it.
int Max_Ping_Attempts(const Ping_Limits& limits);

}  // namespace tessora
