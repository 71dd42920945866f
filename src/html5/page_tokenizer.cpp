// The tree builder's state switches over the page tokenizer.
#include "html5/page_tokenizer.hpp"

namespace scrap::html5 {

class PageTokenizer::Driver : public TokenSink {
 public:
  Driver(TokenSink& sink, TokenizerLimits limits) : sink_(sink), tokenizer_(*this, limits) {}

  void startTag(const StartTag& tag) override { sink_.startTag(tag); }
  void endTag(std::string_view name) override { sink_.endTag(name); }
  void characters(std::string_view text) override { sink_.characters(text); }
  void comment(std::string_view text) override { sink_.comment(text); }
  void doctype(const Doctype& doctype) override { sink_.doctype(doctype); }
  void endOfFile() override { sink_.endOfFile(); }

  Tokenizer& tokenizer() { return tokenizer_; }

 private:
  TokenSink& sink_;
  Tokenizer tokenizer_;
};

PageTokenizer::PageTokenizer(TokenSink& sink, TokenizerLimits limits)
    : driver_(std::make_unique<Driver>(sink, limits)) {}

PageTokenizer::~PageTokenizer() = default;

void PageTokenizer::feed(std::string_view chunk) {
  driver_->tokenizer().feed(chunk);
}

void PageTokenizer::finish() {
  driver_->tokenizer().finish();
}

}  // namespace scrap::html5
