// What end-to-end download tests share: the URL of a scripted server, the
// request head the program sends, replies with a length, and the check of a
// whole run (exit status, standard output byte for byte, the report's last
// line).
#pragma once

#include <string>
#include <string_view>

#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {

// The user-agent line the program sends with every request.
inline constexpr const char* kAgentLine = "user-agent: scrap-httpclient/1.0\r\n";

// What the program prints before the download: the prompt and the echo line.
std::string prompt(const std::string& url);

// "http://" and the server's authority (an IPv6 address in brackets).
std::string origin(const ScriptedServer& server);
// The authority alone, as the Host line names it.
std::string hostOf(const ScriptedServer& server);

// The head the program sends for a GET with the given target and Host value.
std::string getHead(const std::string& target, const std::string& host);

// A reply with the status, extra header lines (each ending in CR LF) and a
// Content-Length for the body.
std::string reply(std::string_view status, std::string_view extra = "", std::string_view body = "");

// Compares two texts that may be hundreds of megabytes long: a difference is
// reported by its offset and a short excerpt of both, not as a whole diff.
void expectSameBytes(const std::string& actual, const std::string& expected);

// `error` is the message and kind of the report's last line ("message
// [Kind]"), or "" for a run that succeeds: it then prints the search list and
// report of `page`, the body it should have read (which, unless empty, must
// hold a link the search prints), and nothing on standard error. A failed run ends with status 1 and prints
// nothing after the echo line.
void expectRun(const ProcessResult& r, const std::string& url, const std::string& error,
               const std::string& page = "");

}  // namespace scrap::test
