// Runs the markup tokenizer over arbitrary bytes to its end, touching every
// text it delivers, and checks what holds for any input: the reading
// position never goes back, columns are never negative, the end of input is
// reached after a bounded number of events and then stays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/tokenizer.hpp"

using namespace scrap;

// Every byte of every text is read into this, so ASan sees each view used.
unsigned textSum = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  MarkupTokenizer t(input, "fuzz");
  int64_t position = t.position();
  size_t events = 0;
  for (;;) {
    t.next();
    // At most a handful of events stand at one position (a tag's end, an
    // error, an empty text), so the count is bounded by the input's size.
    if (++events > 4 * size + 16) abort();
    if (t.position() < position || t.position() > static_cast<int64_t>(size)) abort();
    position = t.position();
    if (t.getColumn() < 0 || t.getLine() < 1) abort();
    for (char c : t.rawData())
      textSum += static_cast<unsigned char>(c);
    for (char c : t.rawData2())
      textSum += static_cast<unsigned char>(c);
    if (t.kind() == XmlEventKind::xmlError) {
      if (t.errorMsg().find(" Error: ") == std::string::npos) abort();
    }
    if (t.kind() == XmlEventKind::xmlEndOfInput) break;
  }
  t.next();
  if (t.kind() != XmlEventKind::xmlEndOfInput) abort();
  t.close();
  return 0;
}
