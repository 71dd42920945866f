// HTML reading at page scale: the tokenizer alone and the whole parse
// (tokenizer and tree builder, the Document's set-up and release included)
// in MB/s, on generated link-dense pages of 1 and 10 MB and on large real
// pages found on this machine; the same pages through gumbo and libxml2's
// HTML parser when they are installed (black-box peers, for scale); and the
// peak memory of one parse beyond the page itself, as a multiple of the
// page's size (`extra_x_page`), measured in a child process from its peak
// resident set.
//
// Every iteration of a parse does what one run of the program does: a fresh
// copy of the page, held as the program holds a downloaded page, is parsed
// into a fresh Document whose arena maps new memory and pays its page faults.
// Only where that memory was a moment before differs: the first parse of a
// benchmark gets memory the system has not handed out lately, which on a
// virtual machine that returns free memory to its host costs up to ten times
// as much to touch; later parses get what the one before released. Google
// Benchmark's search for an iteration count leaves that first parse out of a
// small page's result, but one parse of a 100 MB page outlasts the search and
// would be the whole result: every benchmark here warms up first, so every
// page is measured in the same state.
//
//   cmake -S . -B build-bench -G Ninja -DSCRAP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/html_bench
//
// More pages: SCRAP_BENCH_PAGES=/path/a.html:/path/b.html; a generated 100 MB
// page too: SCRAP_BENCH_100MB=1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "html/builder.hpp"
#include "html/tokenizer.hpp"
#include "http/body_stream.hpp"
#include "pagegen.hpp"

#ifdef SCRAP_HAVE_GUMBO
#include <gumbo.h>
#endif
#ifdef SCRAP_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#endif

namespace scrap {
namespace {

using bench::Page;

std::vector<Page>& pages() {
  static std::vector<Page> list = [] {
    std::vector<Page> p;
    bench::PageGenerator gen;
    p.push_back({"generated_1MB", gen.page(1 << 20)});
    p.push_back({"generated_10MB", bench::PageGenerator().page(10 << 20)});
    // The cost should grow with the page and no faster; 100 MB on request.
    if (std::getenv("SCRAP_BENCH_100MB"))
      p.push_back({"generated_100MB", bench::PageGenerator().page(100 << 20)});
    std::vector<std::string> files = {
        "/usr/share/doc/nodejs/api/all.html",
        "/root/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/share/doc/rust/html/reference/print.html",
        "/usr/share/doc/nettle-dev/nettle.html",
    };
    if (const char* extra = std::getenv("SCRAP_BENCH_PAGES")) {
      std::stringstream names(extra);
      for (std::string f; std::getline(names, f, ':');)
        if (!f.empty()) files.push_back(f);
    }
    bench::addRealPages(p, files);
    return p;
  }();
  return list;
}

void tokenize(std::string_view text) {
  MarkupTokenizer t(text, kDefaultHtmlFileName);
  size_t n = 0;
  do {
    t.next();
    n += t.rawData().size() + t.rawData2().size();
  } while (t.kind() != XmlEventKind::xmlEndOfInput);
  benchmark::DoNotOptimize(n);
}

void BM_Tokenize(benchmark::State& state, const Page* page) {
  for (auto _ : state)
    tokenize(page->text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

// A copy of the page in a body stream's buffer, as the program receives it:
// a large page lies on huge pages there, which makes its release cheap.
Bytes receivedCopy(const std::string& text) {
  BodyStream stream;
  memcpy(stream.appendSpace(text.size(), static_cast<int64_t>(text.size())), text.data(), text.size());
  stream.commit(text.size());
  return stream.takeAll();
}

void BM_ParseHtml(benchmark::State& state, const Page* page) {
  size_t reserved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bytes copy = receivedCopy(page->text);
    state.ResumeTiming();
    auto doc = std::make_unique<Document>(std::move(copy));
    XmlNode root = parseHtml(*doc);
    benchmark::DoNotOptimize(root);
    reserved = doc->bytesReserved();
    doc.reset();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
  state.counters["tree_x_page"] = static_cast<double>(reserved) / static_cast<double>(page->text.size());
}

#ifdef SCRAP_HAVE_GUMBO
void gumboParse(const std::string& text) {
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
  benchmark::DoNotOptimize(out);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}
void BM_Gumbo(benchmark::State& state, const Page* page) {
  for (auto _ : state)
    gumboParse(page->text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}
#endif

#ifdef SCRAP_HAVE_LIBXML2
void libxml2Parse(const std::string& text) {
  htmlDocPtr doc =
      htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  benchmark::DoNotOptimize(doc);
  xmlFreeDoc(doc);
}
void BM_LibXml2(benchmark::State& state, const Page* page) {
  for (auto _ : state)
    libxml2Parse(page->text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}
#endif

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The growth of the peak resident set while `parse` runs, in bytes, measured
// in a forked child so earlier runs leave nothing behind. `prepare` runs
// first and counts as the baseline (the page text, as the program holds it).
double peakGrowth(const std::function<void()>& prepare, const std::function<void()>& parse) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prepare();
    // Free heap memory inherited from the benchmarks that ran before would
    // be reused without growing the resident set: hand it back first.
    malloc_trim(0);
    // Writing 5 to clear_refs resets the peak resident set to the current one.
    int f = open("/proc/self/clear_refs", O_WRONLY);
    if (f >= 0) {
      ssize_t ignored = write(f, "5", 1);
      (void)ignored;
      close(f);
    }
    long before = statusKiB("VmRSS:");
    parse();
    long peak = statusKiB("VmHWM:");
    double growth = static_cast<double>(peak - before) * 1024.0;
    ssize_t ignored = write(fds[1], &growth, sizeof growth);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  double growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return growth;
}

void BM_PeakMemory(benchmark::State& state, const Page* page, int parser) {
  double growth = 0;
  for (auto _ : state) {
    std::string copy;
    std::unique_ptr<Document> doc;
    switch (parser) {
      case 0:
        growth = peakGrowth([&] { doc = std::make_unique<Document>(page->text); },
                            [&] { benchmark::DoNotOptimize(parseHtml(*doc)); });
        break;
#ifdef SCRAP_HAVE_GUMBO
      case 1:
        growth = peakGrowth([] {},
                            [&] {
                              GumboOutput* out = gumbo_parse_with_options(
                                  &kGumboDefaultOptions, page->text.data(), page->text.size());
                              benchmark::DoNotOptimize(out);
                            });
        break;
#endif
#ifdef SCRAP_HAVE_LIBXML2
      case 2:
        growth = peakGrowth(
            [] {},
            [&] {
              htmlDocPtr d = htmlReadMemory(
                  page->text.data(), static_cast<int>(page->text.size()), nullptr, "UTF-8",
                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
              benchmark::DoNotOptimize(d);
            });
        break;
#endif
    }
  }
  state.counters["extra_x_page"] = growth / static_cast<double>(page->text.size());
  state.counters["extra_MB"] = growth / 1e6;
}

[[maybe_unused]] const int registered = [] {
  // At least one iteration, and half a second of them, before measuring (see
  // the top). Google Benchmark 1.7 applies a benchmark's own warm-up only
  // when its minimum time is set too: that stays at the usual half second.
  constexpr double kWarmUpSeconds = 0.5, kMinSeconds = 0.5;
  for (const Page& p : pages()) {
    benchmark::RegisterBenchmark(("Tokenize/" + p.name).c_str(), BM_Tokenize, &p)
        ->MinTime(kMinSeconds)
        ->MinWarmUpTime(kWarmUpSeconds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ParseHtml/" + p.name).c_str(), BM_ParseHtml, &p)
        ->MinTime(kMinSeconds)
        ->MinWarmUpTime(kWarmUpSeconds)
        ->Unit(benchmark::kMillisecond);
#ifdef SCRAP_HAVE_GUMBO
    benchmark::RegisterBenchmark(("Gumbo/" + p.name).c_str(), BM_Gumbo, &p)
        ->MinTime(kMinSeconds)
        ->MinWarmUpTime(kWarmUpSeconds)
        ->Unit(benchmark::kMillisecond);
#endif
#ifdef SCRAP_HAVE_LIBXML2
    benchmark::RegisterBenchmark(("LibXml2/" + p.name).c_str(), BM_LibXml2, &p)
        ->MinTime(kMinSeconds)
        ->MinWarmUpTime(kWarmUpSeconds)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  for (const Page& p : pages()) {
    const char* names[] = {"ParseHtml", "Gumbo", "LibXml2"};
    for (int parser = 0; parser < 3; ++parser) {
#ifndef SCRAP_HAVE_GUMBO
      if (parser == 1) continue;
#endif
#ifndef SCRAP_HAVE_LIBXML2
      if (parser == 2) continue;
#endif
      benchmark::RegisterBenchmark(("PeakMemory/" + std::string(names[parser]) + "/" + p.name).c_str(),
                                   BM_PeakMemory, &p, parser)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace scrap
