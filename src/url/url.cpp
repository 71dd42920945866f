// The parts of a parsed URL, read from its serialization and offsets.
#include "url/url.hpp"

namespace scrap::url {

// Cuts a parsed URL into its parts by slicing href_ at stored offsets, so a returned view lasts
// only while its Url stays alive and unchanged. Getters here test for an absent part before using
// its offsets, and give an empty view for it. origin() builds a new string instead. parse and
// canParse both hand the work to parseInto and turn its Failure into an optional or a bool.
std::string_view describe(Failure failure) {
  switch (failure) {
    case Failure::none:
      return "parsed";
    case Failure::invalid:
      return "not a valid URL";
    case Failure::idnaUnavailable:
      return "the host name is not ASCII and the IDNA library (libidn2) cannot be loaded";
  }
  return "not a valid URL";
}

uint32_t Url::pathEnd() const {
  if (hasQuery()) return queryStart_;
  if (hasFragment()) return fragmentStart_;
  return static_cast<uint32_t>(href_.size());
}

std::string_view Url::username() const {
  if (!hasCredentials()) return {};
  return part(schemeEnd_ + 3, usernameEnd_);
}

std::string_view Url::password() const {
  if (!hasCredentials() || href_[usernameEnd_] != ':') return {};
  return part(usernameEnd_ + 1, hostStart_ - 1);
}

std::string_view Url::host() const {
  if (!hasHost()) return {};
  return part(hostStart_, pathStart_);
}

std::string_view Url::port() const {
  if (port_ < 0) return {};
  return part(hostEnd_ + 1, pathStart_);
}

std::string_view Url::search() const {
  if (!hasQuery()) return {};
  uint32_t end = hasFragment() ? fragmentStart_ : static_cast<uint32_t>(href_.size());
  return end - queryStart_ <= 1 ? std::string_view() : part(queryStart_, end);
}

std::string_view Url::query() const {
  if (!hasQuery()) return {};
  uint32_t end = hasFragment() ? fragmentStart_ : static_cast<uint32_t>(href_.size());
  return part(queryStart_ + 1, end);
}

std::string_view Url::hash() const {
  if (!hasFragment() || fragmentStart_ + 1 == href_.size()) return {};
  return part(fragmentStart_, static_cast<uint32_t>(href_.size()));
}

std::string_view Url::fragment() const {
  if (!hasFragment()) return {};
  return part(fragmentStart_ + 1, static_cast<uint32_t>(href_.size()));
}

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the URL in its path, when that is http(s).
    std::optional<Url> inner = parse(pathname());
    // Admitting just http(s) also bounds the recursion: the inner call cannot meet another blob.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || s == "file") return "null";
  std::string text(protocol());
  text += "//";
  text += host();
  return text;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  Url url;
  if (parseInto(url, input, base) != Failure::none) return std::nullopt;
  return url;
}

bool canParse(std::string_view input, const Url* base) {
  // One per thread, so its buffer is reused between calls without a lock; a failed parse may leave
  // anything in it, as the next call parses over it.
  thread_local Url scratch;
  return parseInto(scratch, input, base) == Failure::none;
}

}  // namespace scrap::url
