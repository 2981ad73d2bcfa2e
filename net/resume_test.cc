/*
 * Checks how a request for part of a file is written, which answers to it are accepted, how a
 * validator is chosen, and how a resume record survives being written and read. Answers are built
 * as header text and parsed by ResponseHeader, so no server is needed. Tables of cases drive the
 * larger tests, with SCOPED_TRACE naming the case that fails. The request kAsk is shared by the
 * request, answer and record tests.
 */
#include "net/resume.h"

#include <gtest/gtest.h>

#include "base/failure.h"

namespace {

ResponseHeader Header(const std::string& text) { return ResponseHeader(text); }

// With `end` and `last_bytes` left at 0, this asks for bytes 400 to 999 of 1000, 600 bytes in all;
// the numbers in the cases follow from that.
const RangeAsk kAsk{400, 1000, "ETag", "\"v1\""};

}  // namespace

TEST(ResumeTest, TheRequestAsksForTheRestOfThatFileOnly) {
  EXPECT_EQ(RangeRequestLines(kAsk),
            "Range: bytes=400-\r\nIf-Range: \"v1\"\r\n");
  EXPECT_EQ(RangeRequestLines({7, 9, "Last-Modified",
                               "Tue, 15 Dec 2026 10:00:00 GMT"}),
            "Range: bytes=7-\r\nIf-Range: Tue, 15 Dec 2026 10:00:00 GMT\r\n");
  // The fifth value is `end`, one past the last byte, so 20 appears as 19; the total, 90, is not
  // sent.
  EXPECT_EQ(RangeRequestLines({7, 90, "ETag", "\"a\"", 20}),
            "Range: bytes=7-19\r\nIf-Range: \"a\"\r\n");
  EXPECT_EQ(RangeRequestLines({0, 0, "", "", 0, 4096}),
            "Range: bytes=-4096\r\n");
}

TEST(ResumeTest, OnlyTheExactRestCounts) {
  const std::string ok = "HTTP/1.1 206 Partial Content\r\n";
  struct Case {
    const char* name;
    std::string header;
    bool taken;
  } cases[] = {
      {"the rest, exactly",
       ok + "Content-Range: bytes 400-999/1000\r\nContent-Length: 600\r\n"
            "ETag: \"v1\"",
       true},
      {"without a length or a validator", ok + "Content-Range: bytes 400-999/1000",
       true},
      {"a 200: the whole file", "HTTP/1.1 200 OK\r\nContent-Length: 1000",
       false},
      {"416", "HTTP/1.1 416 Range Not Satisfiable\r\n"
              "Content-Range: bytes */1000",
       false},
      {"404", "HTTP/1.1 404 Not Found", false},
      {"206 without Content-Range", ok + "Content-Length: 600", false},
      {"another start", ok + "Content-Range: bytes 0-999/1000", false},
      {"another end", ok + "Content-Range: bytes 400-998/1000", false},
      {"another total", ok + "Content-Range: bytes 400-1099/1100", false},
      {"an unknown total", ok + "Content-Range: bytes 400-999/*", false},
      {"another unit", ok + "Content-Range: items 400-999/1000", false},
      {"a length that is not the rest",
       ok + "Content-Range: bytes 400-999/1000\r\nContent-Length: 1000",
       false},
      {"another ETag", ok + "Content-Range: bytes 400-999/1000\r\nETag: \"v2\"",
       false},
      {"several parts",
       ok + "Content-Type: multipart/byteranges; boundary=x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.taken) {
      const ContentRange range = CheckRangeAnswer(Header(c.header), kAsk);
      EXPECT_EQ(range.first, 400);
      EXPECT_EQ(range.last, 999);
      EXPECT_EQ(range.total, 1000);
      continue;
    }
    // The header is parsed inside the try as well, which is why the operation is checked: a header
    // that did not read would fail with "receive", not "range".
    try {
      CheckRangeAnswer(Header(c.header), kAsk);
      ADD_FAILURE() << "taken";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.operation(), "range");
    }
  }
}

TEST(ResumeTest, APartOrTheLastBytesOfAFileNotYetKnown) {
  const std::string ok = "HTTP/1.1 206 Partial Content\r\nContent-Range: ";
  // `middle` covers bytes 100 to 299, as 300 is its `end`. `tail` asks for the last 256 bytes and
  // leaves first and total at 0, since the total is learned from the answer.
  const RangeAsk middle{100, 1000, "ETag", "\"v1\"", 300};
  const RangeAsk tail{0, 0, "", "", 0, 256};
  struct Case {
    const char* name;
    const RangeAsk& ask;
    std::string range;
    bool taken;
  } cases[] = {
      {"the middle", middle, "bytes 100-299/1000", true},
      {"the middle and more", middle, "bytes 100-999/1000", false},
      {"less than the middle", middle, "bytes 100-298/1000", false},
      {"the tail", tail, "bytes 744-999/1000", true},
      {"the tail of a short file", tail, "bytes 0-99/100", true},
      {"less than the tail", tail, "bytes 745-999/1000", false},
      {"not the end", tail, "bytes 743-998/1000", false},
      {"past the end", tail, "bytes 744-1000/1000", false},
      {"backwards", tail, "bytes 999-744/1000", false},
      {"signs", tail, "bytes +744-999/1000", false},
  };
  // The near misses separate the two conditions on a tail: 745-999 ends in the right place but
  // holds 255 bytes, while 743-998 holds 256 but stops one byte short of the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is built outside EXPECT_THROW, so one that fails to parse cannot pass for a
    // refused range.
    const ResponseHeader header = Header(ok + c.range);
    if (c.taken)
      EXPECT_NO_THROW(CheckRangeAnswer(header, c.ask));
    else
      EXPECT_THROW(CheckRangeAnswer(header, c.ask), Failure);
  }
}

TEST(ResumeTest, TheValidatorIsAStrongETagElseTheDate) {
  using Validator = std::optional<std::pair<std::string, std::string>>;
  const std::string date = "Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT";
  struct Case {
    std::string fields;
    Validator expected;
  } cases[] = {
      {"ETag: \"abc\"\r\n" + date, {{"ETag", "\"abc\""}}},
      {"ETag: W/\"abc\"\r\n" + date,
       {{"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}}},
      {"ETag: W/\"abc\"", std::nullopt},
      {"Content-Length: 5", std::nullopt},
      {"ETag: ", std::nullopt},
  };
  // An ETag field with an empty value is present but not printable, so it gives no validator. A
  // weak ETag gives way to the date where there is one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(ValidatorOf(Header("HTTP/1.0 200 OK\r\n" + c.fields)),
              c.expected);
  }
}

TEST(ResumeTest, TheRecordReadsBackAndNothingElseReads) {
  const ResumePoint point{"http://server/u.zip", kAsk};
  const std::string text = ResumeRecordText(point);
  // Equality covers every member of RangeAsk, so `end` and `last_bytes` must come back as 0
  // although the record does not hold them.
  EXPECT_EQ(ReadResumeRecord(text), point);
  const ResumePoint dated{"https://s/u.zip",
                          {1, 2, "Last-Modified", "Tue, 15 Dec 2026"}};
  EXPECT_EQ(ReadResumeRecord(ResumeRecordText(dated)), dated);

  const std::string heading = "velto-resume 1\nurl http://server/u.zip\n";
  // In the fourth text, substr(14) cuts off the 14 characters of "velto-resume 1", so nothing but
  // the heading's number differs from a good record. The total made of nines exceeds the 64-bit
  // range and must be refused rather than wrapped.
  for (const std::string& damaged : {
           std::string(""),
           text.substr(0, text.size() - 1),  // cut within its last line
           text.substr(0, 20),
           "velto-resume 2" + text.substr(14),
           heading + "have 0\ntotal 1000\nETag \"v1\"\n",      // nothing kept
           heading + "have 1000\ntotal 1000\nETag \"v1\"\n",   // all kept
           heading + "have -4\ntotal 1000\nETag \"v1\"\n",
           heading + "have 4\ntotal 99999999999999999999\nETag \"v1\"\n",
           heading + "have 4\ntotal 1000\nWeak \"v1\"\n",
           heading + "have 4\ntotal 1000\nETag \"v1\"\nmore\n",
           heading + "have 4\ntotal 1000\nETag \"v1\"\r\n",  // a CR to send
           heading + "have 4\ntotal 1000\n",
       }) {
    SCOPED_TRACE(damaged);
    EXPECT_EQ(ReadResumeRecord(damaged), std::nullopt);
  }
}
