// How long a blocking network call may wait, and what it says when the time
// runs out.
//
// A `WaitLimit` bounds one call (a receive, a line, a connect, a handshake)
// in milliseconds; -1 waits for ever. A `Deadline` is a point in time that a
// whole sequence of calls must keep (a transfer, a connection with its
// handshake); `waitUntil` turns it into the limit of the next call, so every
// call of the sequence gets only what is left. Either carries the message of
// the TimeoutError raised when it runs out, so the error names the limit that
// was reached; an empty message leaves the call's own ("Call to 'recv' timed
// out.").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrap {

struct WaitLimit {
  int64_t ms = -1;             // -1: no limit
  std::string_view expired{};  // the TimeoutError's message; "" for the call's own

  // From a plain number of milliseconds, as the calls took before limits had
  // messages.
  constexpr WaitLimit(int64_t milliseconds = -1, std::string_view message = {})
      : ms(milliseconds), expired(message) {}
  constexpr bool unlimited() const { return ms == -1; }
};

struct Deadline {
  using Clock = std::chrono::steady_clock;
  Clock::time_point at = Clock::time_point::max();  // max: none
  std::string expired;                              // the TimeoutError's message

  bool isSet() const { return at != Clock::time_point::max(); }
  // `ms` milliseconds from `now`; none for -1.
  static Deadline after(int64_t ms, std::string expired, Clock::time_point now = Clock::now());
};

// The earlier of two deadlines (the first when they are equal).
Deadline earlier(const Deadline& a, const Deadline& b);

// The limit of one call that must end within `ms` (-1: no limit of its own)
// and by the deadline: whichever is nearer, with its message. What is left of
// a deadline that has passed is 0, so a call that has to wait gives up at
// once. The clock is read only when the deadline is set.
WaitLimit waitUntil(const Deadline& deadline, WaitLimit own = {});

// The message of the TimeoutError of a call named `operation` ("recv",
// "handshake") whose limit ran out: the limit's own, else "Call to
// 'operation' timed out.".
std::string expiredMessage(const WaitLimit& limit, std::string_view operation);

}  // namespace scrap
