// Resolving the hrefs of a page against its URL: typical relative links,
// absolute ones and fragments, parsed into one reused Url (as a link lister
// does) and into a new one each time. Reports links per second.
//
//   cmake -S . -B build-bench -G Ninja -DSCRAP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/url_bench
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace {

namespace url = scrap::url;

const std::vector<std::string_view>& hrefs(int kind) {
  static const std::vector<std::string_view> relative = {
      "index.html",          "../reference/api.html#section-3",
      "tutorial/intro.html", "./faq.html?lang=en",
      "/docs/latest/",       "glossary.html#term-url",
      "../../index.html",    "library/string.html#formatting"};
  static const std::vector<std::string_view> absolute = {
      "https://www.example.org/", "https://cdn.example.net/assets/app.css?v=12",
      "http://Example.COM:80/a/./b/../c", "mailto:someone@example.org"};
  static const std::vector<std::string_view> fragments = {"#top", "#section-2", "#", "#a-longer-anchor-name"};
  return kind == 0 ? relative : kind == 1 ? absolute : fragments;
}

const url::Url& page() {
  static const url::Url base = *url::parse("https://docs.example.org/3/library/functions.html");
  return base;
}

void BM_ResolveReused(benchmark::State& state) {
  const auto& links = hrefs(static_cast<int>(state.range(0)));
  url::Url out;
  for (auto _ : state) {
    for (std::string_view href : links) {
      url::parseInto(out, href, &page());
      benchmark::DoNotOptimize(out.href().data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * links.size()));
}
BENCHMARK(BM_ResolveReused)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind");

void BM_ResolveNew(benchmark::State& state) {
  const auto& links = hrefs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (std::string_view href : links) {
      std::optional<url::Url> out = url::parse(href, &page());
      benchmark::DoNotOptimize(out->href().data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * links.size()));
}
BENCHMARK(BM_ResolveNew)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind");

}  // namespace
