// Lines gathered into blocks: written at the limit and on flush, joined so
// that a line writer's own line feed ends the block, nothing lost or doubled.
#include "links/line_batch.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace scrap::links {
namespace {

TEST(LineBatch, WritesBlocksAtTheLimitAndOnFlush) {
  std::vector<std::string> blocks;
  LineBatch batch(10, [&](std::string_view block) { blocks.emplace_back(block); });
  batch.flush();  // nothing gathered: nothing written
  EXPECT_TRUE(blocks.empty());
  batch.add("abc");
  batch.add("");  // an empty line is a line
  batch.add("de");
  EXPECT_TRUE(blocks.empty());
  batch.add("fgh");  // "abc\n\nde\nfgh" reaches 10 bytes
  batch.add("a line longer than the limit");
  batch.add("last");
  batch.flush();
  batch.flush();
  EXPECT_EQ(blocks, (std::vector<std::string>{"abc\n\nde\nfgh", "a line longer than the limit", "last"}));
}

TEST(LineBatch, AFailedWriteIsNotRepeated) {
  std::vector<std::string> blocks;
  bool fail = true;
  LineBatch batch(100, [&](std::string_view block) {
    if (fail) throw std::runtime_error("full");
    blocks.emplace_back(block);
  });
  batch.add("lost");
  EXPECT_THROW(batch.flush(), std::runtime_error);
  fail = false;
  batch.add("next");
  batch.flush();
  EXPECT_EQ(blocks, std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace scrap::links
