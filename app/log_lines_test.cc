// The run log's lines that tell a fetch and an apply.
#include "app/log_lines.h"

#include <gtest/gtest.h>

namespace {

// Flattens each line to its level and text, so that one vector comparison checks level, wording,
// number and order of the lines together. A level that is neither info nor warning comes out as
// "ERROR ".
std::vector<std::string> Texts(const std::vector<LogLine>& lines) {
  std::vector<std::string> texts;
  for (const LogLine& line : lines)
    texts.push_back(std::string(line.level == LogLevel::kInfo      ? "INFO "
                                : line.level == LogLevel::kWarning ? "WARN "
                                                                   : "ERROR ") +
                    line.text);
  return texts;
}

}  // namespace

// A single attempt that passes two redirects, reaches the package and is then stopped. Both
// redirect lines carry the number 1: a hop belongs to its attempt and does not count as a new one.
// The warning about the login comes first and the outcome of the whole fetch last.
TEST(FetchLinesTest, EachRedirectTheUsersStopAndADroppedLogin) {
  FetchResult result;
  result.user_info_dropped = true;
  Attempt& first = result.attempts.emplace_back();
  // The first hop has no proxy and the second has one, so the words "through the proxy" must
  // appear for the second only. Each hop names the host that answered, not the one it points to.
  first.redirects = {
      {{"pkg.example", "", 80}, std::nullopt, "HTTP/1.0 302 Found",
       "https://cdn.example/u.zip"},
      {{"cdn.example", "", 443}, TcpPeer{"proxy", "", 3128},
       "HTTP/1.1 307 Temporary Redirect", "https://cdn.example/s/u.zip"}};
  first.peer = {"cdn.example", "", 443};
  first.proxy = TcpPeer{"proxy", "", 3128};
  first.status_line = "HTTP/1.1 200 OK";
  first.body_bytes = 100;
  first.duration_ms = 7;
  // The failure has no path, so the brackets in the expected text hold the operation alone. The
  // attempt is a warning although its status line is a 200.
  first.failure = Failure(ErrorKind::kCancelled,
                          "The user stopped the download", "receive");
  result.stopped = true;
  EXPECT_EQ(
      Texts(FetchLines("package", result)),
      (std::vector<std::string>{
          "WARN package: the user name and password in the address were "
          "left out, they are never sent",
          "INFO package attempt 1: pkg.example:80 \"HTTP/1.0 302 Found\" "
          "redirects to https://cdn.example/u.zip",
          "INFO package attempt 1: cdn.example:443 through the proxy "
          "proxy:3128 \"HTTP/1.1 307 Temporary Redirect\" redirects to "
          "https://cdn.example/s/u.zip",
          "WARN package attempt 1: cdn.example:443 through the proxy "
          "proxy:3128 \"HTTP/1.1 200 OK\", 100 bytes in 7 ms, failed: "
          "cancelled: The user stopped the download (receive)",
          "WARN package: the user stopped the download; nothing was "
          "installed"}));
}

// Two failed attempts of one download: the first goes on from bytes already kept, the second has
// to start over. The failed fetch is then an error, followed by an info line about what the next
// run can use.
TEST(FetchLinesTest, WhereADownloadWentOnAndWhatIsKept) {
  FetchResult result;
  Attempt& first = result.attempts.emplace_back();
  first.peer = {"pkg.example", "", 80};
  first.status_line = "HTTP/1.1 206 Partial Content";
  first.body_bytes = 600;
  first.duration_ms = 3;
  // The 400 bytes were there before this attempt, and the log gives them apart from the 600 this
  // attempt received, not as a sum of 1000.
  first.resumed_at = 400;
  first.failure = Failure(ErrorKind::kUnreachable, "reset", "receive");
  Attempt& second = result.attempts.emplace_back();
  // With an empty host the line names the peer by its numeric address.
  second.peer = {"", "192.0.2.10", 80};
  second.status_line = "HTTP/1.0 200 OK";
  second.body_bytes = 2000;
  second.duration_ms = 5;
  second.resume_refused = "The server did not send the bytes asked for";
  second.failure = Failure(ErrorKind::kUnreachable, "reset", "receive");
  // The second attempt began again at zero, so the 2000 bytes kept are its own and the 400 and 600
  // of the first do not count. The ETag is needed to ask for the rest but does not appear in the
  // log.
  result.kept = RangeAsk{2000, 5000, "ETag", "\"a\""};
  EXPECT_EQ(
      Texts(FetchLines("package", result)),
      (std::vector<std::string>{
          "WARN package attempt 1: pkg.example:80 \"HTTP/1.1 206 Partial "
          "Content\", 600 bytes in 3 ms, went on after the 400 bytes kept, "
          "failed: unreachable: reset (receive)",
          "WARN package attempt 2: 192.0.2.10:80 \"HTTP/1.0 200 OK\", 2000 "
          "bytes in 5 ms, started over: The server did not send the bytes "
          "asked for, failed: unreachable: reset (receive)",
          "ERROR package: received from neither address",
          "INFO package: the first 2000 of 5000 bytes are kept; the next "
          "download goes on from there"}));
}

// Checks both sides of the limit of 50: 49 and 50 refusals are all listed with no count line, 51
// gives 50 lines and "1 more", 57 gives 50 lines and "7 more".
TEST(ApplyLinesTest, RefusalsPastTheListedOnesAreCounted) {
  struct Case {
    std::size_t refused;
    std::size_t listed;
    const char* more;  // the count line, if any
  } cases[] = {
      {kMostLoggedRefusals - 1, kMostLoggedRefusals - 1, nullptr},
      {kMostLoggedRefusals, kMostLoggedRefusals, nullptr},
      {kMostLoggedRefusals + 1, kMostLoggedRefusals,
       "WARN apply: left out 1 more, not listed"},
      {kMostLoggedRefusals + 7, kMostLoggedRefusals,
       "WARN apply: left out 7 more, not listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    ApplyReport report;
    // The leading "../" lets the loop below tell a listed entry from the count line, which also
    // begins with "WARN apply: left out ".
    for (std::size_t i = 0; i < c.refused; ++i)
      report.refused.push_back("../" + std::to_string(i));
    const std::vector<std::string> lines = Texts(ApplyLines(report));
    std::size_t listed = 0;
    std::vector<std::string> counts;
    for (const std::string& line : lines) {
      if (line.starts_with("WARN apply: left out ../")) ++listed;
      if (line.find("more, not listed") != std::string::npos)
        counts.push_back(line);
    }
    EXPECT_EQ(listed, c.listed);
    // Comparing whole vectors also fails on a second count line, or on one where `more` is null.
    EXPECT_EQ(counts, c.more ? std::vector<std::string>{c.more}
                             : std::vector<std::string>{});
  }
}
