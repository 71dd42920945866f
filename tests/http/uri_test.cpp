#include <gtest/gtest.h>

#include "http/uri.hpp"

namespace scrap {
namespace {

// All parts in field order, so a failed comparison shows every field.
std::string describe(const Uri& u) {
  return "scheme=" + u.scheme + " user=" + u.username + " password=" + u.password + " host=" + u.hostname +
         " port=" + u.port + " path=" + u.path + " query=" + u.query + " anchor=" + u.anchor +
         " opaque=" + (u.opaque ? "1" : "0") + " ipv6=" + (u.isIpv6 ? "1" : "0");
}

struct SplitCase {
  std::string text;
  Uri expected;
  std::string textForm;
};

Uri make(std::string scheme, std::string host, std::string port, std::string path, std::string query = "",
         std::string anchor = "", bool opaque = false, bool ipv6 = false) {
  Uri u = initUri(ipv6);
  u.scheme = std::move(scheme);
  u.hostname = std::move(host);
  u.port = std::move(port);
  u.path = std::move(path);
  u.query = std::move(query);
  u.anchor = std::move(anchor);
  u.opaque = opaque;
  return u;
}

Uri withUser(Uri u, std::string user, std::string password = "") {
  u.username = std::move(user);
  u.password = std::move(password);
  return u;
}

TEST(ParseUri, SplitsEveryPartAsTypedAndWritesItBack) {
  const SplitCase cases[] = {
      {"http://host.test", make("http", "host.test", "", ""), "http://host.test"},
      {"http://host.test:8080/a/b?x=1#top", make("http", "host.test", "8080", "/a/b", "x=1", "top"),
       "http://host.test:8080/a/b?x=1#top"},
      {"HTTPS://Host.Test/", make("HTTPS", "Host.Test", "", "/"), "HTTPS://Host.Test/"},
      {"http://[::1]:8080/x", make("http", "::1", "8080", "/x", "", "", false, true), "http://[::1]:8080/x"},
      {"host.test/page", make("", "", "", "host.test/page"), "host.test/page"},
      {"localhost:8080/x", make("localhost", "", "", "8080/x", "", "", true), "localhost:8080/x"},
      {"mailto:x", make("mailto", "x", "", "", "", "", true), "mailto:x"},
      {"/next?a=1", make("", "", "", "/next", "a=1"), "/next?a=1"},
      {"?a=1", make("", "", "", "", "a=1"), "?a=1"},
      {"//other.host/x", make("", "other.host", "", "/x"), "other.host/x"},
      {"", initUri(), ""},
      {"http://host.test:/x", make("http", "host.test", "", "/x"), "http://host.test/x"},
      {"http:host.test/x", make("http", "", "", "host.test/x", "", "", true), "http:host.test/x"},
      {"http://a@b@c/", withUser(make("http", "c", "", "/"), "b"), "http://b@c/"},
      {"http://host.test/a?b#c?d", make("http", "host.test", "", "/a", "b", "c?d"),
       "http://host.test/a?b#c?d"},
      {"http://h/p%20q r", make("http", "h", "", "/p%20q r"), "http://h/p%20q r"},
      // User and password; each "@" hands over what came before it.
      {"http://u:p@h:1/", withUser(make("http", "h", "1", "/"), "u", "p"), "http://u:p@h:1/"},
      {"http://u:p@v@h/", withUser(make("http", "h", "", "/"), "v"), "http://v@h/"},
      {"http://u@v:w@h/", withUser(make("http", "h", "", "/"), "v", "w"), "http://v:w@h/"},
      // A mailto path is read as an authority, whatever the scheme's case.
      {"mailto:me@host.test?subject=x",
       withUser(make("mailto", "host.test", "", "", "subject=x", "", true), "me"),
       "mailto:me@host.test?subject=x"},
      {"MailTo:a:b@c", withUser(make("MailTo", "c", "", "", "", "", true), "a", "b"), "MailTo:a:b@c"},
      {"mailto:host/", make("mailto", "host/", "", "", "", "", true), "mailto:host"},
      {"mailto://a/b", make("mailto", "a/b", "", ""), "mailto://a/b"},
      // Brackets: colons inside belong to the host; each "[" sets the flag.
      {"http://[fe80::1%25eth0]/", make("http", "fe80::1%25eth0", "", "/", "", "", false, true),
       "http://[fe80::1%25eth0]/"},
      {"http://h[x:y]z:9/", make("http", "hx:yz", "9", "/", "", "", false, true), "http://[hx:yz]:9/"},
      {"http://[::1/x", make("http", "::1", "", "/x", "", "", false, true), "http://[::1]/x"},
      {"http://h:1:2/", make("http", "h", "12", "/"), "http://h:12/"},
      // Queries and anchors keep every later "?" and "#".
      {"http://h#a#b?c", make("http", "h", "", "", "", "a#b?c"), "http://h#a#b?c"},
      {"http://h?q?r", make("http", "h", "", "", "q?r"), "http://h?q?r"},
      {"#top", make("", "", "", "", "", "top"), "#top"},
      // "//" with nothing after it, and an authority cut short by "?".
      {"http://", make("http", "", "", ""), "http://"},
      {"http://h?x", make("http", "h", "", "", "x"), "http://h?x"},
      {"a+b-c.d://h", make("a+b-c.d", "h", "", ""), "a+b-c.d://h"},
      {"ht tp://h", make("", "", "", "ht tp://h"), "ht tp://h"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    Uri u = parseUri(c.text);
    EXPECT_EQ(describe(u), describe(c.expected));
    EXPECT_EQ(toString(u), c.textForm);
  }
}

TEST(ParseUri, IntoAnExistingRecordForgetsEveryOldPart) {
  Uri u = parseUri("https://u:p@[::1]:8443/a?b#c");
  parseUri("mailto:", u);
  EXPECT_EQ(describe(u), describe(make("mailto", "", "", "", "", "", true)));
  // The text may be one of the record's own parts.
  u = parseUri("/http://h:1/x");
  parseUri(u.path.substr(1), u);
  EXPECT_EQ(describe(u), describe(make("http", "h", "1", "/x")));
}

// With a scheme, the text form splits back to itself. These are the known
// exceptions, found by fuzzing: the text form leaves out ":" and "//" without
// a scheme, joins user and password with a colon that a bracketed user name
// may already hold, and drops only one trailing "/" of a mailto host.
TEST(UriText, SplittingTheTextFormAgainMayLoseWhatItCannotTell) {
  const struct {
    std::string text, textForm, againTextForm;
  } cases[] = {
      {"http://u:p@[::1]:8/a?b#c", "http://u:p@[::1]:8/a?b#c", "http://u:p@[::1]:8/a?b#c"},
      {"://:8080/a/b?x=1#top", ":8080/a/b?x=1#top", "8080/a/b?x=1#top"},
      {"////", "//", ""},
      {"::/a", ":/a", "/a"},
      {"http://[a:b]@c/", "http://a:b@[c]/", "http://a:b@[c]/"},
      {"http://p:up[f:ei@80:", "http://p::upfei@[80:]", "http://p:upfei@[80:]"},
      {"mailto:x//", "mailto:x/", "mailto:x"},
      {"mailto://a@b/c@d", "mailto://b/c@d", "mailto://b/c@d"},
      {"mailto://x@B@://x@Bma:m/@?", "mailto://Bma:m/@", "mailto://Bma/:m@"},
  };
  for (const auto& c : cases) {
    std::string textForm = toString(parseUri(c.text));
    EXPECT_EQ(textForm, c.textForm) << c.text;
    EXPECT_EQ(toString(parseUri(textForm)), c.againTextForm) << c.text;
  }
}

TEST(UriText, HostTrailingSlashIsLeftOutInsideBrackets) {
  Uri u = initUri(true);
  u.scheme = "http";
  u.hostname = "::1/";
  u.path = "x";
  EXPECT_EQ(toString(u), "http://[::1]/x");
  EXPECT_EQ(toString(initUri(true)), "[]");
}

TEST(RemoveDotSegments, FollowsTheFiveRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"../a", "a"},
      {"./a", "a"},
      {"/.", "/"},
      {"/..", "/"},
      {".", ""},
      {"..", ""},
      {"/a/..", "/"},
      {"/a/b/..", "/a/"},
      {"a/../..", "/"},
      {"", ""},
      {"/a//../b", "/a/b"},
      {"/.../x", "/.../x"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(removeDotSegments(in), out) << in;
}

// The reference examples of RFC 3986 section 5.4, against one base. The split
// keeps no difference between an empty and an absent part, so "?" alone would
// keep the base's query; it is left out.
TEST(ResolveReference, Rfc3986Examples) {
  const Uri base = parseUri("http://a/b/c/d;p?q");
  const std::pair<std::string, std::string> cases[] = {
      // Normal examples (5.4.1).
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples (5.4.2).
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto& [reference, target] : cases)
    EXPECT_EQ(toString(resolveReference(base, parseUri(reference))), target) << reference;
}

// The redirects a client meets: the target keeps what the Location leaves out.
TEST(ResolveReference, RedirectTargets) {
  const Uri base = parseUri("https://u:p@host.test:8443/dir/page?old=1#frag");
  struct Case {
    std::string location;
    Uri expected;
  } cases[] = {
      {"?a=1", withUser(make("https", "host.test", "8443", "/dir/page", "a=1"), "u", "p")},
      {"next", withUser(make("https", "host.test", "8443", "/dir/next"), "u", "p")},
      {"/next?a=1#b", withUser(make("https", "host.test", "8443", "/next", "a=1", "b"), "u", "p")},
      {"//other.host/x", make("https", "other.host", "", "/x")},
      {"//[::1]:81", make("https", "::1", "81", "", "", "", false, true)},
      {"http://other.host/a/../b", make("http", "other.host", "", "/b")},
      {"HTTP://Other.Host", make("HTTP", "Other.Host", "", "")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(resolveReference(base, parseUri(c.location))), describe(c.expected)) << c.location;
  // A base without a path: a relative path is put under the root.
  EXPECT_EQ(toString(resolveReference(parseUri("http://h:1"), parseUri("next"))), "http://h:1/next");
}

}  // namespace
}  // namespace scrap
