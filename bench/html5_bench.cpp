// The page tokenizer's speed: pages fed whole and in 64 KB chunks as they
// arrive from a connection, bare and with the tree builder's state switches,
// beside the lenient tokenizer of the default report on the same pages.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "html/tokenizer.hpp"
#include "html5/page_tokenizer.hpp"
#include "html5/tokenizer.hpp"
#include "pagegen.hpp"

namespace scrap {
namespace {

using bench::Page;

// Built on the first call and then kept for the whole run. The registered benchmarks hold pointers
// to its elements, so nothing may be added once registration has begun: a reallocation would leave
// those pointers dangling. Each generated page gets a new generator, so its bytes don't depend on
// the pages made before it.
std::vector<Page>& pages() {
  static std::vector<Page> list = [] {
    std::vector<Page> p;
    p.push_back({"generated_1MB", bench::PageGenerator().page(1 << 20)});
    p.push_back({"generated_10MB", bench::PageGenerator().page(10 << 20)});
    bench::addRealPages(p, {"/usr/share/doc/nodejs/api/all.html", "/usr/share/doc/nettle-dev/nettle.html"});
    return p;
  }();
  return list;
}

// What a link lister looks at: every attribute value and text byte.
class CountingSink : public html5::TokenSink {
 public:
  void startTag(const html5::StartTag& tag) override {
    for (const html5::Attribute& attribute : tag.attributes)
      bytes += attribute.value.size();
    ++tags;
  }
  void endTag(std::string_view name) override { bytes += name.size(); }
  void characters(std::string_view text) override { bytes += text.size(); }
  void comment(std::string_view text) override { bytes += text.size(); }
  void doctype(const html5::Doctype&) override {}
  void endOfFile() override {}
  size_t bytes = 0, tags = 0;
};

// Pushes the text in pieces of `chunk` bytes, then signals the end of input. `substr` clips the
// last piece: 150,000 bytes at 65,536 go in as 65,536, 65,536 and 18,928. `chunk` must not be 0,
// or `at` would never advance.
template <typename Reader>
void feedInChunks(Reader& reader, const std::string& text, size_t chunk) {
  for (size_t at = 0; at < text.size(); at += chunk)
    reader.feed(std::string_view(text).substr(at, chunk));
  reader.finish();
}

// Sink and tokenizer are made anew in each iteration, since `finish` has ended the input of the
// last pair; their set-up is therefore part of the measured time.
void BM_Html5Tokenizer(benchmark::State& state, const Page* page, size_t chunk) {
  for (auto _ : state) {
    CountingSink sink;
    html5::Tokenizer tokenizer(sink);
    feedInChunks(tokenizer, page->text, chunk);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

void BM_PageTokenizer(benchmark::State& state, const Page* page, size_t chunk) {
  for (auto _ : state) {
    CountingSink sink;
    html5::PageTokenizer tokenizer(sink);
    feedInChunks(tokenizer, page->text, chunk);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

// This tokenizer takes the whole text at construction and is pulled event by event, so there is no
// chunk size to vary. Summing the raw sizes gives the loop a result that must be computed.
void BM_LenientTokenizer(benchmark::State& state, const Page* page) {
  for (auto _ : state) {
    MarkupTokenizer tokenizer(page->text, "page");
    size_t n = 0;
    do {
      tokenizer.next();
      n += tokenizer.rawData().size() + tokenizer.rawData2().size();
    } while (tokenizer.kind() != XmlEventKind::xmlEndOfInput);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->text.size()));
}

// A hostile tag: one start tag with 100,000 distinct attribute names, which
// must cost what as many bytes of ordinary tags cost.
const Page& manyAttributes() {
  static const Page page = [] {
    Page p{"one_tag_100k_attributes", "<a"};
    // The names run from x0 to x99999, so none repeats. The tag comes to 1,088,893 bytes, close to
    // the 1 MB generated page, and reaches the tokenizer in 17 chunks of 64 KB.
    for (int i = 0; i < 100000; ++i)
      p.text += " x" + std::to_string(i) + "=\"1\"";
    p.text += ">";
    return p;
  }();
  return page;
}

// The initializer registers everything during static initialization, before the benchmarks run.
const int kRegistered = [] {
  benchmark::RegisterBenchmark(("Html5Tokenizer/64KB/" + manyAttributes().name).c_str(), BM_Html5Tokenizer,
                               &manyAttributes(), size_t{64} << 10);
  // At 2^40 bytes this exceeds any page here, so `feedInChunks` makes a single `feed` call with
  // the full text.
  constexpr size_t kWhole = size_t{1} << 40;
  for (const Page& page : pages()) {
    benchmark::RegisterBenchmark(("Html5Tokenizer/whole/" + page.name).c_str(), BM_Html5Tokenizer, &page,
                                 kWhole);
    benchmark::RegisterBenchmark(("Html5Tokenizer/64KB/" + page.name).c_str(), BM_Html5Tokenizer, &page,
                                 size_t{64} << 10);
    benchmark::RegisterBenchmark(("PageTokenizer/64KB/" + page.name).c_str(), BM_PageTokenizer, &page,
                                 size_t{64} << 10);
    benchmark::RegisterBenchmark(("LenientTokenizer/" + page.name).c_str(), BM_LenientTokenizer, &page);
  }
  return 0;
}();

}  // namespace
}  // namespace scrap
