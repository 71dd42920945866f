#include "tree/node.hpp"
#include "tree/find_all.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/tree_fixtures.hpp"

namespace scrap {
namespace {

using test::el;
using test::text;

std::vector<XmlNodeObj*> objs(const std::vector<XmlNode>& nodes) {
  std::vector<XmlNodeObj*> out;
  for (XmlNode n : nodes)
    out.push_back(n.obj());
  return out;
}

TEST(XmlNode, ConstructorsMakeFreshNodesOfTheirKind) {
  Document doc;
  struct Case {
    XmlNode node;
    XmlNodeKind kind;
    std::string_view text;
  } cases[] = {
      {doc.newText("a<b"), xnText, "a<b"},      {doc.newComment(" note "), xnComment, " note "},
      {doc.newCData("x"), xnCData, "x"},        {doc.newXmlNode(xnText), xnText, ""},
      {doc.newXmlNode(xnEntity), xnEntity, ""}, {doc.newXmlNode(xnVerbatimText), xnVerbatimText, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.node.kind(), c.kind);
    EXPECT_EQ(c.node.text(), c.text);
    EXPECT_EQ(c.node.len(), 0);
    EXPECT_EQ(c.node.clientData(), 0);
  }
  for (XmlNode e : {doc.newElement("div"), doc.newXmlNode(xnElement)}) {
    EXPECT_EQ(e.kind(), xnElement);
    EXPECT_EQ(e.len(), 0);
    EXPECT_EQ(e.attrs(), nullptr);
    EXPECT_EQ(e.clientData(), 0);
  }
  EXPECT_EQ(doc.newElement("div").tag(), "div");
  EXPECT_EQ(doc.newXmlNode(xnElement).tag(), "");
}

TEST(XmlNode, CopyingConstructorsCopyAndViewConstructorsPointIntoThePage) {
  Document doc(std::string("<p>hello</p>"));
  std::string source = "hello";
  XmlNode copied = doc.newText(source);
  source[0] = 'j';
  EXPECT_EQ(copied.text(), "hello");
  XmlNode viewed = doc.newTextView(doc.page().substr(3, 5));
  EXPECT_EQ(viewed.text().data(), doc.page().data() + 3);
  XmlNode p = doc.newElementView(doc.page().substr(1, 1));
  EXPECT_EQ(p.tag(), "p");
  XmlNode span = doc.newElementView("span");  // static storage is fine too
  EXPECT_EQ(span.tag(), "span");
}

TEST(XmlNode, ChildrenKeepTheirOrder) {
  Document doc;
  XmlNode a = text(doc, "a"), b = el(doc, "b"), c = doc.newComment("c");
  XmlNode p = el(doc, "p", {a, b, c});
  EXPECT_EQ(p.len(), 3);
  EXPECT_EQ(p[0], a);
  EXPECT_EQ(p[1], b);
  EXPECT_EQ(p[2], c);
  std::vector<XmlNode> walked;
  for (XmlNode child : p.children())
    walked.push_back(child);
  EXPECT_EQ(walked, (std::vector<XmlNode>{a, b, c}));
  EXPECT_EQ(text(doc, "t").children().begin(), text(doc, "t").children().end());
}

// The reader makes a table right behind its element; any other table is
// just as much the element's own, and replacing or dropping one works alike.
TEST(XmlNode, AnElementHoldsWhicheverTableItIsGiven) {
  Document doc;
  XmlNode a = doc.newElement("a");
  StringTable* behind = doc.newStringTable();
  XmlNode b = doc.newElement("b");
  StringTable* elsewhere = doc.newStringTable();
  a.setAttrs(behind);
  b.setAttrs(elsewhere);
  EXPECT_EQ(a.attrs(), behind);
  EXPECT_EQ(b.attrs(), elsewhere);
  a.setAttrs(elsewhere);
  EXPECT_EQ(a.attrs(), elsewhere);
  a.setAttrs(behind);
  EXPECT_EQ(a.attrs(), behind);
  b.setAttrs(nullptr);
  EXPECT_EQ(b.attrs(), nullptr);
  a.setAttrs(nullptr);
  EXPECT_EQ(a.attrs(), nullptr);
}

TEST(XmlNode, CountsChildrenBeyondSixteenBits) {
  Document doc;
  XmlNode ul = el(doc, "ul");
  XmlNode last;
  for (int i = 0; i < 70000; ++i)
    ul.add(last = el(doc, "li"));
  EXPECT_EQ(ul.len(), 70000);
  EXPECT_EQ(ul[69999], last);
}

TEST(XmlNode, AttributesAndClientData) {
  Document doc;
  XmlNode a = doc.newElement("a");
  StringTable* t = doc.newStringTable();
  t->put("href", "/x");
  a.setAttrs(t);
  EXPECT_EQ(a.attrs(), t);
  EXPECT_TRUE(a.attrs()->hasKey("href"));
  a.setClientData(42);
  EXPECT_EQ(a.clientData(), 42);
  XmlNode txt = text(doc, "x");
  txt.setClientData(-7);
  EXPECT_EQ(txt.clientData(), -7);
}

// Small values are kept in the node itself and others beside it: every value
// a 64-bit integer can hold must come back, on every kind, in any order.
TEST(XmlNode, ClientDataHoldsEverySixtyFourBitValue) {
  Document doc, other;
  XmlNode nodes[] = {doc.newElement("a"), text(doc, "x"), doc.newComment("c"), other.newElement("b")};
  const int64_t values[] = {1, 255, 256, -1, INT64_MAX, INT64_MIN, 0, 123, -300, 7};
  for (int64_t v : values) {
    for (size_t i = 0; i < std::size(nodes); ++i)
      nodes[i].setClientData(v ^ static_cast<int64_t>(i));
    for (size_t i = 0; i < std::size(nodes); ++i)
      EXPECT_EQ(nodes[i].clientData(), v ^ static_cast<int64_t>(i)) << v << " on node " << i;
  }
}

// Lengths are exact however long the text: past what a node holds in place
// the length is kept beside the bytes.
TEST(XmlNode, LongTextsAndTagsKeepTheirLength) {
  for (size_t n : {254u, 255u, 256u, 65534u, 65535u, 65536u, 1000000u}) {
    Document doc(std::string(n, 'x'));
    XmlNode viewed = doc.newTextView(doc.page());
    EXPECT_EQ(viewed.text().size(), n);
    EXPECT_EQ(viewed.text().data(), doc.page().data());
    XmlNode copied = doc.newComment(std::string(n, 'y'));
    EXPECT_EQ(copied.text(), std::string(n, 'y'));
    XmlNode e = doc.newElement(std::string(n, 'z'));
    e.add(viewed);
    EXPECT_EQ(e.tag(), std::string(n, 'z'));
    EXPECT_EQ(innerText(e).size(), n);
  }
}

// A Document keeps a table of a few thousand tags; elements with tags past
// it keep their tag themselves, and both kinds behave alike.
TEST(XmlNode, TagsPastTheDocumentsTableWorkAsAllOthers) {
  Document doc;
  XmlNode root = doc.newElement("root");
  std::vector<XmlNode> elements;
  std::vector<StringTable*> tables;
  for (int i = 0; i < 5000; ++i) {
    XmlNode e = doc.newElement("t" + std::to_string(i));
    StringTable* t = doc.newStringTable();  // right behind the element, as the reader makes it
    t->put("n", std::to_string(i));
    e.setAttrs(t);
    e.add(text(doc, "x"));
    root.add(e);
    elements.push_back(e);
    tables.push_back(t);
  }
  root.add(doc.newElement("t4999"));  // a tag past the table, once more
  for (int i : {0, 1, 4095, 4096, 4999}) {
    const std::string tag = "t" + std::to_string(i);
    EXPECT_EQ(elements[i].tag(), tag);
    EXPECT_EQ(elements[i].attrs(), tables[i]) << tag;
    const size_t found = i == 4999 ? 2 : 1;
    EXPECT_EQ(findAll(root, tag).size(), found) << tag;
    EXPECT_EQ(findAll(root, tag)[0], elements[i]) << tag;
  }
  EXPECT_EQ(findAll(root, "t5000").size(), 0u);
  EXPECT_EQ(root.len(), 5001);
}

// Links are distances between nodes; where the arena's blocks lie further
// apart than a link's word can tell, the link is kept beside the node. A
// reservation of address space between two blocks makes that happen.
TEST(XmlNode, LinksBetweenFarBlocksAreKeptBeside) {
  Document doc;
  XmlNode first = text(doc, "first");
  XmlNode parent = el(doc, "p");
  constexpr size_t kFar = size_t{16} << 30;
  void* gap = mmap(nullptr, kFar, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(gap, MAP_FAILED);
  // Fill the block until the next node comes from a new one.
  XmlNode far;
  for (int i = 0; i < 200 && !far; ++i) {
    doc.copy(std::string(30000, 'x'));
    XmlNode n = text(doc, "far");
    auto distance = reinterpret_cast<intptr_t>(n.obj()) - reinterpret_cast<intptr_t>(first.obj());
    if (distance > intptr_t{1} << 34 || distance < -(intptr_t{1} << 34)) far = n;
  }
  munmap(gap, kFar);
  if (!far) GTEST_SKIP() << "the system put the next block near the first";
  parent.add(first);
  parent.add(far);
  XmlNode third = text(doc, "third");
  parent.add(third);
  EXPECT_EQ(parent.len(), 3);
  EXPECT_EQ(parent[1], far);
  // The element's last child and two of the three next links are far.
  EXPECT_EQ(parent[2], third);
  EXPECT_EQ(innerText(parent), "firstfarthird");
}

// Runs `op` and returns the message of the AssertionDefect it raises.
std::string assertionOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const AssertionDefect& e) {
    return e.message();
  }
  return "(no AssertionDefect)";
}

// The messages name the kind of the node by its text form.
TEST(XmlNode, ElementOperationsOnOtherKindsRaiseAssertionDefect) {
  Document doc;
  XmlNode t = text(doc, "x");
  XmlNode comment = doc.newComment("c");
  XmlNode verbatim = doc.newNodeView(xnVerbatimText, "v");
  XmlNode entity = doc.newNodeView(xnEntity, "amp");
  struct Case {
    const char* what;
    std::function<void()> op;
    std::string ending;
    const char* file = "node.cpp(";
  } cases[] = {
      {"tag", [&] { t.tag(); }, " `n.k == xnElement` Got xnText"},
      {"attrs", [&] { t.attrs(); }, " `n.k == xnElement` Got xnText"},
      {"setAttrs", [&] { comment.setAttrs(nullptr); }, " `n.k == xnElement` Got xnComment"},
      {"[]", [&] { t[0]; }, " `n.k == xnElement` Got xnText"},
      {"findAll", [&] { findAll(doc.newCData("c"), "a"); }, " `n.k == xnElement` Got xnCData",
       "find_all.cpp("},
      {"add", [&] { comment.add(text(doc, "y")); }, " `father.k == xnElement` Got xnComment"},
      {"tag of verbatim text", [&] { verbatim.tag(); }, " `n.k == xnElement` Got xnVerbatimText"},
      {"len of an entity, then []", [&] { entity[entity.len()]; }, " `n.k == xnElement` Got xnEntity"},
      {"text of an element", [&] { el(doc, "p").text(); }, " `n.k != xnElement` Got xnElement"},
  };
  for (const Case& c : cases) {
    std::string message = assertionOf(c.op);
    EXPECT_EQ(message.rfind(c.file, 0), 0u) << c.what << ": " << message;
    ASSERT_GE(message.size(), c.ending.size()) << c.what << ": " << message;
    EXPECT_EQ(message.substr(message.size() - c.ending.size()), c.ending) << c.what;
  }
}

TEST(XmlNode, AnIndexOutsideTheChildrenRaisesIndexDefect) {
  Document doc;
  XmlNode three = el(doc, "ul", {el(doc, "li"), el(doc, "li"), el(doc, "li")});
  struct Case {
    XmlNode node;
    int64_t index;
    std::string message;
  } cases[] = {
      {three, 3, "index 3 not in 0 .. 2"},
      {three, -1, "index -1 not in 0 .. 2"},
      {el(doc, "ul"), 0, "index out of bounds, the container is empty"},
  };
  for (const Case& c : cases) {
    try {
      c.node[c.index];
      ADD_FAILURE() << "no IndexDefect for " << c.index;
    } catch (const IndexDefect& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(XmlNode, ANodeHasAtMostOneFather) {
  Document doc, other;
  XmlNode child = text(doc, "x");
  XmlNode first = el(doc, "p", {child});
  XmlNode second = el(doc, "p");
  EXPECT_THROW(second.add(child), AssertionDefect);
  EXPECT_THROW(first.add(first), AssertionDefect);
  EXPECT_THROW(first.add(XmlNode()), AssertionDefect);
  EXPECT_THROW(first.add(other.newElement("p")), AssertionDefect);  // nodes stay in their Document
  EXPECT_EQ(first.len(), 1);
  EXPECT_EQ(second.len(), 0);
}

TEST(FindAll, FindsDescendantsInDocumentOrderStrictlyBelowTheStart) {
  Document doc;
  XmlNode a1 = el(doc, "a"), innerA = el(doc, "a");
  XmlNode outerA = el(doc, "a", {innerA});
  XmlNode div = el(doc, "div", {a1, el(doc, "p", {outerA}), text(doc, "t")});
  struct Case {
    XmlNode start;
    std::string_view tag;
    std::vector<XmlNode> found;
  } cases[] = {
      {div, "a", {a1, outerA, innerA}}, {div, "A", {}},          {div, "div", {}}, {div, "p", {div[1]}},
      {el(doc, "div"), "a", {}},        {outerA, "a", {innerA}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(objs(findAll(c.start, c.tag)), objs(c.found)) << c.tag;

  std::vector<XmlNode> reused = {div};
  findAll(div, "a", reused);  // the appending form keeps what was there
  EXPECT_EQ(objs(reused), objs({div, a1, outerA, innerA}));
}

TEST(FindAll, LooksOnlyBelowElements) {
  Document doc;
  // A text node cannot hold children; an element below a comment's position
  // in the list is still found.
  XmlNode b = el(doc, "b");
  XmlNode root = el(doc, "root", {doc.newComment("c"), text(doc, "x"), doc.newCData("y"), b});
  EXPECT_EQ(objs(findAll(root, "b")), objs({b}));
}

TEST(InnerText, ConcatenatesTextBelowTheNodeAsStored) {
  Document doc;
  XmlNode entity = doc.newNodeView(xnEntity, "amp");
  XmlNode verbatim = doc.newNodeView(xnVerbatimText, "raw");
  struct Case {
    XmlNode node;
    std::string expected;
  } cases[] = {
      {el(doc, "p",
          {text(doc, "Hello "), el(doc, "b", {text(doc, "big")}), doc.newComment("c"), text(doc, " world")}),
       "Hello big world"},
      {doc.newCData("x"), ""},
      {doc.newComment("x"), ""},
      {text(doc, " a\nb "), " a\nb "},
      {entity, "amp"},
      {verbatim, ""},
      {el(doc, "div", {el(doc, "p", {entity, verbatim, doc.newCData("c")}), el(doc, "br"), text(doc, "z")}),
       "ampz"},
      {el(doc, "br"), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(innerText(c.node), c.expected);

  std::string out = "kept:";
  addInnerText(out, text(doc, "more"));
  EXPECT_EQ(out, "kept:more");
}

}  // namespace
}  // namespace scrap
