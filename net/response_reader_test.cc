#include "net/response_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/failure.h"

using namespace std::string_literals;

TEST(ResponseHeaderTest, StatusLinesAndContentLengths) {
  struct Case {
    std::string header;  // without the blank line
    int status;
    std::optional<std::int64_t> length;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 42", 200, 42},
      {"HTTP/1.1 404 Not Found", 404, std::nullopt},
      {"HTTP/1.0 200", 200, std::nullopt},
      {"HTTP/1.0 302 ", 302, std::nullopt},
      // The name in any case, the value between any blanks.
      {"HTTP/1.0 200 OK\r\ncontent-length: 7", 200, 7},
      {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:7", 200, 7},
      {"HTTP/1.0 200 OK\r\nContent-Length: \t 42 \t", 200, 42},
      {"HTTP/1.0 200 OK\r\nContent-Length: 007", 200, 7},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0", 200, 0},
      // Past 2 and 4 GiB, up to the largest 64-bit length.
      {"HTTP/1.0 200 OK\r\nContent-Length: 2147483648", 200, 2147483648},
      {"HTTP/1.0 200 OK\r\nContent-Length: 4294967297", 200, 4294967297},
      {"HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807", 200,
       9223372036854775807},
      // Look-alikes are other fields.
      {"HTTP/1.0 200 OK\r\nX-Content-Length: 12\r\nContent-Length: 9", 200, 9},
      {"HTTP/1.0 200 OK\r\nX-Content-Length: 12", 200, std::nullopt},
      {"HTTP/1.0 200 OK\r\nContent-Lengths: 12", 200, std::nullopt},
      {"HTTP/1.0 200 OK\r\nServer: Content-Length: 12", 200, std::nullopt},
      // The same length twice is one length.
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\ncontent-length: 05", 200, 5},
      // A folded line goes on with its field.
      {"HTTP/1.0 200 OK\r\nContent-Length:\r\n  42", 200, 42},
      {"HTTP/1.0 200 OK\r\nServer: a\r\n\tb", 200, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.header));
    const ResponseHeader header(c.header);
    EXPECT_EQ(header.status_code(), c.status);
    EXPECT_EQ(header.status_line(), c.header.substr(0, c.header.find('\r')));
    EXPECT_EQ(header.content_length(), c.length);
  }
}

TEST(ResponseHeaderTest, WhatDoesNotReadFails) {
  const std::string bad[] = {
      // No status line, or another protocol's.
      "",
      "Version=3.0",
      "HTTP/1.0",
      "HTTP/1.0 200OK",
      "HTTP/1.0 20 OK",
      "HTTP/1.0  200 OK",
      "HTTP/2 200",
      "HTTP/1.10 200 OK",
      "http/1.0 200 OK",
      " HTTP/1.0 200 OK",
      "ICY 200 OK",
      // Signs, blanks and other text in the length.
      "HTTP/1.0 200 OK\r\nContent-Length: +7",
      "HTTP/1.0 200 OK\r\nContent-Length: -1",
      "HTTP/1.0 200 OK\r\nContent-Length: 1 2",
      "HTTP/1.0 200 OK\r\nContent-Length: ",
      "HTTP/1.0 200 OK\r\nContent-Length: 0x10",
      "HTTP/1.0 200 OK\r\nContent-Length: 12.0",
      "HTTP/1.0 200 OK\r\nContent-Length: 5, 5",
      "HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775808",
      // Two lengths that differ, however written.
      "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6",
      "HTTP/1.0 200 OK\r\ncontent-length: 5\r\nCONTENT-LENGTH: 50",
      // Lines that are no fields, and line ends other than CR LF.
      "HTTP/1.0 200 OK\r\nContent-Length 5",
      "HTTP/1.0 200 OK\r\nContent-Length : 5",
      "HTTP/1.0 200 OK\r\n: 5",
      "HTTP/1.0 200 OK\r\n\r\nContent-Length: 5",
      "HTTP/1.0 200 OK\nContent-Length: 5",
      "HTTP/1.0 200 OK\r\nServer: x\rContent-Length: 5",
      "HTTP/1.0 200 OK\r\n continued",
  };
  for (const std::string& header : bad) {
    SCOPED_TRACE(testing::PrintToString(header));
    try {
      ResponseHeader read(header);
      ADD_FAILURE() << "read as status " << read.status_code();
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), ErrorKind::kDamaged);
    }
  }
}

TEST(ResponseHeaderTest, FieldsByNameInAnyCase) {
  const ResponseHeader header(
      "HTTP/1.1 302 Found\r\nlocation:  https://cdn.test/u.zip \r\n"
      "X-Location: no\r\nLOCATION: second\r\nContent-Range: bytes 0-9/10");
  EXPECT_EQ(header.Field("Location"), "https://cdn.test/u.zip");
  EXPECT_EQ(header.Field("content-range"), "bytes 0-9/10");
  EXPECT_EQ(header.Field("Locatio"), std::nullopt);
  EXPECT_EQ(header.Field("Server"), std::nullopt);
}

namespace {

// The body bytes each receive gave, in order.
std::vector<std::string> Read(ResponseReader& reader,
                              const std::vector<std::string>& receives) {
  std::vector<std::string> bodies;
  for (const std::string& received : receives)
    bodies.emplace_back(reader.Take(received));
  return bodies;
}

}  // namespace

TEST(ResponseReaderTest, BodyStartsAfterTheFirstCrLfCrLf) {
  const std::string status = "HTTP/1.0 200 OK";
  struct Case {
    std::vector<std::string> receives;
    std::vector<std::string> bodies;
    bool complete;
  } cases[] = {
      {{status + "\r\n\r\nab", "cd"}, {"ab", "cd"}, true},
      // The end split across two receives, at every place.
      {{status + "\r", "\n\r\nab"}, {"", "ab"}, true},
      {{status + "\r\n", "\r\nab"}, {"", "ab"}, true},
      {{status + "\r\n\r", "\nab"}, {"", "ab"}, true},
      {{status + "\r", "\n", "\r", "\nab"}, {"", "", "", "ab"}, true},
      // The header ends exactly with a receive: nothing is lost after it.
      {{status + "\r\n\r\n", "abc", ""}, {"", "abc", ""}, true},
      // Only the first end counts; later ones are body bytes.
      {{status + "\r\n\r\nA\r\n\r\nB"}, {"A\r\n\r\nB"}, true},
      {{status + "\r\n\r\n\0"s}, {"\0"s}, true},
      // Bare LF line ends never end the header.
      {{status + "\n\nbody", "more\n\n"}, {"", ""}, false},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.receives));
    ResponseReader reader;
    EXPECT_EQ(Read(reader, c.receives), c.bodies);
    EXPECT_EQ(reader.header_complete(), c.complete);
  }
}

TEST(ResponseReaderTest, HeaderTextIsCapped) {
  const std::size_t cap = ResponseReader::kHeaderCap;
  const std::string status = "HTTP/1.0 200 OK\r\nX: ";
  ResponseReader at_cap;
  EXPECT_EQ(Read(at_cap, {status + std::string(cap - 4 - status.size(), 'x'),
                          "\r\n\r\nbody"}),
            (std::vector<std::string>{"", "body"}));

  ResponseReader no_end;
  EXPECT_NO_THROW(Read(no_end, {std::string(cap - 1, 'x'), "x"}));
  EXPECT_THROW(no_end.Take("x"), Failure);
}

TEST(ResponseReaderTest, AHeaderThatDoesNotReadFailsAtItsEnd) {
  ResponseReader reader;
  EXPECT_NO_THROW(reader.Take("HTTP/1.0 200 OK\r\nContent-Length: x\r\n"));
  EXPECT_THROW(reader.Take("\r\n"), Failure);
}
