// The program against Python's http.server, a real HTTP/1.0 peer that closes
// every connection after its reply: a directory asked for without its slash
// is answered with a 301 and a Content-Length, and the redirect must go out
// on a new connection. The server logs each request on standard error.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "support/expected_report.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace scrap::test {
namespace {

// python3 -m http.server serving `root` on a free loopback port, stopped by
// its PID when this goes.
class PythonServer {
 public:
  explicit PythonServer(const std::string& root)
      : child_(std::make_unique<Child>(std::vector<std::string>{
            "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root})) {
    const std::string prefix = " port ";
    if (!child_->waitForOutput(prefix) || !child_->waitForOutput(")"))
      throw std::runtime_error("python3 -m http.server did not start");
    port_ = std::stoi(child_->output().substr(child_->output().find(prefix) + prefix.size()));
  }
  ~PythonServer() { stop(); }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Stops the server; what it logged on standard error.
  std::string stop() {
    if (!child_) return log_;
    child_->signal(SIGTERM);
    log_ = child_->finish(10000).err;
    child_.reset();
    return log_;
  }

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
  std::string log_;
};

TEST(PythonServer, ARedirectFromAnHttp10ServerIsFollowedOnANewConnection) {
  TempDir site;
  const std::string page = "<html><body><div><a href=\"/sub/next.html\">next</a></div></body></html>\n";
  site.write("sub/index.html", page);
  PythonServer server(site.path());
  std::string url = server.url("/sub");
  ProcessResult r = runProcess({scrapBinary(), url}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "URL:\ngiven url is: " + url + "\n" + expectedReport(page));
  EXPECT_EQ(r.err, "");
  std::string log = server.stop();
  EXPECT_NE(log.find("\"GET /sub HTTP/1.1\" 301"), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET /sub/ HTTP/1.1\" 200"), std::string::npos) << log;
}

}  // namespace
}  // namespace scrap::test
