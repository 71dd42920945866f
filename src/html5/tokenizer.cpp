// The page tokenizer's states.
#include "html5/tokenizer.hpp"

namespace scrap::html5 {

Tokenizer::Tokenizer(TokenSink& sink, TokenizerLimits limits) : sink_(sink), limits_(limits) {}

void Tokenizer::feed(std::string_view chunk) {
  if (!chunk.empty()) sink_.characters(chunk);
}

void Tokenizer::finish() {
  sink_.endOfFile();
}

}  // namespace scrap::html5
