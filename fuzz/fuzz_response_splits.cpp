// Reads the same bytes as responses three times: delivered whole, cut where
// the input says, and one byte per read. What the reader makes of them (each
// response's head, body, verdict and the bytes left on a kept connection, or
// the kind and message of its failure) must not depend on where the reads
// ended.
//
// Input: a flags byte (bit 0: read the bodies; bit 1: the stream ends in a
// reset, not a close; bit 2: read a second response off a kept connection),
// a byte n, then n bytes that give the cuts (cutsFrom), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fake_connection.hpp"
#include "http/response.hpp"

namespace {

using scrap::test::FakeStream;

// Everything a caller can see of the reading, as one text.
std::string outcome(std::string_view bytes, std::vector<size_t> cuts, bool readBody,
                    FakeStream::Ending ending, int responses) {
  using namespace scrap;
  fuzz::FakeConnection connection(bytes, std::move(cuts), ending);
  std::string seen;
  try {
    for (int i = 0; i < responses; ++i) {
      ResponseReader reader(*connection.socket, -1, connection.progress);
      Response response = reader.read(readBody);
      seen += "version " + response.version + "\nstatus " + response.status + "\n";
      for (const auto& [name, value] : response.headers)
        seen += "header " + name + ": " + value + "\n";
      seen += "body " + response.bodyStream.readAll() + "\n";
      seen += "total " + std::to_string(connection.progress.contentTotal) + " read " +
              std::to_string(connection.progress.contentProgress) + "\n";
      if (reader.verdict() == ConnectionVerdict::close) {
        seen += "closed\n";
        break;
      }
      seen += "kept, left " + connection.unread() + "\n";
    }
  } catch (const Exception& error) {
    seen += std::string(error.kindName()) + ": " + error.message() + "\n";
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every byte is one read in the third pass: the input stays small.
  if (size < 2 || size > 16 * 1024) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t flags = data[0];
  const bool readBody = flags & 1;
  const auto ending = flags & 2 ? FakeStream::Ending::reset : FakeStream::Ending::close;
  const int responses = flags & 4 ? 2 : 1;
  const size_t controlLength = std::min<size_t>(data[1], size - 2);
  std::string_view control = input.substr(2, controlLength);
  std::string_view bytes = input.substr(2 + controlLength);

  const std::string whole = outcome(bytes, {}, readBody, ending, responses);
  const std::string cut =
      outcome(bytes, scrap::fuzz::cutsFrom(control, bytes.size()), readBody, ending, responses);
  const std::string bytewise =
      outcome(bytes, FakeStream::everyByte(bytes.size()), readBody, ending, responses);
  if (cut != whole || bytewise != whole) {
    std::fprintf(stderr, "whole:\n%s\ncut:\n%s\nbytewise:\n%s\n", whole.c_str(), cut.c_str(),
                 bytewise.c_str());
    std::abort();
  }
  return 0;
}
