// Parses arbitrary bytes as a URL, alone and against a few bases, and checks
// that a serialization is a fixed point: parsing it gives it back, with the
// same parts. Also parses the serialization of one URL against another, and
// checks that whatever the quick path for common hrefs accepts, the full
// parser gives the same URL for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/common_shapes.hpp"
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

// Every part and flag, so that equal URLs have equal offsets too.
void checkSame(const scrap::url::Url& quick, const scrap::url::Url& full) {
  check(quick.href() == full.href());
  check(quick.protocol() == full.protocol());
  check(quick.username() == full.username() && quick.password() == full.password());
  check(quick.host() == full.host() && quick.hostname() == full.hostname() && quick.port() == full.port());
  check(quick.portNumber() == full.portNumber() && quick.hostKind() == full.hostKind());
  check(quick.pathname() == full.pathname());
  check(quick.hasQuery() == full.hasQuery() && quick.query() == full.query());
  check(quick.hasFragment() == full.hasFragment() && quick.fragment() == full.fragment());
  check(quick.hasOpaquePath() == full.hasOpaquePath() && quick.isSpecial() == full.isSpecial());
}

// The quick path against the full parser on one input and base.
void checkQuickPath(std::string_view text, const scrap::url::Url* base) {
  using namespace scrap::url;
  static Url quick, full;
  if (!parseCommonShape(quick, text, base)) return;
  check(parseFull(full, text, base) == Failure::none);
  checkSame(quick, full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace scrap::url;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const Url bases[] = {*parse("https://user:pw@example.org:8080/a/b/c?q#f"),
                              *parse("file:///C:/dir/x"),
                              *parse("web+x://h/p/q"),
                              *parse("sc:/.//p"),
                              *parse("http://docs.example.org/3/lib/"),
                              *parse("wss://[::1]/"),
                              *parse("https://192.168.0.1/a?b"),
                              *parse("mailto:x?y")};
  checkQuickPath(text, nullptr);
  for (const Url& base : bases)
    checkQuickPath(text, &base);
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
