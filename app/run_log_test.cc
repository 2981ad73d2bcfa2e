// The run log's writer: its lines, where it goes, its rotation, and that a
// log that cannot be written is only a log not written.
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/fake_platform.h"

namespace {

constexpr char kLog[] = "/install/update.log";
constexpr char kOldLog[] = "/install/update.log.1";
constexpr char kTemporaryLog[] = "/tmp/update.log";
constexpr char kOwnTemporaryLog[] = "/tmp/update-1000.log";

const std::string kStart =
    std::string("start: update ") + kUpdaterVersion + " at /install/update";

TEST(Iso8601Test, DateTimeAndOffset) {
  struct Case {
    LocalTime time;
    const char* text;
  } cases[] = {
      {{2026, 12, 16, 21, 30, 5, 60}, "2026-12-16T21:30:05+01:00"},
      {{2027, 1, 2, 3, 4, 5, 0}, "2027-01-02T03:04:05+00:00"},
      {{999, 7, 31, 23, 59, 60, -330}, "0999-07-31T23:59:60-05:30"},
      {{2026, 3, 29, 2, 0, 0, 765}, "2026-03-29T02:00:00+12:45"},
  };
  for (const Case& c : cases) EXPECT_EQ(Iso8601(c.time), c.text);
}

TEST(LogTextTest, UnprintableBytesAndPasswordsNeverReachTheLog) {
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"plain text: 200 OK", "plain text: 200 OK"},
      // A line break cannot forge a line of its own.
      {"a\r\nINFO b\tc\x7f", "a\\x0D\\x0AINFO b\\x09c\\x7F"},
      {std::string("nul\0", 4), "nul\\x00"},
      // UTF-8 stays; the bytes of the ANSI code page do not pass as it.
      {"Pr\xC3\xBC"
       "fung \xCE\xA9 \xF0\x9F\x99\x82",
       "Pr\xC3\xBC"
       "fung \xCE\xA9 \xF0\x9F\x99\x82"},
      {"\xE9t\xE9.zip", "\\xE9t\\xE9.zip"},
      {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82",
       "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE2\\x82"},
      // Overlong forms are not UTF-8 either ("/" as three bytes).
      {"a\xE0\x80\xAF" "b", "a\\xE0\\x80\\xAF" "b"},
      // Valid characters that would make a line read as another: C1
      // controls, bidirectional controls, line and paragraph separators.
      {"\xC2\x9B" "31m \xC2\x85", "\\xC2\\x9B" "31m \\xC2\\x85"},
      {"update.exe\xE2\x80\xAEtxt.zip",
       "update.exe\\xE2\\x80\\xAE" "txt.zip"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
      {"\xE2\x81\xA6\xE2\x81\xA9 \xE2\x80\x8E\xE2\x80\x8F \xD8\x9C",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9 \\xE2\\x80\\x8E\\xE2\\x80\\x8F "
       "\\xD8\\x9C"},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\xE2\\x80\\xA8" "b\\xE2\\x80\\xA9"},
      // Their neighbours stay: no-break spaces, U+2065, U+206A.
      {"\xC2\xA0 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA",
       "\xC2\xA0 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"},
      {"http://user:secret@host/u.zip", "http://user:***@host/u.zip"},
      {"connect user:p@ss@host:80", "connect user:***@host:80"},
      {"(connect a:b@c)", "(connect a:***@c)"},
      // No password here.
      {"http://host/a@b:c", "http://host/a@b:c"},
      {"mail@example.org", "mail@example.org"},
      {"C:\\Users\\me@home\\update.exe", "C:\\Users\\me@home\\update.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText(c.text), c.line) << c.text;

  const std::string cut =
      LogText(std::string(kLogLineLimit - 1, 'a') + "\xCE\xA9");
  EXPECT_EQ(cut, std::string(kLogLineLimit - 1, 'a') + "...");
}

class RunLogTest : public ::testing::Test {
 protected:
  std::string Stamped(const std::string& level, const std::string& text) {
    return "2026-12-16T21:30:05+01:00 " + level + " " + text + "\n";
  }

  FakePlatform fake_;
};

TEST_F(RunLogTest, LinesWithTimeAndLevelAfterTheHeaderAppendedOnce) {
  fake_.files.files[kLog] = "an earlier run\n";
  RunLog log(fake_.files, fake_.clock);
  log.Add(LogLevel::kInfo, "settings: installed version \"2.9\"");
  fake_.clock.local_time.second = 6;
  log.Add({{LogLevel::kWarning, "attempt 1: failed"},
           {LogLevel::kError, "apply: rolled back\nINFO forged"}});
  // Nothing reaches the disk before the end of the run.
  EXPECT_EQ(fake_.files.files[kLog], "an earlier run\n");
  EXPECT_EQ(log.Write(), kLog);
  EXPECT_EQ(fake_.files.files[kLog],
            "an earlier run\n" + Stamped("INFO", kStart) +
                Stamped("INFO", "settings: installed version \"2.9\"") +
                "2026-12-16T21:30:06+01:00 WARN attempt 1: failed\n"
                "2026-12-16T21:30:06+01:00 ERROR apply: rolled back\\x0AINFO "
                "forged\n");
  EXPECT_EQ(fake_.files.write_calls[kLog], 1);
  EXPECT_EQ(fake_.files.open_output_files, 0);
}

TEST_F(RunLogTest, ALogThisRunWouldTakePastTheLimitBecomesTheOldOne) {
  const std::size_t run = Stamped("INFO", kStart).size();
  struct Case {
    const char* name;
    std::size_t size;  // of the log before the run
    bool renamed;
  } cases[] = {
      {"reaches the limit", kLogSizeLimit - run, false},
      {"passes it by a byte", kLogSizeLimit - run + 1, true},
      {"already past it", kLogSizeLimit + 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    const std::string before(c.size, 'x');
    fake.files.files[kLog] = before;
    fake.files.files[kOldLog] = "the oldest";
    EXPECT_EQ(RunLog(fake.files, fake.clock).Write(), kLog);
    if (c.renamed) {
      EXPECT_EQ(fake.files.files[kOldLog], before);
      EXPECT_EQ(fake.files.files[kLog], Stamped("INFO", kStart));
    } else {
      EXPECT_EQ(fake.files.files[kOldLog], "the oldest");
      EXPECT_EQ(fake.files.files[kLog], before + Stamped("INFO", kStart));
      EXPECT_EQ(fake.files.files[kLog].size(), kLogSizeLimit);
    }
  }
  // Without an old one, the first renaming makes it.
  fake_.files.files[kLog] = std::string(kLogSizeLimit, 'x');
  EXPECT_EQ(RunLog(fake_.files, fake_.clock).Write(), kLog);
  EXPECT_EQ(fake_.files.files[kOldLog].size(), kLogSizeLimit);
}

TEST_F(RunLogTest, AFolderThatCannotBeWrittenSendsTheLogToTheTemporaryFolder) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    std::optional<std::string> written;
  } cases[] = {
      {"not opened",
       [](FakePlatform& f) {
         f.plan.Fail("append").On(kLog).As(ErrorKind::kAccessDenied);
       },
       kTemporaryLog},
      {"not written",
       [](FakePlatform& f) {
         f.plan.Fail("write").On(kLog).As(ErrorKind::kNoSpace);
       },
       kTemporaryLog},
      {"not renamed at the limit",
       [](FakePlatform& f) {
         f.files.files[kLog] = std::string(kLogSizeLimit, 'x');
         f.plan.Fail("rename").On(kLog).As(ErrorKind::kInUse);
       },
       kTemporaryLog},
      {"an old log that is a folder",
       [](FakePlatform& f) {
         f.files.files[kLog] = std::string(kLogSizeLimit, 'x');
         f.files.folders.insert(kOldLog);
       },
       kTemporaryLog},
      {"a log that is a folder",
       [](FakePlatform& f) { f.files.folders.insert(kLog); }, kTemporaryLog},
      {"neither folder",
       [](FakePlatform& f) {
         f.plan.Fail("append").FromThenOn().As(ErrorKind::kAccessDenied);
       },
       std::nullopt},
      // Other users share the temporary folder: never into their file, nor
      // through a link or into a folder of that name.
      {"another user's log in the temporary folder",
       [](FakePlatform& f) {
         f.plan.Fail("append").On(kLog);
         f.files.files[kTemporaryLog] = "theirs";
         f.files.others_files.insert(kTemporaryLog);
       },
       kOwnTemporaryLog},
      {"a link in the temporary folder",
       [](FakePlatform& f) {
         f.plan.Fail("append").On(kLog);
         f.files.links[kTemporaryLog] = "/install/Velto20.exe";
       },
       kOwnTemporaryLog},
      {"a folder in the temporary folder",
       [](FakePlatform& f) {
         f.plan.Fail("append").On(kLog);
         f.files.folders.insert(kTemporaryLog);
       },
       kOwnTemporaryLog},
      {"both names another user's",
       [](FakePlatform& f) {
         f.plan.Fail("append").On(kLog);
         for (const char* path : {kTemporaryLog, kOwnTemporaryLog}) {
           f.files.files[path] = "theirs";
           f.files.others_files.insert(path);
         }
       },
       std::nullopt},
      {"no temporary folder",
       [](FakePlatform& f) {
         f.plan.Fail("append").On(kLog);
         f.plan.Fail("temp-folder");
       },
       std::nullopt},
      {"out of memory",
       [](FakePlatform& f) {
         f.plan.Fail("append").As(ErrorKind::kOutOfMemory);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    c.arrange(fake);
    const std::map<std::string, std::string> before = fake.files.files;
    RunLog log(fake.files, fake.clock);
    EXPECT_EQ(log.Write(), c.written);
    if (c.written) {
      EXPECT_EQ(fake.files.files[*c.written], Stamped("INFO", kStart));
    } else {
      EXPECT_EQ(fake.files.files, before);
    }
  }

  // Where the program lies is unknown: the temporary folder has the log.
  fake_.plan.Fail("locate");
  EXPECT_EQ(RunLog(fake_.files, fake_.clock).Write(), kTemporaryLog);
  EXPECT_EQ(fake_.files.files[kTemporaryLog],
            Stamped("INFO", std::string("start: update ") + kUpdaterVersion +
                                " at an unknown path"));
}

}  // namespace
