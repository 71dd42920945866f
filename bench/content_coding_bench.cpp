// Decoding a compressed page: `decodeContent` on gzip and deflate bodies of
// generated link-dense pages of 64 KiB, 1 MiB and 16 MiB, in MB/s of the
// decoded page, beside zlib inflating the same data into a buffer already of
// the page's size (the floor: what the decoder's growing buffer, its bound
// checks and its copy of the body cost shows as the gap).
//
//   cmake -S . -B build-bench -G Ninja -DSCRAP_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench && build-bench/bench/content_coding_bench
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <map>
#include <stdexcept>
#include <string>

#include "http/content_coding.hpp"
#include "http/headers.hpp"
#include "pagegen.hpp"

namespace scrap {
namespace {

// 15 + 16: the gzip wrapper; 15: the zlib one.
constexpr int kGzipBits = 15 + 16;
constexpr int kZlibBits = 15;

const std::string& page(size_t size) {
  static std::map<size_t, std::string> made;
  std::string& p = made[size];
  if (p.empty()) p = bench::PageGenerator().page(size);
  return p;
}

std::string deflated(const std::string& data, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const std::string& coded(size_t size, int windowBits) {
  static std::map<std::pair<size_t, int>, std::string> made;
  std::string& c = made[{size, windowBits}];
  if (c.empty()) c = deflated(page(size), windowBits);
  return c;
}

void BM_DecodeContent(benchmark::State& state, const char* coding, int windowBits) {
  const auto size = static_cast<size_t>(state.range(0));
  const std::string& body = coded(size, windowBits);
  HttpHeaders headers = newHttpHeaders(false);
  headers.set("Content-Encoding", coding);
  for (auto _ : state) {
    // The body arrives as the reader hands it over: a buffer of its own.
    Bytes bytes;
    bytes.append(body);
    Bytes decoded = decodeContent(headers, std::move(bytes));
    benchmark::DoNotOptimize(decoded.view().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page(size).size()));
  state.counters["ratio"] = static_cast<double>(page(size).size()) / static_cast<double>(body.size());
}

void BM_InflateFloor(benchmark::State& state, int windowBits) {
  const auto size = static_cast<size_t>(state.range(0));
  const std::string& body = coded(size, windowBits);
  std::string out(page(size).size(), '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, windowBits);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page(size).size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_DecodeContent, gzip, "gzip", kGzipBits)->Apply(sizes);
BENCHMARK_CAPTURE(BM_DecodeContent, deflate, "deflate", kZlibBits)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InflateFloor, gzip, kGzipBits)->Apply(sizes);
BENCHMARK_CAPTURE(BM_InflateFloor, deflate, kZlibBits)->Apply(sizes);

}  // namespace
}  // namespace scrap
