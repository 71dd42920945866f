// The document tree at page scale: memory per node, and the time to build,
// search and print a tree of about a million nodes.
//
//   cmake -S . -B build-bench -G Ninja -DSCRAP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/tree_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/stdio.hpp"
#include "search/search.hpp"
#include "tree/find_all.hpp"
#include "tree/node.hpp"
#include "tree/serialize.hpp"

namespace scrap {
namespace {

// Memory of `count` sibling elements with `attributes` attributes each, the
// names and values views (as the reader makes them from the page) or copies.
void BM_BytesPerElement(benchmark::State& state) {
  const int attributes = static_cast<int>(state.range(0));
  const bool copied = state.range(1) != 0;
  // The views come from one piece of markup, where each value follows its
  // name as in a page.
  static const char kMarkup[] = R"(href="/some/link/target" class="/some/link/target" )"
                                R"(id="/some/link/target" title="/some/link/target")";
  auto nameAt = [](int k) {
    static const char* const kNames[] = {"href", "class", "id", "title"};
    const std::string_view name = kNames[k], markup = kMarkup;
    return markup.substr(markup.find(std::string(name) + "=\""), name.size());
  };
  auto valueAt = [&](int k) { return std::string_view(nameAt(k).end() + 2, 17); };
  constexpr int kCount = 100000;
  size_t reserved = 0, used = 0;
  for (auto _ : state) {
    Document doc;
    XmlNode root = doc.newElementView("body");
    for (int i = 0; i < kCount; ++i) {
      XmlNode e = doc.newElementView("a");
      if (attributes > 0) {
        StringTable* t = doc.newStringTable();
        for (int k = 0; k < attributes; ++k) {
          if (copied)
            t->put(nameAt(k), valueAt(k));
          else
            t->putView(nameAt(k), valueAt(k));
        }
        e.setAttrs(t);
      }
      root.add(e);
    }
    reserved = doc.bytesReserved();
    used = doc.bytesUsed();
  }
  state.counters["reserved/element"] = static_cast<double>(reserved) / kCount;
  state.counters["used/element"] = static_cast<double>(used) / kCount;
}
BENCHMARK(BM_BytesPerElement)
    ->ArgNames({"attrs", "copied"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({2, 1});

void BM_BytesPerTextNode(benchmark::State& state) {
  constexpr int kCount = 100000;
  size_t used = 0;
  for (auto _ : state) {
    Document doc;
    XmlNode root = doc.newElementView("body");
    for (int i = 0; i < kCount; ++i)
      root.add(doc.newTextView("\n  "));
    used = doc.bytesUsed();
  }
  state.counters["used/node"] = static_cast<double>(used) / kCount;
}
BENCHMARK(BM_BytesPerTextNode);

// A page-like tree: blocks of
//   <div class="item">\n  <a href="/item/N">a link N</a>\n  <p>text N</p>\n</div>
// under one body, 8 nodes a block, with texts as views into the page text.
constexpr int kBlocks = 125000;

struct PageTree {
  std::unique_ptr<Document> doc;
  XmlNode root;
  size_t nodes = 0;
};

struct Offsets {
  size_t href, hrefLen, link, linkLen, text, textLen;
};

// The page text, and where each block's href value and texts stand in it.
struct Page {
  std::string text;
  std::vector<Offsets> at;
};

const Page& pageText() {
  static const Page page = [] {
    Page pg;
    std::string& text = pg.text;
    text.reserve(kBlocks * 80);
    pg.at.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
      std::string n = std::to_string(i);
      Offsets o;
      text += "<div class=\"item\">\n  <a href=\"";
      o.href = text.size();
      text += "/item/" + n;
      o.hrefLen = text.size() - o.href;
      text += "\">";
      o.link = text.size();
      text += "a link " + n;
      o.linkLen = text.size() - o.link;
      text += "</a>\n  <p>";
      o.text = text.size();
      text += "text " + n;
      o.textLen = text.size() - o.text;
      text += "</p>\n</div>\n";
      pg.at.push_back(o);
    }
    return pg;
  }();
  return page;
}

// Builds the tree the way the reader does: tags of known names from static
// storage, texts and attribute values as views into the page.
PageTree buildPage(std::string page) {
  const std::vector<Offsets>& at = pageText().at;
  PageTree tree;
  tree.doc = std::make_unique<Document>(std::move(page));
  Document& doc = *tree.doc;
  std::string_view p = doc.page();
  tree.root = doc.newElementView("body");
  tree.nodes = 1;
  for (const Offsets& o : at) {
    XmlNode div = doc.newElementView("div");
    StringTable* divAttrs = doc.newStringTable();
    divAttrs->putView("class", "item");
    div.setAttrs(divAttrs);
    XmlNode a = doc.newElementView("a");
    StringTable* aAttrs = doc.newStringTable();
    aAttrs->putView("href", p.substr(o.href, o.hrefLen));
    a.setAttrs(aAttrs);
    a.add(doc.newTextView(p.substr(o.link, o.linkLen)));
    XmlNode para = doc.newElementView("p");
    para.add(doc.newTextView(p.substr(o.text, o.textLen)));
    div.add(doc.newTextView("\n  "));
    div.add(a);
    div.add(doc.newTextView("\n  "));
    div.add(para);
    div.add(doc.newTextView("\n"));
    tree.root.add(div);
    tree.nodes += 8;
  }
  return tree;
}

const PageTree& sharedPage() {
  static PageTree tree = buildPage(pageText().text);
  return tree;
}

void BM_BuildMillionNodes(benchmark::State& state) {
  size_t nodes = 0, reserved = 0, pageBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string page = pageText().text;
    state.ResumeTiming();
    PageTree tree = buildPage(std::move(page));
    nodes = tree.nodes;
    reserved = tree.doc->bytesReserved();
    pageBytes = tree.doc->page().size();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["tree/page"] = static_cast<double>(reserved) / static_cast<double>(pageBytes);
  state.counters["bytes/node"] = static_cast<double>(reserved) / static_cast<double>(nodes);
}
BENCHMARK(BM_BuildMillionNodes)->Unit(benchmark::kMillisecond);

// The whole report of the built-in descriptors, each line written and
// flushed to /dev/null: 7 lines a block, 875,000 lines.
void BM_SearchMillionNodes(benchmark::State& state) {
  const PageTree& tree = sharedPage();
  Entry entry{builtinDescriptors()};
  FILE* devNull = fopen("/dev/null", "w");
  for (auto _ : state)
    getEntryFromHtml(entry, tree.root, devNull);
  fclose(devNull);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(kBlocks * 7 * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchMillionNodes)->Unit(benchmark::kMillisecond);

// The search's walks alone: findAll from the root and from every context.
void BM_FindAllMillionNodes(benchmark::State& state) {
  const PageTree& tree = sharedPage();
  std::vector<XmlNode> contexts, candidates;
  for (auto _ : state) {
    contexts.clear();
    findAll(tree.root, "div", contexts);
    size_t found = 0;
    for (XmlNode c : contexts) {
      candidates.clear();
      findAll(c, "a", candidates);
      found += candidates.size();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindAllMillionNodes)->Unit(benchmark::kMillisecond);

// The floor under the search: the same number of lines of the same length,
// each written and flushed on its own.
void BM_WriteLinesOnly(benchmark::State& state) {
  const std::string line = "found key [href] in : <a href=\"/item/12345\">a link 12345</a>";
  FILE* devNull = fopen("/dev/null", "w");
  for (auto _ : state)
    for (int i = 0; i < kBlocks * 7; ++i)
      echoBinSafe(devNull, {line});
  fclose(devNull);
}
BENCHMARK(BM_WriteLinesOnly)->Unit(benchmark::kMillisecond);

void BM_PrintMillionNodes(benchmark::State& state) {
  const PageTree& tree = sharedPage();
  std::string out;
  for (auto _ : state) {
    out.clear();
    addToString(out, tree.root);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(out.size()) * state.iterations());
}
BENCHMARK(BM_PrintMillionNodes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scrap
