// Resolving the hrefs of a page against its URL, parsed into one reused Url
// (as a link lister does) and into a new one each time. Each set is one shape
// of href, from the common ones a page is mostly made of (path-absolute,
// path-relative, query, fragment, plain absolute http(s)) to the unusual ones
// (dot segments, ports, upper-case hosts, escapes, other schemes); "page" mixes
// them as a link-dense page does. Reports links per second.
//
//   cmake -S . -B build-bench -G Ninja -DSCRAP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/url_bench
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace {

namespace url = scrap::url;

struct HrefSet {
  const char* name;
  std::vector<std::string_view> hrefs;
};

const std::vector<HrefSet>& sets() {
  static const std::vector<HrefSet> all = {
      {"relative",
       {"index.html", "../reference/api.html#section-3", "tutorial/intro.html", "./faq.html?lang=en",
        "/docs/latest/", "glossary.html#term-url", "../../index.html", "library/string.html#formatting"}},
      {"absolute",
       {"https://www.example.org/", "https://cdn.example.net/assets/app.css?v=12",
        "http://Example.COM:80/a/./b/../c", "mailto:someone@example.org"}},
      {"fragment", {"#top", "#section-2", "#", "#a-longer-anchor-name"}},
      {"path-absolute",
       {"/", "/docs/latest/", "/a/b?q", "/wiki/Special:Search?search=url&go=Go", "/static/css/site.min.css",
        "/users/1234/posts/5678#comments"}},
      {"path-relative",
       {"x/y", "index.html", "tutorial/intro.html", "library/string.html#formatting", "page-2.html?sort=desc",
        "img/logo.png"}},
      {"query", {"?page=2", "?q=url+parser&sort=new", "?", "?id=17#reviews"}},
      {"plain-absolute",
       {"https://www.example.org/", "https://cdn.example.net/assets/app.css?v=12", "http://example.com",
        "https://en.wikipedia.org/wiki/Uniform_Resource_Locator#Syntax",
        "https://github.com/org/repo/issues?q=is%3Aopen"}},
      {"unusual",
       {"../reference/api.html", "./faq.html", "http://Example.COM:80/a/./b/../c",
        "mailto:someone@example.org", "https://192.168.0.1:8080/x", "a%20b/c d.html", "\\windows\\path",
        "  /padded  ", "https://user:pw@example.org/", "javascript:void(0)"}},
      {"page",
       {"/", "index.html", "#top", "/docs/latest/", "https://www.example.org/", "?page=2",
        "tutorial/intro.html", "../index.html", "https://cdn.example.net/assets/app.css?v=12", "#section-2",
        "/a/b?q", "mailto:someone@example.org"}},
  };
  return all;
}

const url::Url& page() {
  static const url::Url base = *url::parse("https://docs.example.org/3/library/functions.html?v=3#top");
  return base;
}

void BM_ResolveReused(benchmark::State& state) {
  const HrefSet& set = sets()[static_cast<size_t>(state.range(0))];
  url::Url out;
  for (auto _ : state) {
    for (std::string_view href : set.hrefs) {
      url::parseInto(out, href, &page());
      benchmark::DoNotOptimize(out.href().data());
    }
  }
  state.SetLabel(set.name);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.hrefs.size()));
}

void BM_ResolveNew(benchmark::State& state) {
  const HrefSet& set = sets()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    for (std::string_view href : set.hrefs) {
      std::optional<url::Url> out = url::parse(href, &page());
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetLabel(set.name);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.hrefs.size()));
}

void allSets(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < sets().size(); ++i)
    b->Arg(static_cast<int64_t>(i));
  b->ArgName("set");
}
BENCHMARK(BM_ResolveReused)->Apply(allSets);
BENCHMARK(BM_ResolveNew)->Apply(allSets);

}  // namespace
