#include "tree/string_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/murmur3.hpp"

namespace scrap {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs walk(const StringTable& t) {
  Pairs out;
  for (auto [key, value] : t)
    out.emplace_back(key, value);
  return out;
}

std::vector<std::string> walkKeys(const StringTable& t) {
  std::vector<std::string> out;
  for (auto [key, value] : t)
    out.emplace_back(key);
  return out;
}

// The table as a plain slot array, to compare walk orders against.
struct SlotArrayModel {
  struct Slot {
    std::string key, value;
    bool occupied = false;
  };
  std::vector<Slot> slots = std::vector<Slot>(64);
  int64_t count = 0;

  size_t find(const std::string& key) const {
    size_t mask = slots.size() - 1;
    size_t i = murmur3(key) & mask;
    while (slots[i].occupied && slots[i].key != key)
      i = (i + 1) & mask;
    return i;
  }
  void put(const std::string& key, const std::string& value) {
    size_t i = find(key);
    if (slots[i].occupied) {
      slots[i].value = value;
      return;
    }
    int64_t cap = static_cast<int64_t>(slots.size());
    if (2 * cap < 3 * count || cap - count <= 3) {
      std::vector<Slot> old = std::move(slots);
      slots = std::vector<Slot>(old.size() * 2);
      for (Slot& s : old)
        if (s.occupied) slots[find(s.key)] = std::move(s);
      i = find(key);
    }
    slots[i] = {key, value, true};
    ++count;
  }
  Pairs walk() const {
    Pairs out;
    for (const Slot& s : slots)
      if (s.occupied) out.emplace_back(s.key, s.value);
    return out;
  }
};

TEST(StringTable, ANewTableHasCapacity64AndNoEntries) {
  Arena arena;
  StringTable t(arena);
  EXPECT_EQ(t.capacity(), 64);
  EXPECT_EQ(t.count(), 0);
  EXPECT_TRUE(walk(t).empty());
  EXPECT_FALSE(t.hasKey(""));
}

TEST(StringTable, HomeSlotsOfCommonNames) {
  struct Case {
    std::string key;
    int64_t slot;
  } cases[] = {
      {"href", 46}, {"class", 30}, {"id", 33},   {"title", 55},  {"style", 4},
      {"src", 0},   {"name", 48},  {"rel", 31},  {"target", 25}, {"alt", 36},
      {"type", 19}, {"value", 46}, {"HREF", 37}, {"Href", 11},   {"", 0},
  };
  for (const Case& c : cases) {
    Arena arena;
    StringTable t(arena);
    t.put(c.key, "v");
    EXPECT_EQ(t.slotOf(c.key), c.slot) << c.key;
  }
}

TEST(StringTable, WalksInSlotOrderNotInsertionOrder) {
  struct Case {
    std::vector<std::string> puts;
    std::vector<std::string> walk;
  } cases[] = {
      {{"href", "class"}, {"class", "href"}},
      {{"href", "class", "id"}, {"class", "id", "href"}},
      // value and href share home slot 46: the second one lands in 47.
      {{"value", "href"}, {"value", "href"}},
      {{"href", "value"}, {"href", "value"}},
      {{"style", "src", "", "title"}, {"src", "", "style", "title"}},
  };
  for (const Case& c : cases) {
    Arena arena;
    StringTable t(arena);
    for (const std::string& k : c.puts)
      t.put(k, k + "-value");
    EXPECT_EQ(walkKeys(t), c.walk) << c.puts[0] << "...";
    EXPECT_EQ(t.count(), static_cast<int64_t>(c.puts.size()));
  }
  Arena arena;
  StringTable t(arena);
  t.put("href", "a");
  t.put("value", "b");
  EXPECT_EQ(t.slotOf("value"), 47);
}

TEST(StringTable, TheEmptyKeyGoesToSlotZeroAndCollidesWithSrc) {
  Arena arena;
  StringTable t(arena);
  t.put("", "");
  t.put("src", "s");
  EXPECT_EQ(t.slotOf(""), 0);
  EXPECT_EQ(t.slotOf("src"), 1);
  EXPECT_EQ(walk(t), (Pairs{{"", ""}, {"src", "s"}}));
}

TEST(StringTable, PuttingAPresentKeyReplacesTheValueInPlace) {
  for (int extra : {0, 20}) {  // both the small and the slot-array form
    Arena arena;
    StringTable t(arena);
    SlotArrayModel model;
    for (std::string k : {"href", "class", "id"}) {
      t.put(k, "old");
      model.put(k, "old");
    }
    for (int i = 0; i < extra; ++i) {
      t.put("k" + std::to_string(i), "x");
      model.put("k" + std::to_string(i), "x");
    }
    t.put("class", "new");
    model.put("class", "new");
    EXPECT_EQ(t.count(), 3 + extra);
    EXPECT_EQ(t.slotOf("class"), 30);
    EXPECT_EQ(walk(t), model.walk());
  }
}

TEST(StringTable, KeysAreCaseSensitive) {
  Arena arena;
  StringTable t(arena);
  t.put("HREF", "x");
  EXPECT_TRUE(t.hasKey("HREF"));
  EXPECT_FALSE(t.hasKey("href"));
  EXPECT_FALSE(t.hasKey("Href"));
  t.put("Href", "y");
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(walk(t), (Pairs{{"Href", "y"}, {"HREF", "x"}}));
}

TEST(StringTable, TheFortyFourthKeyDoublesTheCapacityBeforeItGoesIn) {
  Arena arena;
  StringTable t(arena);
  SlotArrayModel model;
  for (int i = 0; i < 43; ++i) {
    t.put("attr" + std::to_string(i), std::to_string(i));
    model.put("attr" + std::to_string(i), std::to_string(i));
  }
  EXPECT_EQ(t.capacity(), 64);
  EXPECT_EQ(walk(t), model.walk());
  t.put("attr43", "43");
  model.put("attr43", "43");
  EXPECT_EQ(t.capacity(), 128);
  EXPECT_EQ(model.slots.size(), 128u);
  EXPECT_EQ(walk(t), model.walk());
  for (int i = 44; i < 86; ++i)
    t.put("attr" + std::to_string(i), "");
  EXPECT_EQ(t.capacity(), 128);
  t.put("attr86", "");  // the 87th
  EXPECT_EQ(t.capacity(), 256);
}

TEST(StringTable, EveryCountWalksAsThePlainSlotArray) {
  // Covers the switch from the small form to the slot array and the growths,
  // with replacements mixed in.
  Arena arena;
  StringTable t(arena);
  SlotArrayModel model;
  for (int i = 0; i < 300; ++i) {
    std::string key = i % 7 == 3 ? "k" + std::to_string(i / 2) : "k" + std::to_string(i);
    t.put(key, std::to_string(i));
    model.put(key, std::to_string(i));
    ASSERT_EQ(walk(t), model.walk()) << "after put " << i;
    ASSERT_EQ(t.count(), model.count);
    ASSERT_EQ(t.capacity(), static_cast<int64_t>(model.slots.size()));
  }
}

// A table made in its arena keeps its entries behind itself while nothing
// else is allocated between the puts, and moves them when something is: the
// walks must not tell the two apart. Keys and values of any length included.
TEST(StringTable, WhereTheEntriesLiveChangesNothing) {
  const std::string longKey(5000, 'k'), longValue(70000, 'v');
  for (bool interleaved : {false, true}) {
    for (int n : {1, 2, 5, 8, 9, 50}) {
      Arena arena;
      StringTable* t = arena.make<StringTable>(arena);
      SlotArrayModel model;
      for (int i = 0; i < n; ++i) {
        std::string key = i == 3 ? longKey : "a" + std::to_string(i);
        std::string value = i == 1 ? longValue : std::to_string(i);
        t->put(key, value);
        model.put(key, value);
        if (interleaved) arena.allocate(24);
      }
      ASSERT_EQ(walk(*t), model.walk()) << n << (interleaved ? " interleaved" : "");
      EXPECT_EQ(t->count(), n);
      EXPECT_EQ(t->hasKey(longKey), n > 3);
    }
  }
}

TEST(StringTable, HoldsAnyBytesAndCopiesThem) {
  Arena arena;
  StringTable t(arena);
  std::string key("a\0b", 3), value("\xff\0v", 3);
  t.put(key, value);
  key[0] = 'z';
  value[0] = 'z';
  EXPECT_TRUE(t.hasKey(std::string("a\0b", 3)));
  EXPECT_FALSE(t.hasKey("a"));
  EXPECT_EQ(walk(t), (Pairs{{std::string("a\0b", 3), std::string("\xff\0v", 3)}}));
}

TEST(StringTable, PutViewStoresTheCallersBytes) {
  Arena arena;
  StringTable t(arena);
  static const char page[] = "<a href=x>";
  t.putView({page + 3, 4}, {page + 8, 1});
  auto [key, value] = *t.begin();
  EXPECT_EQ(key.data(), page + 3);
  EXPECT_EQ(value.data(), page + 8);
  t.putView(std::string_view(), std::string_view());  // null views are fine too
  EXPECT_TRUE(t.hasKey(""));
  EXPECT_EQ(t.count(), 2);
}

TEST(StringTable, OneHundredThousandDistinctKeys) {
  Arena arena;
  StringTable t(arena);
  SlotArrayModel model;
  for (int i = 0; i < 100000; ++i) {
    t.put("data-" + std::to_string(i), "v");
    model.put("data-" + std::to_string(i), "v");
  }
  EXPECT_EQ(t.count(), 100000);
  EXPECT_EQ(t.capacity(), 262144);
  EXPECT_TRUE(t.hasKey("data-99999"));
  EXPECT_FALSE(t.hasKey("data-100000"));
  EXPECT_EQ(walk(t), model.walk());
}

}  // namespace
}  // namespace scrap
