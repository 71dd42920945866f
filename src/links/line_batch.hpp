// The links mode's lines gathered into blocks before they are written: a
// page of links is tens of thousands of short lines, and a write per line
// costs more than reading the page when the output is a pipe.
//
//   LineBatch out(64 * 1024, [](std::string_view block) { echoBinSafe({block}); });
//   out.add("https://example.org/");  // written once the batch is full...
//   out.flush();                       // ...or now
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace scrap::links {

class LineBatch {
 public:
  // Receives the lines gathered so far, joined by line feeds, without the
  // line feed of the last one (a line writer adds that).
  using BlockWriter = std::function<void(std::string_view block)>;

  // Writes whenever the gathered lines reach `limit` bytes.
  LineBatch(size_t limit, BlockWriter write);

  void add(std::string_view line);
  // Writes what is gathered, if anything.
  void flush();

 private:
  size_t limit_;
  BlockWriter write_;
  std::string block_;
  bool any_ = false;  // a line is gathered (it may be empty)
};

}  // namespace scrap::links
