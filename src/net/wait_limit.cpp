// Deadlines, the wait a call may take under one, and the message when it runs out.
#include "net/wait_limit.hpp"

#include <algorithm>

namespace scrap {

Deadline Deadline::after(int64_t ms, std::string expired, Clock::time_point now) {
  Deadline deadline;
  if (ms == -1) return deadline;
  deadline.at = now + std::chrono::milliseconds(ms);
  deadline.expired = std::move(expired);
  return deadline;
}

Deadline earlier(const Deadline& a, const Deadline& b) {
  // An unset deadline lies at the clock's maximum, so one that is set wins without a separate
  // test.
  return b.at < a.at ? b : a;
}

WaitLimit waitUntil(const Deadline& deadline, WaitLimit own) {
  if (!deadline.isSet()) return own;
  auto left = deadline.at - Deadline::Clock::now();
  // The floor at 0 matters: a deadline passed by 1 ms would otherwise give -1, which means no
  // limit.
  int64_t leftMs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
  if (!own.unlimited() && own.ms <= leftMs) return own;
  // The limit views the deadline's message without copying it, so the deadline must outlive the
  // limit.
  return WaitLimit(leftMs, deadline.expired);
}

std::string expiredMessage(const WaitLimit& limit, std::string_view operation) {
  if (!limit.expired.empty()) return std::string(limit.expired);
  return "Call to '" + std::string(operation) + "' timed out.";
}

}  // namespace scrap
