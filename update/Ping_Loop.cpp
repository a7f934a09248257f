#include "update/Ping_Loop.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/Pinger.h"

namespace tessora {

namespace {
using Clock = std::chrono::steady_clock;
long long Elapsed_Ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}
}  // namespace

Ping_Outcome Run_Ping(Pinger& pinger, const std::string& host, const Ping_Limits& limits,
                      const std::function<bool()>& wait_slice, const std::function<void(int)>& on_attempt) {
  const Clock::time_point start = Clock::now();
  int replies = 0;
  int attempts = 0;
  bool answered = false;
  do {
    if (on_attempt) on_attempt(++attempts);
    const Clock::time_point attempt = Clock::now();
    pinger.Send_Echo(host, host);
    // Each attempt ends with its own outcome: the reply's byte count, or none
    // when it did not come in time, so a late reply to an earlier request
    // never counts for this one.
    std::optional<int> reply;
    for (;;) {
      if (!wait_slice()) return Ping_Outcome::Cancelled;
      reply = pinger.Poll_Reply();
      // A reply without data does not count and does not end the attempt:
      // the attempt waits out its time, so that a converter answering with
      // empty replies gets one request per attempt, not a flood.
      if ((reply && *reply > 0) || Elapsed_Ms(attempt) > limits.Attempt_Timeout_Ms) break;
    }
    answered = reply.value_or(0) > 0;
    if (answered) ++replies;
  } while (replies < 2 && Elapsed_Ms(start) <= limits.Ping_Limit_Ms);
  return answered ? Ping_Outcome::Found : Ping_Outcome::Not_Found;
}

int Max_Ping_Attempts(const Ping_Limits& limits) {
  // An unanswered attempt ends at the first look past its time-out, so it
  // lasts at least Attempt_Timeout_Ms + 1; another begins only while no more
  // than Ping_Limit_Ms have passed (10000 and 400: 25 attempts).
  const int shortest = std::max(limits.Attempt_Timeout_Ms, 0) + 1;
  return std::max(limits.Ping_Limit_Ms, 0) / shortest + 1;
}

}  // namespace tessora
