// Links resolved and written on worker threads, their lines kept in order.
#include "links/link_pipeline.hpp"

namespace scrap::links {
namespace {

// A batch is sent once it holds this many links or bytes: large enough that
// handing it over costs little per link, small enough that the first lines
// come soon and a few batches take little memory.
constexpr size_t kBatchLinks = 4096;
constexpr size_t kBatchBytes = 128 * 1024;

}  // namespace

LinkPipeline::LinkPipeline(ListOptions options, std::string_view pageHref, const url::Url* page,
                           std::optional<Encoding> encoding, LineWriter writeLine, size_t workers,
                           LinesWriter writeLines)
    : writeLine_(std::move(writeLine)), writeLines_(std::move(writeLines)), maxOnTheWay_(2 * workers) {
  options.unique = false;
  try {
    for (size_t i = 0; i < workers; ++i) {
      LinkLines lines(options, pageHref, page);
      if (encoding) lines.setEncoding(*encoding);
      workers_.emplace_back([this, lines = std::move(lines)]() mutable { work(std::move(lines)); });
    }
  } catch (...) {
    // No thread to be had: those started end before the failure goes on.
    stop();
    throw;
  }
}

LinkPipeline::~LinkPipeline() {
  stop();
}

void LinkPipeline::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  toWork_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
  workers_.clear();
}

void LinkPipeline::link(const Link& link) {
  if (failed_) return;
  if (!filling_) {
    if (spare_.empty()) {
      owned_.push_back(std::make_unique<Batch>());
      spare_.push_back(owned_.back().get());
    }
    filling_ = spare_.back();
    spare_.pop_back();
    filling_->bytes.clear();
    filling_->entries.clear();
    filling_->lines.clear();
    filling_->failure = nullptr;
    filling_->done = false;
  }
  std::string& bytes = filling_->bytes;
  filling_->entries.push_back(Entry{link.base, static_cast<uint32_t>(bytes.size()),
                                    static_cast<uint32_t>(link.href.size()),
                                    static_cast<uint32_t>(link.text.size()), link.tag});
  bytes.append(link.href);
  bytes.append(link.text);
  if (filling_->entries.size() >= kBatchLinks || bytes.size() >= kBatchBytes) {
    send();
    writeDone(maxOnTheWay_);
  }
}

void LinkPipeline::flush() {
  // A batch not full yet goes when the workers have nothing else to do: so
  // lines come soon when the page comes slowly, and a fast page is sent in
  // full batches, each waking a worker once.
  writeDone(maxOnTheWay_);
  bool idle;
  {
    std::lock_guard lock(mutex_);
    idle = onTheWay_.empty();
  }
  if (idle) send();
}

void LinkPipeline::drain() {
  send();
  writeDone(0);
}

void LinkPipeline::send() {
  if (!filling_) return;
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(filling_);
    onTheWay_.push_back(filling_);
  }
  filling_ = nullptr;
  toWork_.notify_one();
}

void LinkPipeline::writeDone(size_t keep) {
  while (!failed_) {
    Batch* batch;
    {
      std::unique_lock lock(mutex_);
      if (onTheWay_.empty()) return;
      if (!onTheWay_.front()->done) {
        if (onTheWay_.size() <= keep) return;
        toWrite_.wait(lock, [&] { return onTheWay_.front()->done; });
      }
      batch = onTheWay_.front();
      onTheWay_.pop_front();
    }
    // The batch is the reading thread's again: back among the spares
    // before anything below can throw.
    spare_.push_back(batch);
    std::string_view lines = batch->lines;
    if (writeLines_ && !lines.empty()) {
      writeLines_(lines);
      lines = {};
    }
    while (!lines.empty()) {
      size_t end = lines.find('\n');
      writeLine_(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
    if (batch->failure) {
      failed_ = true;
      std::rethrow_exception(batch->failure);
    }
  }
}

void LinkPipeline::work(LinkLines lines) {
  for (;;) {
    Batch* batch;
    {
      std::unique_lock lock(mutex_);
      toWork_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      batch = queued_.front();
      queued_.pop_front();
    }
    try {
      std::string_view printed;
      for (const Entry& entry : batch->entries) {
        std::string_view bytes = batch->bytes;
        Link link{entry.tag, bytes.substr(entry.hrefAt, entry.hrefSize),
                  bytes.substr(entry.hrefAt + entry.hrefSize, entry.textSize), entry.base};
        if (lines.append(batch->lines, link, printed)) batch->lines += '\n';
      }
    } catch (...) {
      batch->failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      batch->done = true;
    }
    toWrite_.notify_one();
  }
}

}  // namespace scrap::links
