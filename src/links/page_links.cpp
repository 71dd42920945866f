// The links mode's pipeline for one page.
#include "links/page_links.hpp"

#include <system_error>

namespace scrap::links {
namespace {

// Decoded text is handed to the tokenizer in pieces of about this size, so
// a large body is never held twice.
constexpr size_t kPiece = 256 * 1024;
// A page whose text has gone past this size has its lines made on threads
// of their own from there on; smaller pages never start a thread.
constexpr size_t kPipelineAfter = 1024 * 1024;
// Workers for the lines: a JSON record costs about twice a URL line, and
// two workers keep up with the tokenizer on URL lines.
constexpr size_t kWorkers = 2, kJsonWorkers = 3;

}  // namespace

PageLinks::PageLinks(std::string_view pageUrl, std::string_view contentType, ListOptions options,
                     LineWriter writeLine, LinesWriter writeLines)
    : options_(options),
      page_(url::parse(pageUrl)),
      pageHref_(page_ ? page_->href() : pageUrl),
      writeLine_(std::move(writeLine)),
      writeLines_(std::move(writeLines)),
      decoder_(contentType),
      writer_(options, pageHref_, page_ ? &*page_ : nullptr, writeLine_),
      route_(writer_, pipeline_),
      extractor_(page_, options.json, route_),
      tokenizer_(extractor_) {}

void PageLinks::passEncoding() {
  if (encodingPassed_ || !decoder_.encoding()) return;
  extractor_.setEncoding(*decoder_.encoding());
  writer_.setEncoding(*decoder_.encoding());
  encodingPassed_ = true;
}

void PageLinks::tokenize() {
  tokenizer_.feed(text_);
  tokenized_ += text_.size();
  if (pipeline_) {
    pipeline_->flush();
  } else if (tokenized_ >= kPipelineAfter && !options_.unique && encodingPassed_ && !sequential_) {
    try {
      pipeline_.emplace(options_, pageHref_, page_ ? &*page_ : nullptr, decoder_.encoding(), writeLine_,
                        options_.json ? kJsonWorkers : kWorkers, writeLines_);
    } catch (const std::system_error&) {
      // Without threads to spare the page is read on this one, as a small page is.
      sequential_ = true;
    }
  }
}

void PageLinks::feed(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    text_.clear();
    decoder_.feed(bytes.substr(at, kPiece), text_);
    passEncoding();
    tokenize();
  }
}

void PageLinks::finish() {
  text_.clear();
  decoder_.finish(text_);
  passEncoding();
  tokenizer_.feed(text_);
  tokenizer_.finish();
  if (pipeline_) pipeline_->drain();
}

void PageLinks::writeReadLinks() {
  if (!pipeline_) return;
  try {
    pipeline_->drain();
  } catch (...) {
    // The page's own failure is the one reported.
  }
}

}  // namespace scrap::links
