/*
 * Checks PlanDelta by rebuilding the new package from the plan it returns. The tests build ZIP
 * archives in memory and hand the new and the earlier one to the fixture's Plan, which puts both
 * into a fake file system, reads the directory of the new one, plans, and joins the stretches from
 * their two sources. Plan returns the names of the reused entries and leaves the directory and the
 * plan in the fixture, where a test can then read the request count and the fetched bytes. Those
 * fields describe only the latest call.
 */
#include "apply/delta_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

// Bytes that deflate cannot shrink, different for each seed.
std::string Noise(std::size_t size, unsigned seed) {
  // The standard fixes what mt19937 yields for a seed, so two archives built from the same items
  // hold the same data and an unchanged entry really matches.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

constexpr std::size_t kBig = 70 * 1024;  // past kLeastReusedStretch

// The entries "e0", "e1", ... of kBig bytes; `changed` have other content.
std::vector<ZipItem> Items(std::size_t count,
                           const std::set<std::size_t>& changed = {}) {
  // A changed entry keeps its name and its uncompressed length, so only its content, and with it
  // the CRC-32, gives it away. Seeds from 1000 up stay clear of the unchanged entries' seeds,
  // which are their indexes.
  std::vector<ZipItem> items;
  for (std::size_t i = 0; i < count; ++i)
    items.emplace_back("e" + std::to_string(i),
                       Noise(kBig, static_cast<unsigned>(
                                       changed.count(i) ? 1000 + i : i)));
  return items;
}

class DeltaPlanTest : public ::testing::Test {
 protected:
  // Plans `wanted` from `kept`, puts the new package together from the
  // plan as the download does, and checks that it is the new package byte
  // for byte; returns the names of the reused entries.
  std::set<std::string> Plan(const std::string& wanted,
                             const std::string& kept) {
    fake_.files.files["/new"] = wanted;
    fake_.files.files["/kept"] = kept;
    std::uint64_t directory = 0;
    entries_ = ReadZipDirectory(*fake_.files.OpenInputFile("/new"), &directory);
    plan_ = PlanDelta(entries_, directory, *fake_.files.OpenInputFile("/kept"));
    std::string assembled;
    for (const DeltaStretch& stretch : plan_.stretches) {
      // Holds only when a stretch starts where the one before it ended, so a gap or an overlap
      // shows up here.
      EXPECT_EQ(stretch.offset, assembled.size());
      assembled += stretch.kept_offset
                       ? kept.substr(*stretch.kept_offset, stretch.size)
                       : wanted.substr(stretch.offset, stretch.size);
    }
    // The stretches stop where the central directory starts; the rest is taken from the new
    // package.
    assembled += wanted.substr(directory);
    // Compared as a bool because EXPECT_EQ would print both archives, hundreds of kilobytes of
    // noise, on a failure.
    EXPECT_TRUE(assembled == wanted) << "assembled another file";
    EXPECT_EQ(plan_.fetched + plan_.reused, directory);
    EXPECT_LE(plan_.requests(), kMostStretchRequests);
    std::set<std::string> reused;
    for (const auto& [index, offset] : plan_.reused_entries)
      reused.insert(entries_[index].name);
    return reused;
  }

  FakePlatform fake_;
  std::vector<ZipEntry> entries_;
  DeltaPlan plan_;
};

}  // namespace

TEST_F(DeltaPlanTest, OnlyTheEntriesThatDifferAreFetched) {
  using Names = std::set<std::string>;
  const std::string earlier = BuildZip(Items(5));
  // An entry's local header is fetched even when its data is reused, and neighbouring fetched
  // bytes share one request. With e1 and e3 changed that gives three: the header of e0; then all
  // of e1 with the header of e2; then all of e3 with the header of e4.
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    Names reused;
    std::size_t requests;
  } cases[] = {
      {"none changed", Items(5), {"e0", "e1", "e2", "e3", "e4"}, 5},
      {"all changed", Items(5, {0, 1, 2, 3, 4}), {}, 1},
      {"the first changed", Items(5, {0}), {"e1", "e2", "e3", "e4"}, 4},
      {"two in the middle changed", Items(5, {1, 3}), {"e0", "e2", "e4"}, 3},
      {"the last changed", Items(5, {4}), {"e0", "e1", "e2", "e3"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Plan(BuildZip(c.items), earlier), c.reused);
    EXPECT_EQ(plan_.requests(), c.requests);
  }

  // A new entry in front moves every other one: still found by name.
  std::vector<ZipItem> added = Items(5, {1});
  added.insert(added.begin(), ZipItem("new.txt", "new"));
  EXPECT_EQ(Plan(BuildZip(added), earlier),
            (Names{"e0", "e2", "e3", "e4"}));
  // Only about the changed entry and the headers come from the server.
  EXPECT_LT(plan_.fetched, kBig + 1000);
}

TEST_F(DeltaPlanTest, WhatCannotBeProvenTheSameIsFetched) {
  using Names = std::set<std::string>;
  // Changes only the middle one of three entries, so that e0 and e2 show that a doubt about one
  // entry does not spread to its neighbours.
  const auto with = [](std::function<void(ZipItem&)> change) {
    std::vector<ZipItem> items = Items(3);
    change(items[1]);
    return BuildZip(items);
  };
  const std::string plain = BuildZip(Items(3));
  std::string bit_flipped = plain;
  // Offset 107520: e0 takes up about the first 71700 bytes and e1 about as many after it.
  bit_flipped[kBig + kBig / 2] ^= 1;  // inside e1's data
  struct Case {
    const char* name;
    std::string wanted;
    std::string kept;
    Names reused;
  } cases[] = {
      {"no earlier package", plain, "", {}},
      {"an earlier package cut short", plain, plain.substr(0, kBig * 2), {}},
      {"an earlier package that is no archive", plain,
       std::string(kBig * 3, 'x'), {}},
      {"an earlier entry whose bytes do not check out", plain, bit_flipped,
       {"e0", "e2"}},
      {"an entry with a data descriptor",
       with([](ZipItem& item) { item.WithDataDescriptor(); }),
       with([](ZipItem& item) { item.WithDataDescriptor(); }), {"e0", "e2"}},
      {"stored now, deflated before",
       with([](ZipItem& item) { item.Stored(); }), plain, {"e0", "e2"}},
      {"an entry too small to be worth a request",
       with([](ZipItem& item) { item.content.resize(1000); }),
       with([](ZipItem& item) { item.content.resize(1000); }), {"e0", "e2"}},
      {"ZIP64 entries", with([](ZipItem& item) { item.Zip64(); }),
       with([](ZipItem& item) { item.Zip64(); }), {"e0", "e1", "e2"}},
      {"a ZIP64 end", BuildZip(Items(3), ZipEnd{"", true}), plain,
       {"e0", "e1", "e2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Plan(c.wanted, c.kept), c.reused);
  }
}

TEST_F(DeltaPlanTest, TheRequestsAreBoundedByFetchingTheShortestStretches) {
  // 40 unchanged entries of growing size: 40 headers apart.
  std::vector<ZipItem> items;
  // The sizes all differ, from 71680 bytes for e0 to 110680 for e39, so there is no tie over which
  // stretches are the shortest.
  for (std::size_t i = 0; i < 40; ++i)
    items.emplace_back("e" + std::to_string(i),
                       Noise(kBig + i * 1000, static_cast<unsigned>(i)));
  const std::string package = BuildZip(items);
  const std::set<std::string> reused = Plan(package, package);
  // Reusing all 40 would take 40 requests, one for each header. Giving up a reused stretch joins
  // the fetched pieces on both sides of it and saves one request, so 24 have to go.
  EXPECT_EQ(plan_.requests(), kMostStretchRequests);
  // The longest are the ones still reused.
  EXPECT_EQ(reused.size(), kMostStretchRequests);
  for (std::size_t i = 40 - kMostStretchRequests; i < 40; ++i)
    EXPECT_TRUE(reused.count("e" + std::to_string(i))) << i;
}
