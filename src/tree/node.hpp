// The document tree: nodes of six kinds, the `Document` that owns them, and
// `innerText` (the text below a node); the descendant query by tag is
// tree/find_all.hpp.
//
// Ownership and lifetimes. A `Document` owns everything of one tree: an arena
// (tree/arena.hpp) in which all nodes, attribute tables and copied texts
// live, and, optionally, the page text, moved in. Node texts, tags and
// attribute names and values are views: into the page text when the reader
// took them from it unchanged, into the arena when they had to be copied or
// transformed, or into static storage. `XmlNode` is a plain pointer-sized
// handle, valid while its Document lives; handles are copied freely (a
// parent's child list, a search result list and the root variable refer to
// the same node). This is safe for the program because the flow owns the
// page text and the tree together until the end of the run, and search
// results are lists of handles that live only during the search's loops.
// Releasing a Document frees its arena blocks and page text at once: no
// per-node destruction, no recursion, whatever the depth of the tree.
//
// Layout. The program has one thread, so nothing is reference-counted. The
// node records are packed (tree/packed.hpp says how and how large they are).
// Texts are views (see above); lengths are 32-bit, and a longer text, tag or
// attribute is refused with RangeDefect. Children form an intrusive circular list: each node has a `next`
// link and an element keeps only its last child, whose `next` is the first, so appending is O(1) and costs no
// allocation. Walk children with `children()`; `operator[]` walks the list from the first child (O(index)).
// A node is in at most one child list: `add` refuses a node that already has
// a father (the tree is a tree; a node cannot be shared by two fathers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/bytes.hpp"
#include "runtime/errors.hpp"
#include "tree/arena.hpp"
#include "tree/packed.hpp"
#include "tree/string_table.hpp"

namespace scrap {

// The name of a kind: "xnText", "xnVerbatimText", "xnElement", "xnCData",
// "xnEntity", "xnComment".
std::string_view toString(XmlNodeKind k);

class XmlNode;

// The children of an element, in order.
class XmlChildren {
 public:
  class Iterator {
   public:
    XmlNode operator*() const;
    Iterator& operator++() {
      p_ = p_ == last_ ? nullptr : p_->next();
      return *this;
    }
    bool operator==(const Iterator& o) const { return p_ == o.p_; }

   private:
    friend class XmlChildren;
    Iterator(XmlNodeObj* p, XmlNodeObj* last) : p_(p), last_(last) {}
    XmlNodeObj* p_;
    XmlNodeObj* last_;
  };
  Iterator begin() const { return {last_ ? last_->next() : nullptr, last_}; }
  Iterator end() const { return {nullptr, last_}; }

 private:
  friend class XmlNode;
  explicit XmlChildren(XmlNodeObj* last) : last_(last) {}
  XmlNodeObj* last_;
};

// A reference to a node of a Document; default-constructed it is absent.
class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(XmlNodeObj* p) : p_(p) {}
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const XmlNode&) const = default;
  XmlNodeObj* obj() const { return p_; }

  XmlNodeKind kind() const { return p_->k(); }
  // The text of a node that is not an element (the name, for an entity).
  std::string_view text() const {
    if (kind() == xnElement) [[unlikely]]
      refuseElement();
    return p_->fText();
  }
  // Element only (AssertionDefect otherwise):
  std::string_view tag() const {
    if (kind() != xnElement) [[unlikely]]
      refuseNonElement();
    return tagOf(element());
  }
  // Null when it has none.
  StringTable* attrs() const {
    if (kind() != xnElement) [[unlikely]]
      refuseNonElement();
    if (p_->flag(XmlNodeObj::kAttrsBehind)) return element().tableBehind();
    return p_->flag(XmlNodeObj::kAttrsSpilled) ? spilledAttrs() : nullptr;
  }
  void setAttrs(StringTable* t) const;  // the table must belong to the same Document
  XmlNode operator[](int64_t index) const;
  // Appends son at the end of this element's children. The son must belong
  // to the same Document and have no father yet.
  void add(XmlNode son) const {
    XmlNodeObj* s = son.p_;
    if (kind() != xnElement || !s || s->linked() || s == p_ || &Arena::of(s) != &Arena::of(p_)) [[unlikely]]
      refuseSon(son);
    element().link(s);
  }

  // The number of children of an element; 0 for every other kind.
  int64_t len() const { return kind() == xnElement ? count() : 0; }
  // The children of an element; none for every other kind.
  XmlChildren children() const { return XmlChildren(kind() == xnElement ? element().last() : nullptr); }

  int64_t clientData() const {
    if (p_->flag(XmlNodeObj::kClientDataSpilled)) [[unlikely]]
      return spilledClientData();
    return p_->clientDataInNode();
  }
  void setClientData(int64_t value) const {
    if (p_->holdsClientData(value) && !p_->flag(XmlNodeObj::kClientDataSpilled)) [[likely]] {
      p_->setClientDataInNode(value);
      return;
    }
    setClientDataSpilled(value);
  }

 private:
  int64_t spilledClientData() const;
  void setClientDataSpilled(int64_t value) const;
  StringTable* spilledAttrs() const;
  // The number of children of an element, counted along the list.
  int64_t count() const;
  static std::string_view tagOf(const XmlElementObj& e);
  // The failed checks, out of the way of the accessors: each raises the
  // AssertionDefect of the precondition that does not hold.
  [[noreturn]] void refuseElement() const;
  [[noreturn]] void refuseNonElement() const;
  [[noreturn]] void refuseSon(XmlNode son) const;
  XmlElementObj& element() const { return *static_cast<XmlElementObj*>(p_); }
  XmlNodeObj* p_ = nullptr;
};

inline XmlNode XmlChildren::Iterator::operator*() const {
  return XmlNode(p_);
}

// Owns one tree: its nodes, attribute tables, copied texts and, when given,
// the page text the nodes point into. Not movable: nodes point into it.
class Document {
 public:
  Document() { arena_.setOwner(this); }
  // Takes over the page text; views into `page()` stay valid as long as the
  // Document, which never changes it. A downloaded page comes as the Bytes it
  // was read into, a page from anywhere else as a string.
  explicit Document(std::string page) : pageString_(std::move(page)) { expectTreeOfPage(); }
  explicit Document(Bytes page) : pageBytes_(std::move(page)), page_(pageBytes_.view()) {
    expectTreeOfPage();
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::string_view page() const { return page_; }
  Arena& arena() { return arena_; }

  // Constructors; each new node has clientData 0 and no father. These copy
  // the text or tag into the arena:
  XmlNode newXmlNode(XmlNodeKind k);  // empty text; an element: empty tag, no children, no attributes
  XmlNode newElement(std::string_view tag);
  XmlNode newText(std::string_view text);
  XmlNode newComment(std::string_view text);
  XmlNode newCData(std::string_view text);

  // The same without copying, for bytes that live as long as the Document:
  // its page text, copies made with `copy`, or static storage.
  XmlNode newElementView(std::string_view tag);
  XmlNode newTextView(std::string_view text);
  XmlNode newCommentView(std::string_view text);
  XmlNode newCDataView(std::string_view text);
  XmlNode newNodeView(XmlNodeKind k, std::string_view text);  // any kind; for an element, the tag

  // Appends `son`, a node this Document made that has no father yet, to
  // `father`, an element of this Document: add() without its checks, for
  // the reader, whose nodes are that by construction.
  static void appendMade(XmlNode father, XmlNode son) {
    static_cast<XmlElementObj*>(father.obj())->link(son.obj());
  }

  // Tags by index. Every element's tag is kept once per Document, in a
  // table of up to kIndexedTags names; an element names its tag by its
  // index there. `indexTag` gives the index of a tag (which must live as
  // long as the Document), adding it to the table, or kTagBehind when the
  // table is full; `newElementOfTag` makes an element with the tag of an
  // index that `indexTag` gave, without looking the tag up.
  static constexpr uint32_t kIndexedTags = 4000;
  static constexpr uint32_t kTagBehind = XmlElementObj::kTagBehind;
  uint32_t indexTag(std::string_view tag);
  XmlNode newElementOfTag(uint32_t index) { return XmlNode(XmlElementObj::make(arena_, index)); }
  // The index of a tag in the table, or kNoIndex when no element has it.
  static constexpr uint32_t kNoIndex = UINT32_MAX;
  uint32_t findTag(std::string_view tag) const {
    auto it = tagIndexes_.find(tag);
    return it == tagIndexes_.end() ? kNoIndex : it->second;
  }
  std::string_view tagOfIndex(uint32_t index) const { return tags_[index]; }

  // The Document a node was made in.
  static Document& of(const XmlNodeObj* n) { return *static_cast<Document*>(Arena::ownerOf(n)); }

  // A new, empty attribute table (capacity 64) in this Document.
  StringTable* newStringTable() { return arena_.make<StringTable>(arena_); }

  // A copy of the bytes in the arena, and writable room for `n` bytes that
  // become part of the Document (for text the reader transforms).
  std::string_view copy(std::string_view bytes) { return arena_.copy(bytes); }
  char* allocateText(size_t n) { return arena_.allocateBytes(n); }

  // Memory held by the tree (arena blocks), not counting the page text.
  size_t bytesReserved() const { return arena_.bytesReserved(); }
  size_t bytesUsed() const { return arena_.bytesUsed(); }

 private:
  friend class XmlNode;
  friend struct XmlNodeObj;
  // What a node keeps here instead of in itself (see XmlNodeObj).
  struct Spill {
    int64_t clientData = 0;
    StringTable* attrs = nullptr;
    const XmlNodeObj* next = nullptr;  // links too far for their word
    const XmlNodeObj* last = nullptr;
  };
  // The node's spilled fields.
  static Spill& spill(const XmlNodeObj* n) { return of(n).spills_[n]; }

  void expectTreeOfPage() {
    arena_.setOwner(this);
    // A tree takes up to about one and a half times its page (a page of
    // links), mostly much less.
    arena_.expect(page_.size() + page_.size() / 2);
  }

  // The page text is held by one of the two; `page_` views it.
  std::string pageString_;
  Bytes pageBytes_;
  std::string_view page_ = pageString_;
  Arena arena_;
  std::unordered_map<const XmlNodeObj*, Spill> spills_;
  std::vector<std::string_view> tags_;
  std::unordered_map<std::string_view, uint32_t> tagIndexes_;
};

namespace tree_detail {
// The element behind a node record whose kind was checked.
inline const XmlElementObj& asElement(const XmlNodeObj& n) {
  return static_cast<const XmlElementObj&>(n);
}
}  // namespace tree_detail

inline std::string_view XmlNode::tagOf(const XmlElementObj& e) {
  const uint32_t index = e.tagIndex();
  if (index == XmlElementObj::kTagBehind) [[unlikely]]
    return e.tagBehind();
  return Document::of(&e).tagOfIndex(index);
}

// The text and entity texts below the node, concatenated as stored; comments,
// CDATA and verbatim text contribute nothing. Accepts every kind. The
// appending form adds to `out`.
std::string innerText(XmlNode n, CallSite site = {});
void addInnerText(std::string& out, XmlNode n, CallSite site = {});

}  // namespace scrap
