/*
 * Runs FetchPackageDelta against scripted answers and fake files, then compares the package file,
 * the tap, the requests and the result with what the two packages imply. Each test puts an earlier
 * package where the fetch looks for it and queues one connection for each request it expects. The
 * queue's order has to match the fetch: the package's end, the rest of a long directory if there
 * is one, then the stretches from front to back. The fake platform lasts for a whole test, so a
 * loop over cases empties the connections and the package file before each Fetch.
 */
#include "app/package_delta.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/delta_answers_test.h"
#include "net/resume.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

using namespace delta_testing;
using Ending = FakeConnection::Ending;

// Entries "e0" ... of 100 KB; those in `changed` with other content.
std::string Package(const std::set<std::size_t>& changed = {},
                    std::size_t small = 0) {
  // An unchanged entry gets its index as the noise number, a changed one 1000 more, so Package()
  // and Package({2}) differ only in the data of "e2". All the data has one length, which keeps
  // every entry at the same offset in both packages.
  std::vector<ZipItem> items;
  for (std::size_t i = 0; i < 5; ++i)
    items.emplace_back("e" + std::to_string(i),
                       Noise(100000, static_cast<unsigned>(
                                         changed.count(i) ? 1000 + i : i)));
  // Small entries with long names: a directory longer than the end that
  // is fetched first.
  for (std::size_t i = 0; i < small; ++i)
    items.emplace_back(std::string(200, 'n') + std::to_string(i), "s");
  return BuildZip(items);
}

// Every byte handed over since the last restart.
class RecordingTap : public PackageTap {
 public:
  void Restart() override { bytes.clear(); }
  void Take(std::string_view more) override { bytes.append(more); }
  std::string bytes;
};

class PackageDeltaTest : public ::testing::Test {
 protected:
  // The earlier package kept, and the stretches of `wanted` that are asked
  // for: those the plan fetches, without what the package's end brings.
  std::vector<DeltaStretch> Prepare(const std::string& earlier,
                                    const std::string& wanted) {
    // Written straight to the kept name, without KeepEarlierPackage, so the package file itself
    // can stay empty.
    fake_.files.files[EarlierPackageFile(zip_)] = earlier;
    return AskedStretches(earlier, wanted, directory_);
  }
  FakeConnection& Serve(std::string answer, Ending ending = Ending::kClose) {
    FakeConnection connection;
    connection.chunks = {std::move(answer)};
    connection.ending = ending;
    fake_.tcp.connections.push_back(std::move(connection));
    return fake_.tcp.connections.back();
  }
  // The server's answers: the end, then every stretch, each from
  // `package`, unless `answer` gives another for the stretch's number.
  void ServeAll(const std::string& package,
                const std::vector<DeltaStretch>& stretches,
                std::function<std::optional<std::string>(std::size_t)>
                    answer = nullptr) {
    // Part takes the last byte inclusively, as a Range header does: a stretch at 100 of size 50 is
    // 100 to 149. No answer is queued for the rest of a long directory, so this helper suits only
    // packages whose directory lies within the end.
    Serve(Part(package, package.size() - kTail, package.size() - 1));
    for (std::size_t i = 0; i < stretches.size(); ++i) {
      const DeltaStretch& s = stretches[i];
      std::optional<std::string> other = answer ? answer(i) : std::nullopt;
      Serve(other ? *other
                  : Part(package, s.offset, s.offset + s.size - 1));
    }
  }
  DeltaResult Fetch() {
    std::unique_ptr<ProgressWindow> window = fake_.ui.CreateProgressWindow();
    ProgressDisplay progress(*window, fake_.ui, fake_.clock);
    return FetchPackageDelta(transfer_, fake_.files, progress, zip_,
                             "http://server/u.zip", "192.0.2.10", &tap_);
  }
  // Nothing of a given-up attempt is left, and the package file is as it
  // was.
  void ExpectNothingLeft() {
    // The ".next" file is where the package is put together; a successful run moves it over the
    // package file, a given-up one has to remove it.
    EXPECT_FALSE(fake_.files.FileExists(zip_ + ".next"));
    EXPECT_EQ(fake_.files.files[zip_], "");
  }

  FakePlatform fake_;
  // Declared after fake_ because its initializer uses parts of it, and members are initialized in
  // the order of their declaration.
  Transfer transfer_{fake_.tcp, fake_.clock, fake_.cancellation, {}};
  RecordingTap tap_;
  std::uint64_t directory_ = 0;
  const std::string zip_ = "/install/u.zip";
};

}  // namespace

TEST_F(PackageDeltaTest, OnlyTheChangedStretchesComeAndTheFileIsTheNewOne) {
  // 800 small entries take about 199,000 bytes of directory (46 bytes plus a name of 201 to 203
  // each), more than the 131,072 fetched first. That forces the second directory read and one more
  // request.
  for (std::size_t small : {std::size_t{0}, std::size_t{800}}) {
    SCOPED_TRACE(small ? "a directory longer than the end" : "a short one");
    fake_.tcp.connections.clear();
    fake_.tcp.sent.clear();
    fake_.files.files[zip_] = "";
    const std::string wanted = Package({1, 3}, small);
    const std::vector<DeltaStretch> stretches =
        Prepare(Package({}, small), wanted);
    // Answers is used here rather than ServeAll since the long directory needs its own answer
    // between the end and the stretches.
    for (const std::string& answer : Answers(Package({}, small), wanted))
      Serve(answer);
    const DeltaResult result = Fetch();
    ASSERT_TRUE(result.assembled) << result.given_up;
    EXPECT_TRUE(fake_.files.files[zip_] == wanted);
    EXPECT_TRUE(tap_.bytes == wanted);
    EXPECT_FALSE(fake_.files.FileExists(zip_ + ".next"));
    // "e0", "e2" and "e4" are reused. The 800 small entries are the same in both packages too, yet
    // must not raise this count.
    EXPECT_EQ(result.entries_reused, 3u);
    // Not the three unchanged entries' data (but for what the end brings).
    EXPECT_LT(result.bytes_fetched,
              static_cast<std::int64_t>(wanted.size() - 3 * 100000 + kTail +
                                        4000));
    // The sum may exceed the package's size: a reused entry lying within the end is fetched with
    // it, yet is still copied from the earlier package and counted as reused.
    EXPECT_GE(result.bytes_fetched + result.bytes_reused,
              static_cast<std::int64_t>(wanted.size()));
    // The end first without a condition; every later request only for
    // the same file.
    ASSERT_EQ(fake_.tcp.sent.size(), 1 + (small ? 1 : 0) + stretches.size());
    EXPECT_EQ(fake_.tcp.sent[0],
              "GET /u.zip   HTTP/1.0\r\nHost: server\r\nRange: bytes=-131072"
              "\r\n\r\n");
    const DeltaStretch& first = stretches.front();
    // With the long directory, request 1 fetches its missing front, so the first stretch is
    // request 2. If-Range has to repeat the first answer's ETag with its quotes.
    EXPECT_EQ(fake_.tcp.sent[small ? 2 : 1],
              "GET /u.zip   HTTP/1.0\r\nHost: server\r\nRange: bytes=" +
                  std::to_string(first.offset) + "-" +
                  std::to_string(first.offset + first.size - 1) +
                  "\r\nIf-Range: \"p2\"\r\n\r\n");
  }
}

TEST_F(PackageDeltaTest, AnythingButTheExactPartsGivesUpAndLeavesNothing) {
  const std::string earlier = Package();
  const std::string wanted = Package({2});
  const std::string tail = Part(wanted, wanted.size() - kTail,
                                wanted.size() - 1);
  const std::string whole = "HTTP/1.0 200 OK\r\nContent-Length: " +
                            std::to_string(wanted.size()) + "\r\nETag: " +
                            kEtag + "\r\n\r\n" + wanted;
  // Byte 26 is the low byte of the first local header's name length. Changing 2 ("e0") to 9 moves
  // the computed start of the data from 32 to 39, while the directory stays intact, so only the
  // check of the reused entries' data offsets can notice.
  std::string damaged = wanted;
  // The name length of a reused entry's local header, in a stretch fetched.
  damaged[26] = 9;
  struct Case {
    const char* name;
    std::function<void(const std::vector<DeltaStretch>&)> serve;
    const char* why;  // the start of the reason given
  } cases[] = {
      {"a server that ignores ranges",
       [&](auto&) { Serve(whole); },
       "The server did not send the bytes asked for"},
      {"an end without a validator",
       [&](auto&) {
         // Renaming the field keeps the rest of the answer valid, so the missing validator is the
         // sole reason to give up.
         std::string answer = tail;
         answer.replace(answer.find("ETag"), 4, "XTag");
         Serve(answer);
       },
       "the server names no ETag or Last-Modified"},
      {"an encoded package",
       [&](auto&) {
         std::string answer = tail;
         answer.insert(answer.find("\r\n") + 2, "Content-Encoding: gzip\r\n");
         Serve(answer);
       },
       "the server sends the package encoded"},
      {"a package changed on the server after its end came",
       [&](auto& stretches) {
         // The first stretch is answered properly, so the file being put together already holds
         // bytes when the whole package arrives in place of the second.
         ServeAll(wanted, stretches, [&](std::size_t i) {
           return i == 1 ? std::optional(whole) : std::nullopt;
         });
       },
       "The server did not send the bytes asked for"},
      {"a stretch with another validator",
       [&](auto& stretches) {
         ServeAll(wanted, stretches, [&](std::size_t i) {
           const DeltaStretch& s = stretches[i];
           return i == 0 ? std::optional(Part(wanted, s.offset,
                                              s.offset + s.size - 1, "\"x\""))
                         : std::nullopt;
         });
       },
       "The file on the server has changed"},
      {"a stretch of other bytes",
       [&](auto& stretches) {
         // Shifted by one byte but of the right length, so the size alone would not show the
         // mistake.
         ServeAll(wanted, stretches, [&](std::size_t i) {
           const DeltaStretch& s = stretches[i];
           return std::optional(Part(wanted, s.offset + 1, s.offset + s.size));
         });
       },
       "The server sent the bytes"},
      {"a stretch cut short",
       [&](auto& stretches) {
         // The header still promises the full length; the connection closes 10 bytes early.
         ServeAll(wanted, stretches, [&](std::size_t i) {
           const DeltaStretch& s = stretches[i];
           std::string answer = Part(wanted, s.offset, s.offset + s.size - 1);
           return std::optional(answer.substr(0, answer.size() - 10));
         });
       },
       "The server ended the connection after"},
      {"stretches that do not fit the directory",
       [&](auto& stretches) { ServeAll(damaged, stretches); },
       "the package put together is not the new one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run that gives up early leaves answers unused, and they would otherwise be served to the
    // next case.
    fake_.tcp.connections.clear();
    fake_.files.files[zip_] = "";
    c.serve(Prepare(earlier, wanted));
    const DeltaResult result = Fetch();
    EXPECT_TRUE(result.tried);
    EXPECT_FALSE(result.assembled);
    EXPECT_TRUE(result.given_up.starts_with(c.why)) << result.given_up;
    ExpectNothingLeft();
  }

  // The package itself is not asked for where no earlier one is kept, or
  // a part of this very package is kept to go on with.
  fake_.tcp.opened.clear();
  fake_.files.files.erase(EarlierPackageFile(zip_));
  EXPECT_FALSE(Fetch().tried);
  fake_.files.files[EarlierPackageFile(zip_)] = earlier;
  // Only the record's URL decides here, so its sizes and validator need not match anything served.
  fake_.files.files[ResumeRecordFile(zip_)] = ResumeRecordText(
      {"http://server/u.zip", {10, 20, "ETag", "\"p1\""}});
  EXPECT_EQ(Fetch().given_up, "a part of this package is kept to go on with");
  EXPECT_TRUE(fake_.tcp.opened.empty());
}

TEST_F(PackageDeltaTest, AHostThatDoesNotAnswerLeavesTheRestToTheFallback) {
  const std::string wanted = Package({2});
  const std::vector<DeltaStretch> stretches = Prepare(Package(), wanted);
  for (std::size_t refused : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(refused == 0 ? "the end's request" : "a stretch's");
    fake_.tcp.connections.clear();
    fake_.tcp.opened.clear();
    fake_.files.files[zip_] = "";
    std::vector<std::string> answers = Answers(Package(), wanted);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (i == refused) {
        // A refused connection yields no status line, which is what allows the second try at the
        // fallback address. The same answer is queued right behind it for that try.
        FakeConnection down;
        down.open_failure = "Connection refused";
        fake_.tcp.connections.push_back(down);
      }
      Serve(answers[i]);
    }
    const DeltaResult result = Fetch();
    ASSERT_TRUE(result.assembled) << result.given_up;
    EXPECT_TRUE(fake_.files.files[zip_] == wanted);
    // One opening more than there are answers, for the refused one. With refused == 1, openings 0
    // and 1 name the host and those from 2 on do not, since the fetch never goes back to it.
    ASSERT_EQ(fake_.tcp.opened.size(), answers.size() + 1);
    for (std::size_t i = 0; i < fake_.tcp.opened.size(); ++i)
      EXPECT_EQ(fake_.tcp.opened[i].host.empty(), i > refused) << i;
  }
}

TEST_F(PackageDeltaTest, TheUsersStopEndsItWithNothingLeft) {
  const std::string wanted = Package({2});
  ServeAll(wanted, Prepare(Package(), wanted));
  fake_.clock.step = 50;
  // The stop surfaces as a cancelled Failure; because the display reports that the user asked for
  // it, the fetch returns a result instead of rethrowing.
  fake_.plan.Fail("close-window").At(3);
  const DeltaResult result = Fetch();
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.assembled);
  ExpectNothingLeft();
  // Unwinding destroys the assembly and its output before the handler removes the ".next" file.
  EXPECT_EQ(fake_.files.open_output_files, 0);
}
