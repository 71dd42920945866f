// Counting body bytes and calling the progress hook at most once per change.
#include "http/progress.hpp"

#include "runtime/frames.hpp"

namespace scrap {

void resetProgress(Progress& progress) {
  progress.contentTotal = 0;
  progress.contentProgress = 0;
  progress.oneSecondProgress = 0;
  progress.lastProgressReport = {};
}

void reportProgress(Progress& progress, int64_t count, CallSite site) {
  SCRAP_FRAME("reportProgress", site);
  progress.contentProgress += count;
  progress.oneSecondProgress += count;
  // Without a hook there is nothing to report, so the clock is not read.
  if (!progress.onProgressChanged) return;
  auto now = std::chrono::steady_clock::now();
  if (now - progress.lastProgressReport < progress.interval) return;
  progress.onProgressChanged(progress.contentTotal, progress.contentProgress, progress.oneSecondProgress);
  progress.oneSecondProgress = 0;
  progress.lastProgressReport = now;
}

}  // namespace scrap
