// Splits arbitrary bytes as a URL, writes the split back as text and splits
// that again. For a URL with a scheme, the text form is a normal form:
// splitting it and writing it back gives the same text. The exceptions are
// known: without a scheme the text form leaves out ":" and "//" ("://:1/x" is
// written ":1/x", which splits as an opaque URL); a user name holding a colon
// (gathered inside brackets: "http://[a:b]@h") is split at it on the way back;
// and a mailto path is read as a second authority, so its parts may hold "/"
// and "@" that the text form cannot tell apart. Also resolves the split as a
// redirect target against a fixed base, and the base against the split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/uri.hpp"
#include "runtime/ascii.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isMailto(std::string_view scheme) {
  return scrap::equalsIgnoreCaseAscii(scheme, "mailto");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace scrap;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Uri first = parseUri(text);
  std::string firstText = toString(first);
  Uri second = parseUri(firstText);
  bool normalForm =
      !first.scheme.empty() && first.username.find(':') == std::string::npos && !isMailto(first.scheme);
  if (normalForm) check(toString(second) == firstText);

  static const Uri base = parseUri("http://a/b/c/d;p?q");
  Uri target = resolveReference(base, first);
  check(target.anchor == first.anchor);
  check(!target.scheme.empty());
  (void)toString(target);
  (void)toString(resolveReference(first, base));
  return 0;
}
