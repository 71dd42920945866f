// The links of many pages, read side by side: up to `parallel` downloads at
// once, each worker with a client (and so a connection) of its own that the
// next page of the same host reuses, at most kConnectionsPerHost of them to
// one host, and the output put back in the order of the list
// (ordered_output.hpp). One page failing ends that page only.
//
//   RunSettings settings{.parallel = 8, .list = {}, .newClient = ..., .beforePage = ...};
//   RunResult result = runPages(list, settings, output);
//
// Pages are taken from the list in order, each by the first worker free,
// except that a page whose host has kConnectionsPerHost downloads under way
// waits and the pages after it go first; the list is read only a little
// ahead of the pages taken.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

#include "http/client.hpp"
#include "links/link_writer.hpp"
#include "pages/ordered_output.hpp"
#include "pages/url_list.hpp"

namespace scrap::pages {

inline constexpr size_t kConnectionsPerHost = 6;
// How long a run waits for its downloads to stop once its output has gone.
inline constexpr std::chrono::milliseconds kStopGrace{250};

struct RunSettings {
  size_t parallel = 8;
  links::ListOptions list;
  std::function<HttpClient()> newClient;        // one for each worker
  std::function<void(HttpClient&)> beforePage;  // per-page settings: the time limits
  bool lineBuffered = false;                    // each link's line is written as it is complete
  bool reportEachPage = true;                   // a failure's report names its page; else kept
  std::function<void(size_t done, size_t failed, int64_t bytes)> tick;  // every 100 ms while running
};

struct RunResult {
  size_t done = 0;       // pages whose links were all written
  size_t failed = 0;     // pages that failed
  bool stopped = false;  // the output closed or failed, and the run stopped early
  // Workers were still waiting on peers kStopGrace after the output closed:
  // they run on, detached, and the process is expected to end at once.
  bool abandoned = false;
  // The first failure, when reports were not asked for per page.
  std::exception_ptr firstFailure;
};

RunResult runPages(UrlList& list, const RunSettings& settings, OrderedOutput& output);

// The key pages share a connection limit by: scheme, host and port in lower
// case; empty when the text is no URL.
std::string hostKey(std::string_view url);

}  // namespace scrap::pages
