#include "tree/string_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/murmur3.hpp"
#include "support/colliding_names.hpp"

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
  // The same comparison as walk() == walk(t), without copying the texts.
  bool walksAs(const StringTable& t) const {
    auto it = t.begin();
    for (const Slot& s : slots) {
      if (!s.occupied) continue;
      if (it == t.end() || (*it).key != s.key || (*it).value != s.value) return false;
      ++it;
    }
    return it == t.end();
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
// else is allocated between the puts, and moves them when something is; it
// keeps value words only from the first value that is not empty on. The
// walks must not tell any of this apart. Keys and values of any length
// included, and a last put that gives the first key a value.
TEST(StringTable, WhereTheEntriesLiveChangesNothing) {
  const std::string longKey(5000, 'k'), longValue(70000, 'v');
  for (bool interleaved : {false, true}) {
    for (int emptyUpTo : {0, 2, 100}) {  // the values before this one are empty
      for (int n : {1, 2, 5, 8, 9, 50}) {
        SCOPED_TRACE(std::to_string(n) + " entries, empty values up to " + std::to_string(emptyUpTo) +
                     (interleaved ? ", interleaved" : ""));
        Arena arena;
        StringTable* t = arena.make<StringTable>(arena);
        SlotArrayModel model;
        for (int i = 0; i < n; ++i) {
          std::string key = i == 3 ? longKey : "a" + std::to_string(i);
          std::string value = i < emptyUpTo ? "" : i == 1 ? longValue : std::to_string(i);
          t->put(key, value);
          model.put(key, value);
          if (interleaved) arena.allocate(24);
        }
        ASSERT_EQ(walk(*t), model.walk());
        EXPECT_EQ(t->count(), n);
        EXPECT_EQ(t->hasKey(longKey), n > 3);
        t->put("a0", "now a value");
        model.put("a0", "now a value");
        ASSERT_EQ(walk(*t), model.walk());
        EXPECT_EQ(t->count(), n);
      }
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

// Views of a page are kept as they are where the value follows its key
// closely; every other placement (far, before the key, in the arena, too
// long) must give back the same texts, when put first and when replacing,
// in the small form and in the slot array.
TEST(StringTable, AViewedEntryGivesBackItsTextsWhereverTheyLie) {
  // Bytes that differ from offset to offset, so a text read from the wrong place shows.
  std::string page(20 << 20, '.');
  for (size_t i = 0; i < page.size(); ++i)
    page[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  page.replace(0, 4, "href");
  page.replace(1000, 1023, std::string(1023, 'k'));
  struct Placement {
    const char* name;
    size_t keyAt, keySize, valueAt, valueSize;  // valueAt == npos: a copy in the arena
    bool keyKeptInPage;
  };
  const size_t arenaCopy = std::string::npos;
  const Placement placements[] = {
      {"right behind", 0, 4, 4, 3, true},
      {"after name=\"", 0, 4, 6, 3, true},
      {"255 bytes on", 0, 4, 4 + 255, 9, true},
      {"256 bytes on", 0, 4, 4 + 256, 9, true},
      {"before the key", 0, 4, 0, 2, true},
      {"empty", 0, 4, 9000, 0, true},
      {"decoded into the arena", 0, 4, arenaCopy, 5, false},
      {"a key of 1022 bytes", 1000, 1022, 2022, 4, true},
      {"a key of 1023 bytes", 1000, 1023, 2023, 4, true},
      {"a value of 2^24 - 1 bytes", 0, 4, 6, (size_t{1} << 24) - 1, true},
      {"a value of 2^24 bytes", 0, 4, 6, size_t{1} << 24, true},
  };
  for (int others : {0, 20}) {
    for (const Placement& first : placements) {
      for (const Placement& second : placements) {
        if (first.keySize != second.keySize) continue;
        // A 16 MiB value, slow to copy into the model, meets only the
        // first placement and the other 16 MiB one.
        auto huge = [](const Placement& p) { return p.valueSize >= (size_t{1} << 23); };
        if (huge(first) != huge(second) && &first != &placements[0] && &second != &placements[0]) continue;
        SCOPED_TRACE(std::string(first.name) + ", then " + second.name + (others ? " (slot array)" : ""));
        Arena arena;
        StringTable t(arena);
        SlotArrayModel model;
        for (int i = 0; i < others; ++i) {
          t.put("o" + std::to_string(i), "v");
          model.put("o" + std::to_string(i), "v");
        }
        for (const Placement* p : {&first, &second}) {
          const std::string_view key(page.data() + p->keyAt, p->keySize);
          std::string_view value;
          if (p->valueAt == arenaCopy) {
            value = arena.copy("a&b<c");
          } else {
            value = std::string_view(page.data() + p->valueAt, p->valueSize);
          }
          t.putView(key, value);
          model.put(std::string(key), std::string(value));
          ASSERT_TRUE(model.walksAs(t));
          ASSERT_EQ(t.count(), others + 1);
          const std::string_view stored = [&] {
            for (auto [k, v] : t)
              if (k == key) return k;
            return std::string_view();
          }();
          const bool inPage = stored.data() >= page.data() && stored.data() < page.data() + page.size();
          EXPECT_EQ(inPage, p->keyKeptInPage);
        }
      }
    }
  }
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

// Keys whose home slots are the last slot at every capacity: their run of
// occupied slots wraps to slot 0, in the small form and in the slot array.
TEST(StringTable, ARunOfSlotsWrapsFromTheLastSlotToSlotZero) {
  for (size_t n : {3, 12, 200}) {
    const auto keys = testing::collidingNames(n, 8, 32, 0xffffffff);
    Arena arena;
    StringTable t(arena);
    SlotArrayModel model;
    for (const std::string& k : keys) {
      t.put(k, k);
      model.put(k, k);
    }
    EXPECT_EQ(walk(t), model.walk()) << n;
    if (t.capacity() == 64) {
      // Before any growth: in put order from the last slot on.
      EXPECT_EQ(t.slotOf(keys[0]), 63);
      EXPECT_EQ(t.slotOf(keys[1]), 0);
      EXPECT_EQ(walkKeys(t).back(), keys[0]);
    }
  }
}

// Keys piled up on shared home slots make the table find keys through its key
// index; slot order, growth and replacement must not change with it. Each
// put is followed by the same put on the plain slot array and compared.
TEST(StringTable, KeysSharingHomeSlotsWalkAsThePlainSlotArray) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool indexed;  // whether the key index must be in use at the end
  };
  auto interleave = [](std::vector<std::vector<std::string>> groups) {
    std::vector<std::string> out;
    for (size_t i = 0; !groups.empty(); ++i) {
      for (auto& g : groups)
        if (i < g.size()) out.push_back(g[i]);
      if (i >= groups[0].size()) break;
    }
    return out;
  };
  const Case cases[] = {
      {"one hash for all", testing::collidingNames(3000, 8, 32), true},
      {"one home slot at every capacity, the last", testing::collidingNames(2000, 9, 32, 0xffffffff), true},
      {"four runs and ordinary keys between",
       interleave({testing::collidingNames(1000, 8, 12, 7), testing::collidingNames(1000, 8, 12, 0x800),
                   testing::collidingNames(1000, 12, 12, 0xfff), testing::ordinaryNames(1000, 8),
                   testing::collidingNames(1000, 8, 12, 0x123)}),
       true},
      {"ordinary keys", testing::ordinaryNames(4000, 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    StringTable t(arena);
    SlotArrayModel model;
    int64_t capacity = t.capacity();
    std::set<std::string> put;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Every fifth put replaces the value of an earlier key.
      const std::string& key = i % 5 == 4 ? c.keys[i / 2] : c.keys[i];
      const std::string value = std::to_string(i);
      t.put(key, value);
      model.put(key, value);
      put.insert(key);
      ASSERT_EQ(t.count(), model.count) << i;
      ASSERT_EQ(t.capacity(), static_cast<int64_t>(model.slots.size())) << i;
      ASSERT_EQ(t.slotOf(key), static_cast<int64_t>(model.find(key))) << i;
      ASSERT_TRUE(t.hasKey(key)) << i;
      const std::string absent = key + "!";
      ASSERT_FALSE(t.hasKey(absent)) << i;
      ASSERT_FALSE(t.hasKey(StringTable::HashedKey(absent))) << i;
      if (t.capacity() != capacity || i < 200 || i % 331 == 0) {
        ASSERT_EQ(walk(t), model.walk()) << i;
        capacity = t.capacity();
      }
    }
    EXPECT_EQ(walk(t), model.walk());
    EXPECT_EQ(t.usesKeyIndex(), c.indexed);
    for (const std::string& key : c.keys)
      ASSERT_EQ(t.hasKey(StringTable::HashedKey(key)), put.count(key) == 1) << key;
  }
}

// A key at the end of a long run, put again and again, passes the whole run
// each time: those lookups count as well, and the table builds its index
// without any further insertion.
TEST(StringTable, RepeatedPutsOfAKeyDeepInARunBuildTheKeyIndexToo) {
  const auto keys = testing::collidingNames(60, 8, 32);
  Arena arena;
  StringTable t(arena);
  SlotArrayModel model;
  for (const std::string& k : keys) {
    t.put(k, "first");
    model.put(k, "first");
  }
  ASSERT_FALSE(t.usesKeyIndex());
  for (int i = 0; i < 500 && !t.usesKeyIndex(); ++i) {
    t.put(keys.back(), std::to_string(i));
    model.put(keys.back(), std::to_string(i));
  }
  EXPECT_TRUE(t.usesKeyIndex());
  EXPECT_EQ(t.count(), 60);
  EXPECT_EQ(walk(t), model.walk());
}

}  // namespace
}  // namespace scrap
