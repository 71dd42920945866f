// The page decoder: the head held until the encoding is chosen, then every
// piece straight through the chosen decoder.
#include "encoding/page_decoder.hpp"

namespace scrap {

PageDecoder::PageDecoder(std::string_view contentType)
    : contentType_(contentType), declared_(contentTypeCharset(contentType)) {}

void PageDecoder::feed(std::string_view bytes, std::string& out) {
  if (decoder_) return decoder_->decode(bytes, out);
  // The mark needs three bytes and the header none: only the <meta> search
  // needs the whole head.
  head_.append(bytes);
  if (head_.size() >= kPrescanBytes || (head_.size() >= 3 && (declared_ || byteOrderMark(head_))))
    choose(out);
}

void PageDecoder::finish(std::string& out) {
  if (!decoder_) choose(out);
  decoder_->finish(out);
}

std::optional<Encoding> PageDecoder::encoding() const {
  if (!decoder_) return std::nullopt;
  return decoder_->encoding();
}

void PageDecoder::choose(std::string& out) {
  EncodingChoice choice = chooseEncoding(head_, contentType_);
  decoder_.emplace(choice.encoding);
  decoder_->decode(std::string_view(head_).substr(choice.bomLength), out);
  head_.clear();
  head_.shrink_to_fit();
}

}  // namespace scrap
