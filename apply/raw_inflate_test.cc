#include "apply/raw_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Deflate(const std::string& data, int level,
                    const std::string& dictionary = "") {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY),
            Z_OK);
  if (!dictionary.empty())
    deflateSetDictionary(&z,
                         reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Inflated {
  std::string data;
  bool ended = false;
  std::string damage;
  std::uint64_t read = 0;  // every pass's `read`, added up
  std::uint64_t packed_length = 0;
};

// Feeds `packed` in pieces of `piece` bytes, as the callers do.
Inflated Feed(RawInflater& inflater, bool sized, const std::string& packed,
              std::size_t piece, std::size_t out_size) {
  inflater.Start(sized);
  Inflated result;
  std::vector<char> out(out_size);
  for (std::size_t at = 0; at < packed.size() && !result.ended;) {
    const std::string_view in = std::string_view(packed).substr(at, piece);
    at += in.size();
    const RawInflater::Pass pass = inflater.Inflate(
        in, out, [&](std::string_view block) { result.data.append(block); });
    result.read += pass.read;
    if (pass.damage) {
      result.damage = pass.damage;
      return result;
    }
    result.ended = pass.ended;
  }
  result.packed_length = inflater.packed_length();
  return result;
}

std::string Content(const std::string& kind) {
  std::mt19937 random(26);
  if (kind == "empty") return "";
  if (kind == "zeros") return std::string(3 << 20, '\0');
  std::string data(kind == "random" ? 200000 : 300000, '\0');
  for (char& c : data)
    c = static_cast<char>(kind == "random" ? random() : "ab \n"[random() % 4]);
  return data;
}

}  // namespace

// Whatever the pieces and the output's room, the bytes come out as they
// went in and the stream's packed length is exact: without a known size
// no step takes a byte past the end (the next entry's or a data
// descriptor's); with one, the end is found within the slack after it.
TEST(RawInflaterTest, InflatesAnyPiecesAndFindsTheExactEnd) {
  const std::string after = "PK\x07\x08 then what follows the stream";
  RawInflater inflater;  // one for every case, as for a package's entries
  for (const char* kind : {"empty", "zeros", "random", "text"}) {
    const std::string data = Content(kind);
    for (int level : {1, 6, 9}) {
      const std::string packed = Deflate(data, level);
      for (std::size_t piece : {1, 7, 4096, 1 << 30}) {
        for (std::size_t out_size : {1000, 256 * 1024}) {
          for (bool sized : {false, true}) {
            if (piece == 1 && data.size() > 300000) continue;  // slow
            SCOPED_TRACE(std::string(kind) + " level " +
                         std::to_string(level) + " piece " +
                         std::to_string(piece) + " out " +
                         std::to_string(out_size) +
                         (sized ? " sized" : " unsized"));
            const Inflated got =
                Feed(inflater, sized, packed + after, piece, out_size);
            EXPECT_EQ(got.damage, "");
            EXPECT_TRUE(got.ended);
            EXPECT_TRUE(got.data == data);
            EXPECT_EQ(got.packed_length, packed.size());
            if (!sized) {
              EXPECT_EQ(got.read, packed.size());
            }
          }
        }
      }
    }
  }
}

TEST(RawInflaterTest, DamageAndAStreamCutShort) {
  const std::string words = "the quick brown fox jumps over the lazy dog";
  std::string cut = Deflate(Content("text"), 6);
  cut.resize(cut.size() / 2);
  struct Case {
    const char* name;
    std::string packed;
    bool damaged;
  };
  const Case cases[] = {
      {"a block of the reserved type", std::string("\x07", 1), true},
      {"a stored block whose length and its complement disagree",
       std::string("\x01\x05\x00\x00\x00hello", 10), true},
      {"a distance back before the first byte",
       Deflate(words, 9, /*dictionary=*/words), true},
      {"the first half of a stream", cut, false},
  };
  RawInflater inflater;
  for (const Case& c : cases) {
    for (bool sized : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (sized ? " sized" : " unsized"));
      const Inflated got = Feed(inflater, sized, c.packed, 4096, 65536);
      EXPECT_EQ(!got.damage.empty(), c.damaged) << got.damage;
      EXPECT_FALSE(got.ended);
    }
  }
  // A damaged stream leaves the inflater fit for the next one.
  const Inflated next = Feed(inflater, true, Deflate(words, 6), 4096, 65536);
  EXPECT_TRUE(next.ended);
  EXPECT_EQ(next.data, words);
}
