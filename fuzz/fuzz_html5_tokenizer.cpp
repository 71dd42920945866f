// Reads arbitrary bytes with the page tokenizer twice, whole and cut into
// pieces at places the input chooses, and checks that both give the same
// tokens and one end of file: a chunk end never changes what a page says.
// The first byte picks the initial state and whether the tree builder's
// switches run; the next picks the number of cuts, then a byte per cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "html5/page_tokenizer.hpp"
#include "html5/token_log.hpp"

using namespace scrap;

namespace {

constexpr html5::State kStartStates[] = {html5::State::data,      html5::State::rcdata,
                                         html5::State::rawtext,   html5::State::scriptData,
                                         html5::State::plaintext, html5::State::cdataSection};

std::vector<std::string> read(std::string_view page, uint8_t mode, const std::vector<size_t>& cuts) {
  test::TokenLog log;
  auto feedAll = [&](auto& reader) {
    size_t from = 0;
    for (size_t cut : cuts) {
      reader.feed(page.substr(from, cut - from));
      from = cut;
    }
    reader.feed(page.substr(from));
    reader.finish();
  };
  if (mode & 0x80) {
    html5::PageTokenizer reader(log);
    feedAll(reader);
  } else {
    html5::Tokenizer reader(log);
    reader.setState(kStartStates[mode % std::size(kStartStates)]);
    if (mode & 0x40) reader.setLastStartTag("title");
    feedAll(reader);
  }
  if (log.endOfFileCount != 1) abort();
  return std::move(log.lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  size_t cutCount = data[1] % 16;
  data += 2;
  size -= 2;
  if (cutCount > size) cutCount = size;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < cutCount; ++i)
    cuts.push_back(data[i]);
  std::string_view page(reinterpret_cast<const char*>(data + cutCount), size - cutCount);
  for (size_t& cut : cuts)
    cut = page.empty() ? 0 : cut % (page.size() + 1);
  std::sort(cuts.begin(), cuts.end());
  // A page longer than the cut bytes reach is also cut at fixed strides, so
  // that long inputs are split deep inside as well.
  for (size_t at = 255; at < page.size(); at += 97)
    cuts.push_back(at);
  std::sort(cuts.begin(), cuts.end());

  if (read(page, mode, {}) != read(page, mode, cuts)) abort();
  // Byte by byte reads every construct across chunk ends.
  if (page.size() <= 512) {
    std::vector<size_t> everyByte;
    for (size_t at = 1; at < page.size(); ++at)
      everyByte.push_back(at);
    if (read(page, mode, {}) != read(page, mode, everyByte)) abort();
  }
  return 0;
}
