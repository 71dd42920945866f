/*
 * Builds argv prefixes that run a program in its own mount namespace with test files bound over
 * system paths, and writes the files to bind. Nothing is mounted while the argv is built: it holds
 * an unshare and sh command whose script makes the mounts and then execs what the caller appends.
 * If a target is missing, overlaidMounts adds steps that create it inside an overlay. The overlay
 * directories are made right away, so the scratch directory must still exist when the argv is run.
 */
#include "support/sandbox.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/process.hpp"

namespace scrap::test {
namespace {

// Within single quotes the shell takes each character literally except the quote, which ends the
// string. It is written as end, escaped quote, new start: it's becomes 'it'\''s'.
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

// A failed mount ends the script with 97 before the program starts, so the program does not run on
// the machine's own file.
std::string bindScript(const std::vector<BindMount>& mounts) {
  std::string script;
  for (const BindMount& m : mounts)
    script += "mount --bind " + shellQuote(m.source) + " " + shellQuote(m.target) + " || exit 97; ";
  return script;
}

// "sandbox" becomes $0 of the script and the appended words become $1 onwards, so "$@" is the
// program with its arguments intact. The exec replaces the shell, so the exit status is the
// program's own.
std::vector<std::string> namespaceArgv(const std::string& script) {
  return {"unshare", "--mount", "--propagation", "private", "sh", "-c", script + "exec \"$@\"", "sandbox"};
}

// The overlay form of privateMounts, with the overlays' changes in `scratch`.
std::vector<std::string> overlaidMounts(const std::vector<BindMount>& mounts, const std::string& scratch);

}  // namespace

TempDir::TempDir() {
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the six X.
  char pattern[] = "/tmp/scrap-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code reports failure there instead of throwing a filesystem_error
  // out of the destructor.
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
  // A bare root has no /etc/hosts to bind over: such a target is made in an
  // overlay whose changes go beside that mount's source, in the test's own
  // directory, so the test still sees only its own file.
  for (const BindMount& m : mounts) {
    // One missing target sends all mounts to the overlay form, which creates just the missing
    // ones.
    if (!std::filesystem::exists(m.target))
      return overlaidMounts(mounts,
                            std::filesystem::path(m.source).parent_path().string() + "/.sandbox-scratch");
  }
  return namespaceArgv(bindScript(mounts));
}

std::vector<std::string> privateMounts(const std::vector<BindMount>& mounts, const TempDir& scratch) {
  return overlaidMounts(mounts, scratch.path());
}

namespace {

std::vector<std::string> overlaidMounts(const std::vector<BindMount>& mounts, const std::string& scratch) {
  namespace fs = std::filesystem;
  std::vector<std::string> ancestors;
  std::string makeTargets;
  for (const BindMount& m : mounts) {
    fs::path target(m.target);
    if (fs::exists(target)) continue;
    fs::path ancestor = target.parent_path();
    // For /etc/pki/tls/certs on a machine with no /etc/pki, this climbs past /etc/pki/tls and
    // /etc/pki and stops at /etc.
    while (!fs::exists(ancestor))
      ancestor = ancestor.parent_path();
    if (ancestor == ancestor.root_path()) throw std::runtime_error("cannot overlay / for " + m.target);
    // Missing targets with the same ancestor share one overlay.
    if (std::find(ancestors.begin(), ancestors.end(), ancestor.string()) == ancestors.end())
      ancestors.push_back(ancestor.string());
    // A directory can be bound only over a directory and a file only over a file, so the source
    // decides between mkdir and touch.
    if (fs::is_directory(m.source))
      makeTargets += "mkdir -p " + shellQuote(m.target) + " || exit 97; ";
    else
      makeTargets += "mkdir -p " + shellQuote(target.parent_path().string()) + " && touch " +
                     shellQuote(m.target) + " || exit 97; ";
  }
  // Outer directories first, so an overlay never hides a later one.
  std::sort(ancestors.begin(), ancestors.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::string script;
  for (size_t i = 0; i < ancestors.size(); ++i) {
    // Each overlay gets its own layer. upper and work sit side by side because overlayfs needs
    // both on one filesystem.
    std::string layer = scratch + "/overlay" + std::to_string(i);
    fs::create_directories(layer + "/upper");
    fs::create_directories(layer + "/work");
    // The ancestor is both lower layer and mount point: its files stay visible while changes go to
    // upper. Status 96 tells a lack of overlays apart from the 97 of other failed steps.
    script +=
        "mount -t overlay overlay -o " +
        shellQuote("lowerdir=" + ancestors[i] + ",upperdir=" + layer + "/upper,workdir=" + layer + "/work") +
        " " + shellQuote(ancestors[i]) + " || exit " + std::to_string(kNoOverlayStatus) + "; ";
  }
  // The order matters: targets can be made only once the overlays are writable, and bound only
  // once they exist.
  return namespaceArgv(script + makeTargets + bindScript(mounts));
}

}  // namespace

std::vector<BindMount> hostsOnly(const TempDir& dir, std::string_view hostsLines) {
  return {{dir.write("hosts", hostsLines), "/etc/hosts"},
          {dir.write("nsswitch.conf", "hosts: files\n"), "/etc/nsswitch.conf"}};
}

bool canMakeMountNamespaces() {
  // The static runs the trial once per process. A missing unshare (127) or a timeout (-1) counts
  // as no.
  static const bool can = [] {
    ProcessResult r = runProcess({"unshare", "--mount", "--propagation", "private", "true"}, "", 10000);
    return r.exitCode == 0;
  }();
  return can;
}

}  // namespace scrap::test
