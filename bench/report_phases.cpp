// Where a run's time goes once the page is here: the parse, the search, the
// serialization of the elements the report shows, and the whole report as
// the program writes it to standard output (search, serialization, copying
// and writes), each timed on its own, best of a few rounds. The report's
// lines go to standard output, which the caller points at /dev/null or a
// pipe; the figures go to standard error, one "phase seconds" line each,
// with the page size first:
//
//   report_phases PAGE [ROUNDS] > /dev/null
//
// Each phase is a function of its own, so callgrind's inclusive counts of
// phaseParse, phaseSearch, phaseSerialize and phaseReport are the phases'
// instructions (`valgrind --tool=callgrind report_phases PAGE 1`).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "html/builder.hpp"
#include "runtime/frames.hpp"
#include "runtime/stdio.hpp"
#include "scrap.hpp"
#include "tree/nested_search.hpp"
#include "tree/serialize.hpp"

namespace {

using namespace scrap;
using Clock = std::chrono::steady_clock;

[[gnu::noinline]] XmlNode phaseParse(Document& doc) {
  return parseHtml(doc);
}

// The one walk the report makes for its three searches of a inside div, and
// the attribute test each of them makes per element.
[[gnu::noinline]] size_t phaseSearch(XmlNode tree, NestedMatches& matches) {
  matches.find(tree, "div", "a", kMaxCallDepth / 2);
  const StringTable::HashedKey href("href");
  size_t keyed = 0;
  for (int descriptor = 0; descriptor < 3; ++descriptor)
    for (NestedMatches::Slice slice : matches.contexts())
      for (XmlNode a : slice)
        if (const StringTable* attrs = a.attrs(); attrs && attrs->hasKey(href)) ++keyed;
  return keyed;
}

// The text forms and inner texts the report makes: the markup once per
// element for each of the three searches, the inner text once.
[[gnu::noinline]] size_t phaseSerialize(const NestedMatches& matches) {
  MarkupBuffer markup;
  std::string inner;
  size_t bytes = 0;
  for (int descriptor = 0; descriptor < 3; ++descriptor)
    for (NestedMatches::Slice slice : matches.contexts())
      for (XmlNode a : slice) {
        markup.clear();
        addToString(markup, a);
        bytes += markup.size();
        if (descriptor == 1) {
          inner.clear();
          addInnerText(inner, a);
          bytes += inner.size();
        }
      }
  return bytes;
}

[[gnu::noinline]] void phaseReport(const Entry& entry, XmlNode tree) {
  getEntryFromHtml(entry, tree);
  flushOutput();
}

template <class F>
double bestOf(int rounds, F f) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: report_phases PAGE [ROUNDS] > OUTPUT\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::string page(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(page.data(), static_cast<std::streamsize>(page.size()));
  setUpStandardOutput(false);

  const double parse = bestOf(rounds, [&] {
    Document doc{std::string(page)};
    phaseParse(doc);
  });
  Document doc{std::move(page)};
  XmlNode tree = phaseParse(doc);
  NestedMatches matches;
  size_t keyed = 0, made = 0;
  const double search = bestOf(rounds, [&] { keyed = phaseSearch(tree, matches); });
  const double serialize = bestOf(rounds, [&] { made = phaseSerialize(matches); });
  Entry entry;
  for (Descriptor& d : builtinDescriptors())
    entry.desc.push_back(std::move(d));
  const double report = bestOf(rounds, [&] { phaseReport(entry, tree); });
  std::fprintf(stderr, "page_bytes %zu\nparse %.6f\nsearch %.6f\nserialize %.6f\nreport %.6f\n",
               doc.page().size(), parse, search, serialize, report);
  std::fprintf(stderr, "keyed_elements %zu\nserialized_bytes %zu\n", keyed, made);
  return 0;
}
