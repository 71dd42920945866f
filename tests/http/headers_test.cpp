#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "http/headers.hpp"
#include "runtime/murmur3.hpp"

namespace scrap {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const HttpHeaders& headers) {
  Pairs out;
  for (auto [name, value] : headers)
    out.emplace_back(name, value);
  return out;
}

size_t homeSlot(std::string_view name, size_t slots) {
  return headerHash(name) & (slots - 1);
}

// Distinct lower-case names "x-<n>" whose home slot in a table of `slots` is `home`.
class NameFinder {
 public:
  std::string withHome(size_t home, size_t slots = 64) {
    for (;;) {
      std::string name = "x-" + std::to_string(next_++);
      if (homeSlot(name, slots) == home) return name;
    }
  }

 private:
  int next_ = 0;
};

TEST(HttpHeaders, EdgeCasesOfValuesAndNames) {
  HttpHeaders h = newHttpHeaders(false);
  h.add("Set-Cookie", "a");
  h.add("set-cookie", "b");
  EXPECT_EQ(h["SET-COOKIE"], (HttpHeaderValues{"a", "b"}));
  EXPECT_EQ(toString(h["set-cookie"]), "a");
  EXPECT_EQ(pairsOf(h), (Pairs{{"set-cookie", "a"}, {"set-cookie", "b"}}));

  h.add("x", "0");
  h.add("x", "2");
  h.set("X", "1");
  EXPECT_EQ(h["x"], HttpHeaderValues{"1"});
  EXPECT_EQ(h.len(), 2u);

  h.set("X", HttpHeaderValues{"p", "q"});
  EXPECT_EQ(h["x"], (HttpHeaderValues{"p", "q"}));
  h.set("x", HttpHeaderValues{});
  EXPECT_FALSE(h.hasKey("x"));
  EXPECT_EQ(h.getOrDefault("x"), HttpHeaderValues{""});
  EXPECT_EQ(h.len(), 1u);

  h.del("absent");
  h.del("x");
  EXPECT_EQ(pairsOf(h), (Pairs{{"set-cookie", "a"}, {"set-cookie", "b"}}));

  HttpHeaders once;
  for (int i = 0; i < 3; ++i)
    once.add("Accept", "*/*");
  EXPECT_EQ(once.len(), 1u);
  EXPECT_EQ(once.slotCount(), 64u);

  HttpHeaders agent;
  agent.set("User-Agent", "scrap");
  EXPECT_EQ(pairsOf(agent), (Pairs{{"user-agent", "scrap"}}));
  EXPECT_TRUE(pairsOf(HttpHeaders()).empty());
}

TEST(HttpHeaders, StrictLookupOfAnAbsentNameNamesItNormalized) {
  HttpHeaders h;
  try {
    (void)h["X-Missing"];
    FAIL() << "no KeyError";
  } catch (const KeyError& e) {
    EXPECT_EQ(e.message(), "key not found: x-missing");
    EXPECT_STREQ(e.kindName(), "KeyError");
  }
  EXPECT_THROW(toString(HttpHeaderValues{}), IndexDefect);
}

TEST(HttpHeaders, NamesAreNormalizedToLowerOrTitleCase) {
  const std::pair<std::string, std::string> titles[] = {
      {"content-LENGTH", "Content-Length"},           {"x--y", "X--Y"}, {"-a", "-A"}, {"", ""},
      {"\xc3\x89T\xc3\x89-x", "\xc3\x89t\xc3\x89-X"},
  };
  for (const auto& [in, out] : titles)
    EXPECT_EQ(toTitleCase(in), out) << in;

  HttpHeaders lower = newHttpHeaders(false);
  EXPECT_EQ(lower.toCaseInsensitive("Content-LENGTH\xc3\x89"), "content-length\xc3\x89");
  HttpHeaders title = newHttpHeaders(true);
  title.add("content-length", "1");
  title.add("CONTENT-LENGTH", "2");
  EXPECT_EQ(pairsOf(title), (Pairs{{"Content-Length", "1"}, {"Content-Length", "2"}}));
}

TEST(HttpHeaders, SharesTheTableBetweenCopiesOfTheReference) {
  HttpHeaders a;
  HttpHeaders b = a;
  b.set("Host", "h");
  EXPECT_EQ(a["host"], HttpHeaderValues{"h"});
}

// Without collisions the walk follows the home slots; colliding names take
// the next free slots in insertion order, wrapping from the last slot to 0.
TEST(HttpHeaders, IteratesInSlotOrder) {
  NameFinder names;
  std::string at5 = names.withHome(5), at9 = names.withHome(9), at63 = names.withHome(63);
  std::string second5 = names.withHome(5), second63 = names.withHome(63);
  HttpHeaders h;
  for (const std::string& name : {at63, at9, second63, at5, second5})
    h.set(name, name);
  // second63 wraps to slot 0, second5 sits in slot 6.
  Pairs expected;
  for (const std::string& name : {second63, at5, second5, at9, at63})
    expected.emplace_back(name, name);
  EXPECT_EQ(pairsOf(h), expected);

  // Replacing and appending move nothing.
  h.set(at5, "new");
  h.add(second63, "more");
  EXPECT_EQ(pairsOf(h).front(), std::make_pair(second63, second63));
  EXPECT_EQ(pairsOf(h)[1], std::make_pair(second63, std::string("more")));
}

// Removing a name from the middle of a probe run shifts the later names of
// the run back, so every one stays reachable and the slots they take decide
// where the next names land.
TEST(HttpHeaders, DeletionShiftsTheRestOfTheProbeRunBack) {
  NameFinder names;
  std::string a = names.withHome(10), b = names.withHome(10), c = names.withHome(11), d = names.withHome(10);
  std::string e = names.withHome(14);
  HttpHeaders h;
  for (const std::string& name : {a, b, c, d, e})
    h.set(name, "v");  // slots 10, 11, 12, 13, 14
  h.del(b);            // c (home 11) moves to 11, d (home 10) to 12; e (home 13) stays at 14
  EXPECT_EQ(h.len(), 4u);
  for (const std::string& name : {a, c, d, e})
    EXPECT_TRUE(h.hasKey(name)) << name;
  EXPECT_FALSE(h.hasKey(b));
  std::string f = names.withHome(13);  // lands in the freed slot 13, before e
  h.set(f, "v");
  std::vector<std::string> order;
  for (auto [name, value] : h)
    order.emplace_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{a, c, d, f, e}));

  // Across the wrap: y sits in slot 0 for its home 63 and must move back to 63.
  std::string x = names.withHome(63), y = names.withHome(63), z = names.withHome(0);
  HttpHeaders w;
  w.set(x, "v");
  w.set(y, "v");
  w.del(x);
  w.set(z, "v");  // slot 0 is free again
  order.clear();
  for (auto [name, value] : w)
    order.emplace_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{z, y}));

  // A name in slot 0 at its home stays there when slot 63 empties.
  std::string atEnd = names.withHome(63), atStart = names.withHome(0);
  HttpHeaders v;
  v.set(atEnd, "v");
  v.set(atStart, "v");
  v.del(atEnd);
  EXPECT_TRUE(v.hasKey(atStart));
  EXPECT_EQ(pairsOf(v), (Pairs{{atStart, "v"}}));
}

// Ordinary tables keep 64 slots; the 44th name grows the table to 128, and
// the names are then placed by their home slots in the larger table.
TEST(HttpHeaders, GrowsWhenThe44thNameArrives) {
  std::vector<std::string> names;
  std::map<size_t, std::string> byHome128;
  for (int n = 0; names.size() < 44; ++n) {
    std::string name = "h-" + std::to_string(n);
    if (byHome128.emplace(homeSlot(name, 128), name).second) names.push_back(name);
  }
  HttpHeaders h;
  for (size_t i = 0; i < 43; ++i)
    h.add(names[i], "v");
  EXPECT_EQ(h.slotCount(), 64u);
  h.add(names[0], "again");  // present names never grow the table
  EXPECT_EQ(h.slotCount(), 64u);
  h.add(names[43], "v");
  EXPECT_EQ(h.slotCount(), 128u);
  EXPECT_EQ(h.len(), 44u);
  std::vector<std::string> order, expected;
  for (auto [name, value] : h)
    if (order.empty() || order.back() != name) order.emplace_back(name);
  for (const auto& [home, name] : byHome128)
    expected.push_back(name);
  EXPECT_EQ(order, expected);
  for (const std::string& name : names)
    EXPECT_TRUE(h.hasKey(name));
}

TEST(HttpHeaders, CopyFromTakesEverySlotAndKeepsItsOwnMode) {
  NameFinder names;
  std::string x = names.withHome(63), y = names.withHome(63);
  HttpHeaders source;
  source.add(x, "1");
  source.add(y, "2");
  source.add(y, "3");
  HttpHeaders copy = newHttpHeaders(true);
  copy.set("Stale", "gone");
  copy.copyFrom(source);
  EXPECT_EQ(pairsOf(copy), (Pairs{{y, "2"}, {y, "3"}, {x, "1"}}));
  EXPECT_EQ(copy.len(), 2u);
  EXPECT_FALSE(copy.hasKey("stale"));
  // The copy is a table of its own, normalizing in its own mode.
  copy.set("Host", "h");
  EXPECT_FALSE(source.hasKey("host"));
  EXPECT_TRUE(copy.hasKey("host"));
  Pairs pairs = pairsOf(copy);
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("Host"), std::string("h"))),
            pairs.end());
}

TEST(HttpMethod, Texts) {
  const std::pair<HttpMethod, std::string> cases[] = {
      {HttpMethod::httpHead, "HEAD"},       {HttpMethod::httpGet, "GET"},
      {HttpMethod::httpPost, "POST"},       {HttpMethod::httpPut, "PUT"},
      {HttpMethod::httpDelete, "DELETE"},   {HttpMethod::httpTrace, "TRACE"},
      {HttpMethod::httpOptions, "OPTIONS"}, {HttpMethod::httpConnect, "CONNECT"},
      {HttpMethod::httpPatch, "PATCH"},
  };
  for (const auto& [method, text] : cases)
    EXPECT_EQ(toString(method), text);
  EXPECT_TRUE(is4xx(400) && is4xx(499) && !is4xx(399) && !is4xx(500));
  EXPECT_TRUE(is5xx(500) && is5xx(599) && !is5xx(499) && !is5xx(600));
}

}  // namespace
}  // namespace scrap
