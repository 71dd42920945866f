// The declarations of libidn2's entry points against the library's header,
// and the names that need it.
#include <gtest/gtest.h>

#include <type_traits>

#include "url/idna.hpp"
#include "url/idna_library.hpp"
#include "url/url.hpp"

#if __has_include(<idn2.h>)
#include <idn2.h>
static_assert(std::is_same_v<decltype(&idn2_to_ascii_8z), scrap::url::IdnToAsciiFn>);
static_assert(std::is_same_v<decltype(&idn2_free), scrap::url::IdnFreeFn>);
static_assert(scrap::url::kIdnNonTransitional == IDN2_NONTRANSITIONAL);
#endif

namespace {

namespace url = scrap::url;

TEST(IdnaLibrary, NonAsciiNamesAreMappedOrFailClearly) {
  std::optional<url::Url> parsed = url::parse(
      "https://B\xC3\xBC"
      "cher.Example/");
  if (!url::idnaLibraryAvailable()) {
    EXPECT_FALSE(parsed);
    url::Url out;
    EXPECT_EQ(url::parseInto(out,
                             "https://b\xC3\xBC"
                             "cher.example/"),
              url::Failure::idnaUnavailable);
    GTEST_SKIP() << "libidn2 cannot be loaded: only its absence was checked";
  }
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hostname(), "xn--bcher-kva.example");
}

TEST(IdnaLibrary, PunycodeDecodes) {
  struct Case {
    const char* label;
    const char* decoded;  // nullptr: not valid punycode
  };
  const Case cases[] = {
      {"bcher-kva",
       "b\xC3\xBC"
       "cher"},
      {"zca", "\xC3\x9F"},
      {"n3h", "\xE2\x98\x83"},
      {"a---kp0a", "a\xE2\x80\xA0--"},
      {"99999999999", nullptr},
      {"a!", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    bool ok = url::decodePunycode(c.label, out);
    EXPECT_EQ(ok, c.decoded != nullptr) << c.label;
    if (ok && c.decoded) {
      EXPECT_EQ(out, c.decoded) << c.label;
    }
  }
}

}  // namespace
