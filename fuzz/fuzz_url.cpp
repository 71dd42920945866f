// Parses arbitrary bytes as a URL, alone and against a few bases, and checks
// that a serialization is a fixed point: parsing it gives it back, with the
// same parts. Also parses the serialization of one URL against another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkFixedPoint(const scrap::url::Url& url) {
  std::string href(url.href());
  std::optional<scrap::url::Url> again = scrap::url::parse(href);
  check(again.has_value());
  check(again->href() == href);
  check(again->pathname() == url.pathname());
  check(again->host() == url.host());
  check(again->search() == url.search());
  check(again->hash() == url.hash());
  for (char c : href)
    check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace scrap::url;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Url bases[] = {*parse("https://user:pw@example.org:8080/a/b/c?q#f"),
                              *parse("file:///C:/dir/x"), *parse("web+x://h/p/q"), *parse("sc:/.//p")};
  std::optional<Url> alone = parse(text);
  if (alone) checkFixedPoint(*alone);
  for (const Url& base : bases) {
    std::optional<Url> relative = parse(text, &base);
    if (!relative) continue;
    checkFixedPoint(*relative);
    Url reused = base;
    check(parseInto(reused, text, &reused) == Failure::none);
    check(reused.href() == relative->href());
    if (alone) (void)parse(relative->href(), &*alone);
  }
  return 0;
}
