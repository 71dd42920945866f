// The links mode's pipeline for one page.
#include "links/page_links.hpp"

namespace scrap::links {
namespace {

// Decoded text is handed to the tokenizer in pieces of about this size, so
// a large body is never held twice.
constexpr size_t kPiece = 256 * 1024;

}  // namespace

PageLinks::PageLinks(std::string_view pageUrl, std::string_view contentType, ListOptions options,
                     LineWriter writeLine)
    : page_(url::parse(pageUrl)),
      decoder_(contentType),
      writer_(options, page_ ? page_->href() : pageUrl, page_ ? &*page_ : nullptr, std::move(writeLine)),
      extractor_(page_, options.json, writer_),
      tokenizer_(extractor_) {}

void PageLinks::passEncoding() {
  if (encodingPassed_ || !decoder_.encoding()) return;
  extractor_.setEncoding(*decoder_.encoding());
  encodingPassed_ = true;
}

void PageLinks::feed(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    text_.clear();
    decoder_.feed(bytes.substr(at, kPiece), text_);
    passEncoding();
    tokenizer_.feed(text_);
  }
}

void PageLinks::finish() {
  text_.clear();
  decoder_.finish(text_);
  passEncoding();
  tokenizer_.feed(text_);
  tokenizer_.finish();
}

}  // namespace scrap::links
