// The attribute table under ordinary names and under names whose hashes are
// all equal (one run of occupied slots holding every key): puts into a new
// table, and lookups of present and absent keys in a full one.
//
//   cmake -S . -B build-bench -G Ninja -DSCRAP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/string_table_bench
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/colliding_names.hpp"
#include "tree/arena.hpp"
#include "tree/string_table.hpp"

namespace scrap {
namespace {

constexpr size_t kNameLength = 12;

// The names of a kind, made once per count: twice as many as asked, the
// second half for the lookups of absent keys.
const std::vector<std::string>& names(bool colliding, size_t count) {
  static std::map<std::pair<bool, size_t>, std::vector<std::string>> made;
  auto& v = made[{colliding, count}];
  if (v.empty())
    v = colliding ? testing::collidingNames(2 * count, kNameLength, 32)
                  : testing::ordinaryNames(2 * count, kNameLength);
  return v;
}

void fill(StringTable& t, const std::vector<std::string>& keys, size_t count) {
  for (size_t i = 0; i < count; ++i)
    t.putView(keys[i], "");
}

void BM_Put(benchmark::State& state) {
  const bool colliding = state.range(0) != 0;
  const auto count = static_cast<size_t>(state.range(1));
  const auto& keys = names(colliding, count);
  for (auto _ : state) {
    Arena arena;
    StringTable t(arena);
    fill(t, keys, count);
    benchmark::DoNotOptimize(t.count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_HasKey(benchmark::State& state) {
  const bool colliding = state.range(0) != 0;
  const auto count = static_cast<size_t>(state.range(1));
  const bool present = state.range(2) != 0;
  const auto& keys = names(colliding, count);
  Arena arena;
  StringTable t(arena);
  fill(t, keys, count);
  const size_t from = present ? 0 : count;
  size_t found = 0;
  for (auto _ : state)
    for (size_t i = from; i < from + count; ++i)
      found += t.hasKey(keys[i]);
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

BENCHMARK(BM_Put)
    ->ArgNames({"colliding", "n"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 60000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HasKey)
    ->ArgNames({"colliding", "n", "present"})
    ->ArgsProduct({{0, 1}, {1000, 60000}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace scrap
