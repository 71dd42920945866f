#include "tree/nested_search.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tree/find_all.hpp"
#include "tree/node.hpp"

namespace scrap {
namespace {

// What the one walk must equal: findAll of the tag inside each context that
// findAll finds, context by context.
std::vector<std::vector<XmlNode>> nestedFindAll(XmlNode root, std::string_view contextTag,
                                                std::string_view tag) {
  std::vector<std::vector<XmlNode>> result;
  for (XmlNode context : findAll(root, contextTag))
    result.push_back(findAll(context, tag));
  return result;
}

std::vector<std::vector<XmlNode>> slices(const NestedMatches& m) {
  std::vector<std::vector<XmlNode>> result;
  for (NestedMatches::Slice slice : m.contexts()) {
    result.emplace_back();
    for (XmlNode n : slice)
      result.back().push_back(n);
    EXPECT_EQ(slice.size(), result.back().size());
  }
  EXPECT_EQ(result.size(), m.contextCount());
  return result;
}

// A random tree of div, a and p elements, with text and comments between
// them, up to `depth` levels deep.
XmlNode randomTree(Document& doc, std::mt19937& rng, int depth) {
  static constexpr std::string_view kTags[] = {"div", "a", "p", "a", "div"};
  XmlNode e = doc.newElement(kTags[rng() % std::size(kTags)]);
  int children = depth > 0 ? static_cast<int>(rng() % 5) : 0;
  for (int i = 0; i < children; ++i) {
    switch (rng() % 4) {
      case 0:
        e.add(doc.newText("t"));
        break;
      case 1:
        e.add(doc.newComment("c"));
        break;
      default:
        e.add(randomTree(doc, rng, depth - 1));
    }
  }
  return e;
}

TEST(NestedMatches, EqualsFindAllInsideEachContextOnRandomTrees) {
  std::mt19937 rng(7);
  NestedMatches matches;
  for (int round = 0; round < 300; ++round) {
    Document doc;
    XmlNode root = randomTree(doc, rng, 1 + round % 9);
    struct Pair {
      std::string_view context, tag;
    } pairs[] = {{"div", "a"}, {"a", "a"}, {"div", "div"}, {"p", "a"}, {"none", "a"}, {"div", "none"}};
    for (Pair p : pairs) {
      ASSERT_TRUE(matches.find(root, p.context, p.tag, 100));
      EXPECT_EQ(slices(matches), nestedFindAll(root, p.context, p.tag))
          << "round " << round << ", " << p.tag << " in " << p.context;
    }
  }
}

// The matches are kept as differences between addresses, in chunks: slices
// that begin anywhere in a chunk, cross chunk edges and span several chunks,
// with matches made out of document order and far apart.
TEST(NestedMatches, ManyMatchesInNestedContexts) {
  Document doc;
  XmlNode root = doc.newElement("body");
  XmlNode outer = doc.newElement("div");
  root.add(outer);
  std::vector<XmlNode> early;  // made before the elements that precede them
  for (int i = 0; i < 100; ++i)
    early.push_back(doc.newElement("a"));
  for (int i = 0; i < 30000; ++i) {
    outer.add(doc.newElement("a"));
    if (i % 1000 == 999) {
      XmlNode inner = doc.newElement("div");
      outer.add(inner);
      inner.add(early[i / 1000]);
      for (int j = 0; j < i % 7000; ++j)
        inner.add(doc.newElement(j % 3 ? "a" : "p"));
      doc.copy(std::string(30000, 'x'));  // the next block comes sooner
    }
  }
  NestedMatches matches;
  ASSERT_TRUE(matches.find(root, "div", "a", 10));
  EXPECT_EQ(slices(matches), nestedFindAll(root, "div", "a"));
  EXPECT_EQ(matches.contextCount(), 31u);
}

// A context per match, as on a page of one link per div, past the first
// chunk of context sizes; and contexts whose sizes take more than a byte,
// nested and side by side, empty ones between.
TEST(NestedMatches, ContextsOfEverySize) {
  Document doc;
  XmlNode root = doc.newElement("body");
  for (int i = 0; i < 20000; ++i) {
    XmlNode div = doc.newElement("div");
    root.add(div);
    div.add(doc.newElement("a"));
  }
  for (int size : {254, 255, 256, 0, 1000, 70000}) {
    XmlNode outer = doc.newElement("div");
    root.add(outer);
    outer.add(doc.newElement("div"));
    for (int i = 0; i < size; ++i)
      outer.add(doc.newElement(i % 300 == 7 ? "div" : "a"));
    XmlNode inner = doc.newElement("div");
    outer.add(inner);
    for (int i = 0; i < size; ++i)
      inner.add(doc.newElement("a"));
  }
  NestedMatches matches;
  ASSERT_TRUE(matches.find(root, "div", "a", 10));
  EXPECT_EQ(slices(matches), nestedFindAll(root, "div", "a"));
}

TEST(NestedMatches, LeafRootsAndOtherKindsHoldNothing) {
  Document doc;
  NestedMatches matches;
  for (XmlNode root : {doc.newElement("div"), doc.newText("div"), doc.newComment("div")}) {
    ASSERT_TRUE(matches.find(root, "div", "a", 10));
    EXPECT_EQ(matches.contextCount(), 0u);
  }
}

TEST(NestedMatches, GivesUpBelowTheDepthItWasGiven) {
  // Five nested divs below the root, the innermost holding an a: six
  // levels to walk, the root's and the five divs'.
  Document doc;
  XmlNode root = doc.newElement("body");
  XmlNode at = root;
  for (int i = 0; i < 5; ++i) {
    XmlNode div = doc.newElement("div");
    at.add(div);
    at = div;
  }
  at.add(doc.newElement("a"));
  NestedMatches matches;
  EXPECT_FALSE(matches.find(root, "div", "a", 5));
  ASSERT_TRUE(matches.find(root, "div", "a", 6));
  EXPECT_EQ(slices(matches), nestedFindAll(root, "div", "a"));
}

}  // namespace
}  // namespace scrap
