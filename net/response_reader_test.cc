#include "net/response_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/failure.h"

using namespace std::string_literals;

TEST(FindLineEndTest, FirstCrOrLfFromTheStartElseTheStart) {
  struct Case {
    std::string text;
    std::size_t start;
    std::size_t end;
  } cases[] = {
      {"abc\r\n", 1, 4}, {"abc\r\n", 5, 5}, {"a\nb", 1, 2}, {"a\nb", 3, 3},
      {"abc", 2, 2},     {"\r", 1, 1},      {"ab\r", 3, 3}, {"ab", 5, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindLineEnd(c.text, c.start), c.end)
        << testing::PrintToString(c.text) << " from " << c.start;
}

TEST(ContentLengthTest, FirstExactFieldConvertedAsSigned32Bit) {
  struct Case {
    std::string header;
    std::int32_t value;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n", 42},
      {"Content-Length:42\r\n", 42},
      {"Content-Length: \t 42 \t\r\n", 42},
      {"Content-Length: 42\n\r\n", 42},
      {"Content-Length: 007\r\n", 7},
      {"Content-Length: +7\r\n", 7},
      {"Content-Length: -5\r\n", -5},
      {"Content-Length: 2147483647\r\n", 2147483647},
      {"Content-Length: -2147483648\r\n", -2147483647 - 1},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 0},
      {"content-length: 42\r\n\r\n", 0},
      {"Content-Length 42\r\n\r\n", 0},
      // The first occurrence anywhere counts, also inside another name.
      {"X-Content-Length: 5\r\nContent-Length: 9\r\n\r\n", 5},
      // The search covers body bytes that came with the header's end.
      {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 7\r\n", 7},
      // Without a line end after it the value text is one character.
      {"\r\n\r\nContent-Length:12", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContentLength(c.header), c.value)
        << testing::PrintToString(c.header);

  for (std::string bad :
       {"Content-Length: abc\r\n", "Content-Length: 1 2\r\n",
        "Content-Length: \r\n", "Content-Length: 0x10\r\n",
        "Content-Length: 2147483648\r\n", "Content-Length: -2147483649\r\n",
        "Content-Length: +-1\r\n", "Content-Length: -\r\n",
        "Content-Length: 12.0\r\n", "\r\n\r\nContent-Length: 12",
        "\r\n\r\nContent-Length:"})
    EXPECT_THROW(ContentLength(bad), Failure) << testing::PrintToString(bad);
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
  struct Case {
    std::vector<std::string> receives;
    std::vector<std::string> bodies;
    bool complete;
  } cases[] = {
      {{"HTTP/1.0 200 OK\r\n\r\nab", "cd"}, {"ab", "cd"}, true},
      // The end split across two receives, at every place.
      {{"H\r", "\n\r\nab"}, {"", "ab"}, true},
      {{"H\r\n", "\r\nab"}, {"", "ab"}, true},
      {{"H\r\n\r", "\nab"}, {"", "ab"}, true},
      {{"H\r", "\n", "\r", "\nab"}, {"", "", "", "ab"}, true},
      // The header ends exactly with a receive: nothing is lost after it.
      {{"H\r\n\r\n", "abc", ""}, {"", "abc", ""}, true},
      // Only the first end counts; later ones are body bytes.
      {{"H\r\n\r\nA\r\n\r\nB"}, {"A\r\n\r\nB"}, true},
      {{"H\0\r\n\r\n\0"s}, {"\0"s}, true},
      // Bare LF line ends never end the header.
      {{"HTTP/1.0 200 OK\n\nbody", "more\n\n"}, {"", ""}, false},
      {{"H\r\n\n\r\n"}, {""}, false},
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
  ResponseReader at_cap;
  EXPECT_EQ(Read(at_cap, {std::string(cap - 4, 'x'), "\r\n\r\nbody"}),
            (std::vector<std::string>{"", "body"}));

  ResponseReader no_end;
  EXPECT_NO_THROW(Read(no_end, {std::string(cap - 1, 'x'), "x"}));
  EXPECT_THROW(no_end.Take("x"), Failure);
}

TEST(ResponseReaderTest, UnconvertibleContentLengthFailsAtTheHeaderEnd) {
  ResponseReader reader;
  EXPECT_NO_THROW(reader.Take("HTTP/1.0 200 OK\r\nContent-Length: x\r\n"));
  EXPECT_THROW(reader.Take("\r\n"), Failure);
}
