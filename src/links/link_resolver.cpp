// Link resolution, with queries in the page's encoding.
#include "links/link_resolver.hpp"

#include "runtime/ascii.hpp"
#include "runtime/errors.hpp"

namespace scrap::links {
namespace {

bool parse(url::Url& out, std::string_view href, const url::Url* base) {
  url::Failure failure = url::parseInto(out, href, base);
  if (failure == url::Failure::idnaUnavailable) raise(LibraryError(std::string(url::describe(failure))));
  return failure == url::Failure::none;
}

}  // namespace

void LinkResolver::setEncoding(Encoding encoding) {
  if (QueryEncoder::writesQueries(encoding)) queryEncoder_ = std::make_unique<QueryEncoder>(encoding);
}

bool LinkResolver::resolve(url::Url& out, std::string_view href, const url::Url* base) {
  if (!parse(out, href, base)) return false;
  if (!queryEncoder_ || !out.isSpecial() || out.scheme() == "ws" || out.scheme() == "wss") return true;
  // The URL's query is the href's when the href has one: from its first "?"
  // up to a "#".
  size_t hash = href.find('#');
  size_t question = href.substr(0, hash).find('?');
  if (question == std::string_view::npos) return true;
  std::string_view query =
      href.substr(question + 1, hash == std::string_view::npos ? hash : hash - question - 1);
  if (isAscii(query)) return true;
  rewritten_.assign(href.substr(0, question + 1));
  queryEncoder_->encode(query, rewritten_);
  if (hash != std::string_view::npos) rewritten_.append(href.substr(hash));
  return parse(out, rewritten_, base);
}

}  // namespace scrap::links
