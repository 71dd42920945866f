// The markup text of a node, as the search prints elements.
//
// Text is escaped (& < > " ' as entities), attribute values likewise except
// the apostrophe, attributes come in their table's walk order. Line breaks and
// indentation (2 blanks a level) are added only inside elements whose
// children are all non-text: an element holding any text, verbatim text or
// entity child is written exactly as stored, whitespace included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/errors.hpp"
#include "tree/node.hpp"

namespace scrap {

// The buffer the text form is written into, reused from one element to the
// next without clearing its room. With a spill set, the bytes so far are
// handed to it whenever they would pass its limit, and a text longer than the
// limit goes to it directly, so even an element of many megabytes takes no
// more than the limit here.
class MarkupBuffer {
 public:
  using Spill = void (*)(void* context, std::string_view bytes);

  MarkupBuffer() = default;
  ~MarkupBuffer() {
    if (capacity_ > 0) delete[] data_;
  }
  MarkupBuffer(const MarkupBuffer&) = delete;
  MarkupBuffer& operator=(const MarkupBuffer&) = delete;

  std::string_view view() const { return {data_, size_}; }
  size_t size() const { return size_; }
  // Empties the buffer; the room stays.
  void clear() {
    size_ = 0;
    spilled_ = false;
  }
  // Whether bytes went to the spill since the buffer was last cleared: then
  // the buffer holds only the text form's tail.
  bool spilled() const { return spilled_; }
  void setSpill(size_t limit, Spill spill, void* context) {
    limit_ = limit;
    spill_ = spill;
    context_ = context;
  }

  void append(const char* p, size_t n) {
    if (capacity_ - size_ < n) [[unlikely]]
      return appendSlowly(p, n);
    memcpy(data_ + size_, p, n);
    size_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  // Room for up to `n` more bytes (at most kMostRoom) at the end, written in
  // place and kept up to `end` by `commit`; valid until the next call.
  static constexpr size_t kMostRoom = 4096;
  char* room(size_t n) {
    if (capacity_ - size_ < n) [[unlikely]]
      makeRoom(n);
    return data_ + size_;
  }
  void commit(char* end) { size_ = static_cast<size_t>(end - data_); }
  void push(char c) {
    if (size_ == capacity_) [[unlikely]]
      return appendSlowly(&c, 1);
    data_[size_++] = c;
  }

 private:
  void appendSlowly(const char* p, size_t n);
  void makeRoom(size_t n);
  // Hands what the buffer holds to the spill and empties it.
  void spillHeld();

  // Until the first growth, a room of no bytes: even an empty append copies
  // from and to valid addresses.
  static inline char noRoom_[1];
  char* data_ = noRoom_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t limit_ = SIZE_MAX;
  Spill spill_ = nullptr;
  void* context_ = nullptr;
  bool spilled_ = false;
};

// The text form of the node and everything below it; an absent node gives "".
std::string toString(XmlNode n, CallSite site = {});
// The same, appended to `out`, so one buffer can serve many nodes.
void addToString(std::string& out, XmlNode n, CallSite site = {});
void addToString(MarkupBuffer& out, XmlNode n, CallSite site = {});

// The writer behind them: appends `n` at indentation `indent` (blanks) with
// the step `indWidth`; `addNewLines` allows line feeds; `lastNodeIsText`
// tells that the sibling written just before was a text node.
void addImpl(MarkupBuffer& result, XmlNode n, int indent, int indWidth, bool addNewLines, bool lastNodeIsText,
             CallSite site = {});
void addImpl(std::string& result, XmlNode n, int indent, int indWidth, bool addNewLines, bool lastNodeIsText,
             CallSite site = {});

// Text escaping: & < > " ' become &amp; &lt; &gt; &quot; &apos;.
void addEscaped(std::string& result, std::string_view s);
// Attribute-value escaping: the same without the apostrophe.
void addEscapedAttr(std::string& result, std::string_view s);
// A line feed when `addNewLines`, then `indent` blanks.
void addIndent(std::string& result, int indent, bool addNewLines);

}  // namespace scrap
