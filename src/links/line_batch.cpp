// Lines gathered into blocks of about a pipe's capacity.
#include "links/line_batch.hpp"

namespace scrap::links {

LineBatch::LineBatch(size_t limit, BlockWriter write) : limit_(limit), write_(std::move(write)) {
  block_.reserve(limit_ + 256);
}

void LineBatch::add(std::string_view line) {
  if (any_) block_ += '\n';
  block_.append(line);
  any_ = true;
  if (block_.size() >= limit_) flush();
}

void LineBatch::flush() {
  if (!any_) return;
  // Emptied before the write, which may raise: a failed block is not written twice.
  std::string block = std::move(block_);
  block_.clear();
  block_.reserve(limit_ + 256);
  any_ = false;
  write_(block);
}

}  // namespace scrap::links
