#include "runtime/line_output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/failures.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"

namespace scrap {
namespace {

// The write calls this process has made so far (every write, writev and
// send-like call on a file counts).
long writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long value = -1;
  while (io >> name >> value)
    if (name == "syscw:") return value;
  return -1;
}

std::string contents(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

// A scratch file and an output on it with a small buffer, so a few lines
// fill it.
struct FileOutput {
  static constexpr size_t kRoom = 256;
  FILE* file = tmpfile();
  char room[kRoom];
  LineOutput out{fileno(file), room, kRoom};
  ~FileOutput() { fclose(file); }
  std::string written() { return contents(fileno(file)); }
};

// One line of a run: handed over as pieces, or built in place, or handed
// over with the next line in one call (at most two pieces each).
struct Line {
  std::vector<std::string> pieces;
  bool inPlace = false;
  bool withNext = false;
};

void putTwo(LineOutput& out, const Line& first, const Line& second) {
  auto piece = [](const Line& line, size_t i) {
    return i < line.pieces.size() ? std::string_view(line.pieces[i]) : std::string_view();
  };
  out.writeLines({{piece(first, 0), piece(first, 1)}, {piece(second, 0), piece(second, 1)}});
}

void put(LineOutput& out, const Line& line) {
  if (!line.inPlace) {
    std::vector<std::string_view> p(line.pieces.begin(), line.pieces.end());
    switch (p.size()) {
      case 0:
        return out.writeLine({});
      case 1:
        return out.writeLine({p[0]});
      case 2:
        return out.writeLine({p[0], p[1]});
      default:
        return out.writeLine({p[0], p[1], p[2]});
    }
  }
  for (const std::string& piece : line.pieces) {
    // Room for more than is kept, as a serializer asks for its worst case.
    char* room = out.reserve(piece.size() * 2 + 1);
    memcpy(room, piece.data(), piece.size());
    out.commit(piece.size());
  }
  out.endLine();
}

// The same lines give the same bytes whether each goes out as it ends or
// they go out in blocks; only the number of writes differs: one per line, or
// about one per half buffer.
TEST(LineOutput, TheBytesAreTheSameInBothModesOnlyTheWritesDiffer) {
  const std::string room(FileOutput::kRoom, 'r');
  const std::vector<Line> lines = {
      {{}},
      {{"URL:"}},
      {{"", "", ""}},
      {{"found key [", "href", "] in : <a />"}},
      {{room.substr(1)}},  // the line feed makes it fill the buffer exactly
      {{room}},
      {{"head ", std::string(1000, 'w'), " tail"}},  // longer than the buffer
      {{"in ", "place"}, true},
      {{std::string(700, 'p'), "built in place past the buffer"}, true},
      {{"NUL\0inside", "and\nline feeds"}},
      {{"after the long ones"}},
      {{"found key [href] in : ", "<a />"}, false, true},
      {{" and string(innerText): "}},
      {{"a group ", room.substr(200)}, false, true},  // together half the buffer, less a byte
      {{room.substr(195)}},
      {{"a group too long ", room.substr(100)}, false, true},
      {{room.substr(100)}},
      {{"head ", room}, false, true},  // longer than the buffer
      {{"last"}},
  };
  std::string expected;
  for (const Line& line : lines) {
    for (const std::string& piece : line.pieces)
      expected += piece;
    expected += '\n';
  }
  for (LineOutput::Flush mode : {LineOutput::Flush::eachLine, LineOutput::Flush::whenFull}) {
    SCOPED_TRACE(mode == LineOutput::Flush::eachLine ? "each line" : "when full");
    FileOutput f;
    f.out.setFlush(mode);
    long before = writeCalls();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].withNext) {
        putTwo(f.out, lines[i], lines[i + 1]);
        ++i;
      } else {
        put(f.out, lines[i]);
      }
    f.out.flush();
    long writes = writeCalls() - before;
    EXPECT_TRUE(f.written() == expected);
    if (test::kUnderAddressSanitizer) continue;  // its own writes count too
    if (mode == LineOutput::Flush::eachLine)
      EXPECT_EQ(writes, static_cast<long>(lines.size()));
    else
      EXPECT_LE(writes, static_cast<long>(expected.size() / (FileOutput::kRoom / 2) + 2));
    // A flush with nothing complete writes nothing.
    before = writeCalls();
    f.out.append("open");
    f.out.flush();
    EXPECT_EQ(writeCalls() - before, 0);
  }
}

// On a terminal the bytes a terminal obeys are shown as \xHH of their code
// point; nothing else changes, and without escaping nothing changes at all.
TEST(LineOutput, ControlsAreShownWhenEscapingAndKeptOtherwise) {
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\x1b[31mred", "a\\x1B[31mred"},
      {"tab\tand\nline feed stay", "tab\tand\nline feed stay"},
      {"\r\b\a\x7f", "\\x0D\\x08\\x07\\x7F"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"csi \xc2\x9b and \xc2\x80", "csi \\x9B and \\x80"},
      {"nbsp \xc2\xa0, e \xc3\xa9, lone \xc2", "nbsp \xc2\xa0, e \xc3\xa9, lone \xc2"},
      // Controls on both sides of a sixteen-byte block's edge.
      {std::string(15, 'x') + "\x1b" + "\x1b" + std::string(14, 'y') + "\xc2\x85",
       std::string(15, 'x') + "\\x1B\\x1B" + std::string(14, 'y') + "\\x85"},
      {std::string(31, 'z') + "\xc2", std::string(31, 'z') + "\xc2"},
      // More controls than one gathered write takes.
      {std::string(300, '\x1b'),
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i)
           s += "\\x1B";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    for (bool escape : {true, false}) {
      FileOutput f;
      f.out.setEscapeControls(escape);
      f.out.writeLine({c.line});
      f.out.flush();
      EXPECT_EQ(f.written(), (escape ? c.shown : c.line) + "\n");
    }
  }
}

// A failed write raises IOError with the system's text and drops what was
// buffered; a stream that was closed fails every line; a reader that has gone
// is no failure, and the lines after it cost no write at all.
TEST(LineOutput, FailuresRaiseIOErrorAndAReaderThatHasGoneDropsTheRest) {
  const std::string noSpace = "IOError: " + std::string(strerror(ENOSPC));
  {
    SCOPED_TRACE("a full device");
    char room[64];
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    LineOutput out(full, room, sizeof room);
    EXPECT_EQ(test::failureOf([&] { out.writeLine({"buffered"}); }), "");
    EXPECT_EQ(test::failureOf([&] { out.flush(); }), noSpace);
    EXPECT_EQ(test::failureOf([&] { out.flush(); }), "");  // dropped, not tried again
    EXPECT_EQ(test::failureOf([&] { out.writeLine({std::string(100, 'x')}); }), noSpace);
    out.setFlush(LineOutput::Flush::eachLine);
    EXPECT_EQ(test::failureOf([&] { out.writeLine({"each"}); }), noSpace);
    close(full);
  }
  {
    SCOPED_TRACE("closed at start");
    FileOutput f;
    f.out.failWritesWith(EBADF);
    EXPECT_EQ(test::failureOf([&] { f.out.writeLine({"URL:"}); }),
              "IOError: " + std::string(strerror(EBADF)));
    EXPECT_EQ(test::failureOf([&] { f.out.endLine(); }), "IOError: " + std::string(strerror(EBADF)));
    EXPECT_EQ(f.written(), "");
  }
  {
    SCOPED_TRACE("a pipe whose reader has gone");
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    char room[64];
    LineOutput out(ends[1], room, sizeof room);
    out.setFlush(LineOutput::Flush::eachLine);
    EXPECT_EQ(test::failureOf([&] { out.writeLine({"first"}); }), "");
    EXPECT_TRUE(out.readerGone());
    long before = writeCalls();
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(test::failureOf([&] {
                  out.writeLine({"line ", std::to_string(i), std::string(100, 'l')});
                }),
                "");
    if (!test::kUnderAddressSanitizer) {
      EXPECT_EQ(writeCalls() - before, 0);
    }
    close(ends[1]);
    sigaction(SIGPIPE, &previous, nullptr);
  }
}

// What a signal handler writes is the complete lines not yet written, never
// the open one, and never a line twice.
TEST(LineOutput, TheSignalFlushWritesTheCompleteLinesOnce) {
  FileOutput f;
  f.out.writeLine({"one"});
  f.out.writeLine({"two"});
  f.out.append("half");
  f.out.flushFromSignal();
  EXPECT_EQ(f.written(), "one\ntwo\n");
  f.out.flushFromSignal();
  EXPECT_EQ(f.written(), "one\ntwo\n");
  f.out.append(" and the rest");
  f.out.endLine();
  f.out.writeLine({"three"});
  f.out.flush();
  EXPECT_EQ(f.written(), "one\ntwo\nhalf and the rest\nthree\n");
}

// A line that outgrows the buffer while it is built goes out as it grows,
// after the lines before it, and ends as any line does; the signal flush
// adds nothing of it meanwhile, as it never writes an open line.
TEST(LineOutput, ALineLongerThanTheBufferGoesOutAsItGrows) {
  for (LineOutput::Flush mode : {LineOutput::Flush::eachLine, LineOutput::Flush::whenFull}) {
    SCOPED_TRACE(mode == LineOutput::Flush::eachLine ? "each line" : "when full");
    FileOutput f;
    f.out.setFlush(mode);
    f.out.writeLine({"before"});
    std::string expected = "before\n";
    std::string line;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 40; ++i) {
      const std::string piece = std::to_string(i) + std::string(i % 3 == 0 ? 300 : 50, kLetters[i % 26]);
      if (i % 2 == 0) {
        f.out.append(piece);
      } else {
        char* room = f.out.reserve(piece.size());
        memcpy(room, piece.data(), piece.size());
        f.out.commit(piece.size());
      }
      line += piece;
    }
    const std::string start = f.written();
    EXPECT_GT(start.size(), expected.size());
    EXPECT_EQ(start, (expected + line).substr(0, start.size()));
    f.out.flushFromSignal();
    EXPECT_EQ(f.written(), start);
    f.out.endLine();
    f.out.writeLine({"after"});
    f.out.flush();
    expected += line + "\nafter\n";
    EXPECT_TRUE(f.written() == expected);
  }
}

std::string probe() {
  return std::string(SCRAP_TEST_BIN_DIR) + "/runtime_probe";
}

// Every report on standard error comes after the complete lines buffered for
// standard output, also when both go to one file; a line being built is not
// written.
TEST(LineOutput, EveryReportFollowsTheBufferedLinesInOneFile) {
  struct Case {
    const char* end;
    int exitCode;  // -1: ended by the signal
    int termSignal;
    std::string last;  // the end of the file
  } cases[] = {
      {"error", 1, 0, "Error: unhandled exception: the run failed [IOError]\n"},
      {"depth", 1, 0, "avoid recursion this deep.\n"},
      {"oom", 1, 0, "out of memory\n"},
      {"SIGSEGV", -1, SIGSEGV, "SIGSEGV: Illegal storage access. (Attempt to read from nil?)\n"},
      {"SIGINT", -1, SIGINT, "SIGINT: Interrupted by Ctrl-C.\n"},
      {"SIGTERM", -1, SIGTERM, ""},  // no report, the lines all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    const bool oom = std::string_view(c.end) == "oom";
    // The sanitizer's shadow memory needs more address space than the limit.
    if (oom && test::kUnderAddressSanitizer) continue;
    std::string limit = oom ? "ulimit -v 1048576; " : "";
    test::ProcessResult r =
        test::runProcess({"sh", "-c", limit + "exec \"$0\" lines \"$1\" 2>&1", probe(), c.end}, "");
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.termSignal, c.termSignal);
    EXPECT_TRUE(r.out.starts_with("line one\nline two\n")) << r.out.substr(0, 300);
    EXPECT_TRUE(r.out.ends_with(c.last)) << r.out.substr(0, 300);
    if (c.last.empty()) {
      EXPECT_EQ(r.out, "line one\nline two\n");
    }
    EXPECT_EQ(r.out.find("half"), std::string::npos);
  }
}

}  // namespace
}  // namespace scrap
