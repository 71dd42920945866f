// How far the body being read has come, and the hook that reports it.
//
// The response reader counts every body byte it reads here (`reportProgress`);
// `onProgressChanged`, when set, is called with the totals at most once a
// second. This is the one place a progress meter plugs into: nothing else in
// the client reports progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "runtime/errors.hpp"

namespace scrap {

// Called with the content total, the bytes read so far and the bytes read
// since the previous call.
using ProgressChangedProc = std::function<void(int64_t total, int64_t progress, int64_t speed)>;

struct Progress {
  ProgressChangedProc onProgressChanged;  // none in the program
  int64_t contentTotal = 0;               // the Content-Length of the body being read, else 0
  int64_t contentProgress = 0;            // body bytes read so far for the current response
  int64_t oneSecondProgress = 0;          // bytes read since the last report
  std::chrono::steady_clock::time_point lastProgressReport{};
};

// Sets the counters back to zero for a new body; the hook stays.
void resetProgress(Progress& progress);

// Counts `count` bytes of progress, and calls the hook when one is set and a
// whole second has passed since its last call.
void reportProgress(Progress& progress, int64_t count, CallSite site = {});

}  // namespace scrap
