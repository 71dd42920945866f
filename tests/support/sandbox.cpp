#include "support/sandbox.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/process.hpp"

namespace scrap::test {
namespace {

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

TempDir::TempDir() {
  char pattern[] = "/tmp/scrap-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view content) const {
  std::string file = path_ + "/" + std::string(name);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file);
  return file;
}

std::vector<std::string> privateMounts(const std::vector<BindMount>& mounts) {
  std::string script;
  for (const BindMount& m : mounts)
    script += "mount --bind " + shellQuote(m.source) + " " + shellQuote(m.target) + " || exit 97; ";
  script += "exec \"$@\"";
  return {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sandbox"};
}

std::vector<BindMount> hostsOnly(const TempDir& dir, std::string_view hostsLines) {
  return {{dir.write("hosts", hostsLines), "/etc/hosts"},
          {dir.write("nsswitch.conf", "hosts: files\n"), "/etc/nsswitch.conf"}};
}

bool canMakeMountNamespaces() {
  static const bool can = [] {
    ProcessResult r = runProcess({"unshare", "--mount", "--propagation", "private", "true"}, "", 10000);
    return r.exitCode == 0;
  }();
  return can;
}

}  // namespace scrap::test
