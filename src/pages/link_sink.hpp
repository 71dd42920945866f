// The body of a page read for its links as it arrives: each piece goes
// through the links pipeline (links/page_links.hpp) at once, and the lines it
// gives are handed to the run's output in blocks of 64 KiB, and at least
// every 20 ms while they come, so the first links of a page are out while
// the rest of it is still on the way and no page is ever held whole. A small
// page's lines go to the output once, with its end.
//
//   LinkSink sink(list, output, page, bytes);
//   client.bodySink = &sink;
//   Response response = get(client, url);
//   sink.finish();
//   output.finish(page, sink.takeLines(), "");
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "http/body_sink.hpp"
#include "links/page_links.hpp"
#include "pages/ordered_output.hpp"

namespace scrap::pages {

// Thrown out of a download once the reader of the output has gone: the rest
// of the page would be read for nothing.
struct OutputClosed {};

class LinkSink : public BodySink {
 public:
  // `received` counts the body bytes of every page (for the meter).
  // With `lineBuffered` every line goes to the output as it is complete.
  LinkSink(links::ListOptions options, OrderedOutput& output, size_t page, std::atomic<int64_t>& received,
           bool lineBuffered = false);

  // Takes the body of a final response: not a redirect, not an error page,
  // and not a compressed one (which is decoded whole, then read by `whole`).
  bool begin(const Uri& url, const Response& head) override;
  // A page whose body was not taken piece by piece: its decoded body at
  // once. Nothing when the body was taken.
  void whole(const Uri& url, const Response& head, std::string_view body);
  void piece(std::string_view bytes) override;
  // The end of the body: the links still held (an open `a`, a cut tag) are
  // written. Nothing when no body came (a 204, for one).
  void finish();
  // The lines not handed to the output yet (after `finish`, or after a
  // failure: the links read before it).
  std::string takeLines() {
    if (links_) links_->writeReadLinks();
    return std::move(lines_);
  }

 private:
  void flush();
  void start(const Uri& url, const Response& head);

  links::ListOptions options_;
  OrderedOutput& output_;
  size_t page_;
  std::atomic<int64_t>& received_;
  const size_t flushAt_;
  std::optional<links::PageLinks> links_;
  std::string lines_;
  std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace scrap::pages
