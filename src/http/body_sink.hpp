// A receiver of a response body as it arrives, in place of the body stream:
// the client hands each piece on as it is read, so a body of any length is
// never held whole. Only the final response goes to the sink: a redirect's
// note and an error page are read as usual, into the response.
//
//   struct Printer : BodySink {
//     bool begin(const Uri& url, const Response& head) override { return code(head) == 200; }
//     void piece(std::string_view bytes) override { fwrite(bytes.data(), 1, bytes.size(), stdout); }
//   };
//   client.bodySink = &printer;
#pragma once

#include <string_view>

namespace scrap {

struct Response;
struct Uri;

class BodySink {
 public:
  virtual ~BodySink() = default;
  // The head of a response from `url` has been read, before any of its
  // body: whether the body goes to the sink. A body that does not is read
  // into the response as without a sink.
  virtual bool begin(const Uri& url, const Response& head) = 0;
  // The next bytes of the body, in order, at most one read's worth; the view
  // is valid during the call. A piece may end inside a character or a tag.
  virtual void piece(std::string_view bytes) = 0;
};

}  // namespace scrap
