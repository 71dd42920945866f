// The lines of a page's links made on threads of their own, while the
// reading thread goes on tokenizing: resolving and writing a link costs
// more than reading it, and each link's line depends on nothing but the
// link and its base.
//
// Links are copied into batches; a full batch goes to the next free worker,
// and the lines come back in the order of the links, whichever worker is
// done first: they are handed to the line writer on the reading thread,
// within `link` (for the batches done by then), `flush` or `drain`. At most
// a few batches are on their way at once, so memory stays the same however
// long the page. Not for --unique, whose filter needs every link before.
//
//   LinkPipeline pipeline(options, pageHref, page, encoding, writeLine);
//   // or, with a writer that takes many lines at once: (..., workers, writeLines)
//   pipeline.link(link);  // any number of times
//   pipeline.drain();     // every line written, in order
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "links/extractor.hpp"
#include "links/link_writer.hpp"

namespace scrap::links {

class LinkPipeline : public LinkListener {
 public:
  // Throws std::system_error when the threads cannot be started.
  LinkPipeline(ListOptions options, std::string_view pageHref, const url::Url* page,
               std::optional<Encoding> encoding, LineWriter writeLine, size_t workers = 2,
               LinesWriter writeLines = {});
  ~LinkPipeline() override;
  LinkPipeline(const LinkPipeline&) = delete;
  LinkPipeline& operator=(const LinkPipeline&) = delete;

  void link(const Link& link) override;
  // Writes the lines that are done, without waiting for the others; the
  // links taken since the last batch go on their way when no batch is.
  void flush();
  // Writes every line, waiting for them. A failure while making a line
  // (the IDNA library missing) is thrown here, after the lines before it.
  void drain();

 private:
  // A link in its batch: its href at hrefAt in the batch's bytes, its text
  // right after it (a batch's bytes stay far below 4 GiB: a tag is bounded).
  struct Entry {
    const url::Url* base;
    uint32_t hrefAt, hrefSize, textSize;
    LinkTag tag;
  };
  // A cache line of its own: a batch filled on one thread must not share
  // one with a batch whose lines a worker is writing.
  struct alignas(64) Batch {
    std::string bytes;  // the hrefs and texts
    std::vector<Entry> entries;
    std::string lines;  // each with its line feed
    std::exception_ptr failure;
    bool done = false;
  };

  void work(LinkLines lines);
  void stop();
  void send();
  // Writes the finished batches at the head, and waits for the head while
  // more than `keep` batches are on their way.
  void writeDone(size_t keep);

  LineWriter writeLine_;
  LinesWriter writeLines_;     // a batch's lines at once, when given
  std::vector<Batch*> spare_;  // written, ready to be filled again
  Batch* filling_ = nullptr;
  bool failed_ = false;  // a failure was thrown: the links after it are no more written
  size_t maxOnTheWay_;
  alignas(64) std::mutex mutex_;  // apart from the reading thread's own fields above
  std::condition_variable toWork_, toWrite_;
  std::deque<Batch*> queued_;                  // for the workers, in order
  std::deque<Batch*> onTheWay_;                // every batch sent and not yet written, in order
  std::vector<std::unique_ptr<Batch>> owned_;  // every batch, a few at most
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace scrap::links
