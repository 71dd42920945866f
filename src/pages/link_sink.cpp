// A page's body fed to the links pipeline piece by piece, its lines handed on in blocks.
#include "pages/link_sink.hpp"

#include "http/client.hpp"
#include "http/headers.hpp"
#include "http/response.hpp"
#include "http/uri.hpp"
#include "runtime/ascii.hpp"

namespace scrap::pages {
namespace {

// The statuses the client follows when they name a place to go.
// Lines are handed on in blocks of about this size even within a piece, so
// a piece dense with links holds few of them at a time.
constexpr size_t kFlushAt = 64 * 1024;
// Lines wait at most about this long for more to join them.
constexpr std::chrono::milliseconds kFlushEvery{20};

}  // namespace

LinkSink::LinkSink(links::ListOptions options, OrderedOutput& output, size_t page,
                   std::atomic<int64_t>& received, bool lineBuffered)
    : options_(options),
      output_(output),
      page_(page),
      received_(received),
      flushAt_(lineBuffered ? 1 : kFlushAt) {}

bool LinkSink::begin(const Uri& url, const Response& head) {
  int status = code(head);
  if (status >= 400) return false;
  // A redirect with a Location is followed; its body is only a note. Past
  // the redirect budget it fails, so its body is never a page either.
  if (isRedirect(status) && !toString(head.headers.getOrDefault("Location")).empty()) return false;
  // A content coding is undone over the whole body.
  for (const std::string& coding : head.headers.getOrDefault("Content-Encoding"))
    if (!coding.empty() && !equalsIgnoreCaseAscii(coding, "identity")) return false;
  start(url, head);
  return true;
}

void LinkSink::whole(const Uri& url, const Response& head, std::string_view body) {
  if (links_) return;
  start(url, head);
  links_->feed(body);
}

void LinkSink::start(const Uri& url, const Response& head) {
  lastFlush_ = std::chrono::steady_clock::now();
  links_.emplace(
      toString(url), toString(head.headers.getOrDefault("content-type")), options_,
      [this](std::string_view line) {
        lines_ += line;
        lines_ += '\n';
        if (lines_.size() >= flushAt_) flush();
      },
      [this](std::string_view lines) {
        lines_ += lines;
        if (lines_.size() >= flushAt_) flush();
      });
}

void LinkSink::piece(std::string_view bytes) {
  received_.fetch_add(static_cast<int64_t>(bytes.size()), std::memory_order_relaxed);
  links_->feed(bytes);
  if (output_.closed()) throw OutputClosed{};
  if (!lines_.empty() && std::chrono::steady_clock::now() - lastFlush_ >= kFlushEvery) flush();
}

void LinkSink::finish() {
  if (!links_) return;
  links_->finish();
}

void LinkSink::flush() {
  if (output_.closed()) throw OutputClosed{};
  if (lines_.empty()) return;
  output_.write(page_, lines_);
  lines_.clear();
  lastFlush_ = std::chrono::steady_clock::now();
}

}  // namespace scrap::pages
