// Workers are threads, each running whole pages on its own client; a page
// waits for its place in the output only through OrderedOutput, which holds
// back a worker whose page is too far ahead. The page at the head of the
// output is always taken by the next free worker (no page after it of its
// host can have started, so its host has room), so the run always goes on.
#include "pages/page_run.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/uri.hpp"
#include "pages/link_sink.hpp"
#include "runtime/ascii.hpp"
#include "runtime/errors.hpp"
#include "runtime/report.hpp"

namespace scrap::pages {
namespace {

struct Job {
  size_t index;
  std::string url;
  std::string host;
};

// The list's pages not taken yet, read a little ahead, and the downloads
// under way per host.
class Schedule {
 public:
  Schedule(UrlList& list, size_t lookahead) : list_(list), lookahead_(lookahead) {}

  // The next page to fetch, or none when the list is done (or the run
  // stops); `finished` is the worker's page before, whose host has room
  // again.
  std::optional<Job> take(const std::optional<Job>& finished) {
    std::unique_lock lock(mutex_);
    // The place the finished page leaves is taken by this worker when it can;
    // a waiting one is woken only for what this one leaves over.
    const std::string* freedHost = nullptr;
    if (finished) {
      --active_[finished->host];
      freedHost = &finished->host;
    }
    for (;;) {
      if (stopped_) return std::nullopt;
      fill();
      for (auto job = waiting_.begin(); job != waiting_.end(); ++job) {
        size_t& active = active_[job->host];
        if (!job->host.empty() && active >= kConnectionsPerHost) continue;
        ++active;
        Job taken = std::move(*job);
        waiting_.erase(job);
        if (freedHost && taken.host != *freedHost && waiters_ > 0) freed_.notify_one();
        return taken;
      }
      if (waiting_.empty() && ended_) {
        if (waiters_ > 0) freed_.notify_all();  // nothing is left for them either
        return std::nullopt;
      }
      // Every waiting page's host is busy: wait for a download to end.
      if (freedHost && waiters_ > 0) freed_.notify_one();
      freedHost = nullptr;
      ++waiters_;
      freed_.wait(lock);
      --waiters_;
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    freed_.notify_all();
  }

 private:
  void fill() {
    while (!ended_ && waiting_.size() < lookahead_) {
      std::optional<std::string> url = list_.next();
      if (!url) {
        ended_ = true;
        break;
      }
      std::string host = hostKey(*url);
      waiting_.push_back(Job{next_++, std::move(*url), std::move(host)});
    }
  }

  UrlList& list_;
  const size_t lookahead_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::deque<Job> waiting_;
  std::unordered_map<std::string, size_t> active_;
  size_t next_ = 0;
  size_t waiters_ = 0;  // workers waiting for a host to have room
  bool ended_ = false;
  bool stopped_ = false;
};

struct Totals {
  std::mutex mutex;
  std::condition_variable changed;  // a worker has ended
  std::atomic<size_t> done{0}, failed{0};
  size_t running = 0;
  bool stopped = false;
  std::exception_ptr firstFailure;
  std::atomic<int64_t> bytes{0};
};

// One page: its links written as they come, then its report, if it failed.
// False when the output has gone and the run should stop.
bool runPage(HttpClient& client, const Job& job, const RunSettings& settings, OrderedOutput& output,
             Totals& totals) {
  LinkSink sink(settings.list, output, job.index, totals.bytes, settings.lineBuffered);
  client.bodySink = &sink;
  std::string report;
  bool failed = false;
  try {
    if (settings.beforePage) settings.beforePage(client);
    Response response = get(client, job.url);
    // An error status fails here; its body was read as a whole, not as links.
    // So was a compressed body, decoded here.
    Bytes body = responseContent(response);
    sink.whole(client.responseURL, response, body.view());
    sink.finish();
  } catch (const OutputClosed&) {
    client.bodySink = nullptr;
    close(client);
    output.finish(job.index, {}, {});
    return false;
  } catch (const Exception& error) {
    failed = true;
    if (settings.reportEachPage) {
      report = "Failed: " + job.url + "\n" + unhandledReport(error);
    } else {
      std::lock_guard lock(totals.mutex);
      if (!totals.firstFailure) totals.firstFailure = std::current_exception();
    }
  }
  client.bodySink = nullptr;
  // After a failure the connection may be anywhere inside a response.
  if (failed) {
    try {
      close(client);
    } catch (const Exception&) {
    }
  }
  output.finish(job.index, sink.takeLines(), std::move(report));
  ++(failed ? totals.failed : totals.done);
  return !output.closed() && output.writeError() == 0;
}

void work(Schedule& schedule, const RunSettings& settings, OrderedOutput& output, Totals& totals) {
  HttpClient client = settings.newClient();
  std::optional<Job> job;
  while ((job = schedule.take(job))) {
    if (!runPage(client, *job, settings, output, totals)) {
      schedule.stop();
      break;
    }
  }
  try {
    close(client);
  } catch (const Exception&) {
  }
  std::lock_guard lock(totals.mutex);
  --totals.running;
  totals.changed.notify_all();
}

}  // namespace

std::string hostKey(std::string_view url) {
  try {
    Uri uri = parseUri(url);
    if (uri.scheme.empty() || uri.hostname.empty()) return {};
    std::string key = toLowerAscii(uri.scheme) + "://" + toLowerAscii(uri.hostname) + ":" + uri.port;
    return key;
  } catch (const Exception&) {
    return {};
  }
}

RunResult runPages(UrlList& list, const RunSettings& settings, OrderedOutput& output) {
  const size_t parallel = settings.parallel > 0 ? settings.parallel : 1;
  // Shared with the workers: a worker left waiting on a peer after the output
  // has gone may outlive this call.
  struct Shared {
    Shared(UrlList& list, size_t lookahead, const RunSettings& s) : schedule(list, lookahead), settings(s) {}
    Schedule schedule;
    RunSettings settings;
    Totals totals;
  };
  auto shared = std::make_shared<Shared>(list, 4 * parallel + 16, settings);
  shared->totals.running = parallel;
  std::vector<std::thread> workers;
  workers.reserve(parallel);
  for (size_t i = 0; i < parallel; ++i)
    workers.emplace_back(
        [shared, &output] { work(shared->schedule, shared->settings, output, shared->totals); });
  Totals& totals = shared->totals;
  RunResult result;
  {
    std::unique_lock lock(totals.mutex);
    std::optional<std::chrono::steady_clock::time_point> closedAt;
    while (totals.running > 0) {
      totals.changed.wait_for(lock, std::chrono::milliseconds(100));
      if (settings.tick) settings.tick(totals.done, totals.failed, totals.bytes.load());
      if (!output.probeClosed()) continue;
      // No page is waited for once nobody reads the output: workers still
      // inside a download see the closed output at their next piece, and
      // one that waits on a silent peer is left behind.
      shared->schedule.stop();
      auto now = std::chrono::steady_clock::now();
      if (!closedAt) closedAt = now;
      if (now - *closedAt >= kStopGrace) {
        result.abandoned = true;
        break;
      }
    }
    result.done = totals.done;
    result.failed = totals.failed;
    result.firstFailure = totals.firstFailure;
  }
  for (std::thread& worker : workers) {
    if (result.abandoned)
      worker.detach();
    else
      worker.join();
  }
  result.stopped = output.closed() || output.writeError() != 0;
  return result;
}

}  // namespace scrap::pages
