// Unpacking the package while it downloads: whatever the package and however
// its bytes arrive, the installation ends up exactly as when the complete
// file is staged, and the stream's work is used where it can be.
#include "apply/streaming_stage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>

#include "apply/apply_package.h"
#include "apply/work_folder.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

constexpr char kFolder[] = "/install/";
constexpr char kPackage[] = "/install/u.zip";
constexpr char kWork[] = "/install/.update-work";
using Stream = ApplyReport::Stream;
using Type = ZipItem::Type;

// What the installation holds, the package and the work folder aside, and
// what the apply said about it.
struct Result {
  FakeTree installation;
  ApplyReport::Outcome outcome;
  std::vector<std::string> refused;
  int staged;
  bool operator==(const Result&) const = default;
};

Result ResultOf(const FakeFiles& files, const ApplyReport& report) {
  return {files.Tree([](const std::string& path) {
            return path != kPackage && !path.starts_with(kWork);
          }),
          report.outcome, report.refused, report.staged};
}

// An installation with a program, a read-only file and a folder.
void Arrange(FakePlatform& fake, const std::string& package) {
  FakeFiles& files = fake.files;
  files.folders.insert("/install/lang");
  files.files["/install/Velto20.exe"] = "program 1";
  files.modes["/install/Velto20.exe"] = 0755;
  files.files["/install/lang/de.txt"] = "Hallo 1";
  files.modes["/install/lang/de.txt"] = 0444;
  files.files[kPackage] = package;
}

// Bytes that deflate does not shrink much, the same every run.
std::string Noise(std::size_t size) {
  std::mt19937 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Numbered lines: bytes that deflate well, unlike from one block of its
// output to the next, with matches reaching back into the block before.
std::string Lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i) + " of the log\n";
  text.resize(size);
  return text;
}

// The package staged from its complete file.
Result Sequential(const std::string& package) {
  FakePlatform fake;
  Arrange(fake, package);
  const ApplyReport report =
      ApplyPackage(fake.files, fake.ui, fake.cancellation, kPackage, kFolder);
  return ResultOf(fake.files, report);
}

// The package handed to the stream in pieces of `piece` bytes as it is
// written, then applied with what the stream unpacked. `stream_calls`
// counts the operations of the stream alone.
ApplyReport Streamed(FakePlatform& fake, const std::string& package,
                     std::size_t piece, int* stream_calls = nullptr,
                     const StreamThreading& threading = {}) {
  StreamingStage stage(fake.files, kFolder, threading);
  stage.Restart();
  for (std::size_t at = 0; at < package.size(); at += piece)
    stage.Take(std::string_view(package).substr(at, piece));
  const StreamedPackage streamed = stage.Finish();
  if (stream_calls) *stream_calls = fake.plan.calls("*");
  return ApplyPackage(fake.files, fake.ui, fake.cancellation, kPackage, kFolder,
                      &streamed);
}

// What the stream makes of `package` handed to it in one piece.
StreamedPackage StreamedInOnePiece(FakeFiles& files, const std::string& package,
                                   const StreamThreading& threading = {}) {
  StreamingStage stage(files, kFolder, threading);
  stage.Restart();
  stage.Take(package);
  return stage.Finish();
}

// A stream on its own thread with a queue of 64 KB.
StreamThreading OwnThread() {
  StreamThreading threading;
  threading.own_thread = true;
  threading.queue_bytes = 64 * 1024;
  return threading;
}

// Every deflated file whose packed bytes can be gathered unpacked on a
// thread beside the stream, whose own thread `own_thread` says.
StreamThreading Beside(bool own_thread) {
  StreamThreading threading = own_thread ? OwnThread() : StreamThreading{};
  threading.beside_from = 1;
  return threading;
}

struct PackageCase {
  std::string name;
  std::vector<ZipItem> items;
  bool stream_used;  // whether the stream can stand in for the staging
};

std::vector<PackageCase> PackageCases() {
  const std::string noise = Noise(300 * 1024);
  return {
      {"files and folders, deflated and stored",
       {{"Velto20.exe", "program 2", Type::kFile, 0755},
        {"lang/", "", Type::kFolder, 0755},
        ZipItem("lang/de.txt", "Hallo 2").Stored(),
        {"plugins/pdf/pdf.dll", "plugin 2"}},
       true},
      {"entries larger than the stream's batches",
       {{"big.bin", noise},
        ZipItem("stored.bin", noise).Stored(),
        {"zeros.bin", std::string(3 << 20, '\0')},
        {"log.txt", Lines(1 << 20)}},
       true},
      {"deflated entries with data descriptors",
       {ZipItem("Velto20.exe", "program 2").WithDataDescriptor(),
        ZipItem("big.bin", noise).WithDataDescriptor(),
        ZipItem("empty.txt", "").WithDataDescriptor()},
       true},
      {"the same name twice, an empty file and an empty folder",
       {{"a.txt", "first", Type::kFile, 0600},
        {"a.txt", "second", Type::kFile, 0755},
        {"empty.txt", ""},
        {"void/", "", Type::kFolder, 0700}},
       true},
      {"made on DOS: no Unix bits, a read-only folder attribute",
       {ZipItem("lang/", "", Type::kFolder, std::nullopt).Dos(0x11),
        ZipItem("lang/de.txt", "Hallo 2").Dos(0x01),
        ZipItem("readme.txt", "new").Dos().NameInCodePage437()},
       true},
      {"entries that are left out: a link and a name outside",
       {{"link", "/etc/passwd", Type::kLink, 0777},
        {"../outside.txt", "no"},
        {"Velto20.exe", "program 2"}},
       true},
      {"a package without entries", {}, true},
      // The stream cannot tell a link or a folder from its local header:
      // what it wrote for one goes, where that leaves no trace.
      {"a link before a file of the same name",
       {{"a.txt", "/etc/passwd", Type::kLink, 0777}, {"a.txt", "file"}},
       true},
      {"a link in a folder that stays",
       {{"lang/de.txt", "Hallo 2"},
        {"lang/link", "/etc/passwd", Type::kLink, 0777}},
       true},
      {"a folder marked by its attribute alone",
       {ZipItem("void", "").Dos(0x10), ZipItem("lang", "").Dos(0x10),
        {"lang/de.txt", "Hallo 2"}},
       true},
      {"a link, then a file below its name",
       {{"l", "../../..", Type::kLink, 0777}, {"l/x", "x"}},
       true},
      {"a file below a name, then a link of that name",
       {{"l/x", "x"}, {"l", "../../..", Type::kLink, 0777}},
       true},
      {"a file, then a file below its name",
       {{"l", "file"}, {"l/x", "x"}},
       false},
      {"a link over a file of the same name",
       {{"a.txt", "file"}, {"a.txt", "/etc/passwd", Type::kLink, 0777}},
       false},
      {"a link in a folder of its own",
       {{"Velto20.exe", "program 2"},
        {"tools/link", "/etc/passwd", Type::kLink, 0777}},
       false},
      {"a stored entry whose size follows its data",
       {ZipItem("Velto20.exe", "program 2").Stored().WithDataDescriptor()},
       false},
      {"an encrypted entry",
       {ZipItem("secret.txt", "plain").FlaggedEncrypted(),
        {"Velto20.exe", "program 2"}},
       false},
      {"a method other than stored or deflated",
       {ZipItem("Velto20.exe", "program 2").Method(12)},
       false},
      {"a damaged CRC", {ZipItem("Velto20.exe", "program 2").Crc(1)}, false},
      {"a size that lies",
       {ZipItem("Velto20.exe", "program 2").Size(4)},
       false},
      {"damaged deflated data",
       {ZipItem("Velto20.exe", "program 2").Packed("\xff\xff\xff\xff")},
       false},
  };
}

}  // namespace

TEST(StreamingStageTest, EveryPackageEndsAsWhenStagedFromItsFile) {
  for (const PackageCase& test : PackageCases()) {
    const std::string package = BuildZip(test.items);
    const Result expected = Sequential(package);
    for (std::size_t piece : {std::size_t{1}, std::size_t{128},
                              std::size_t{70000}, package.size() + 1}) {
      SCOPED_TRACE(test.name + ", pieces of " + std::to_string(piece));
      if (piece == 1 && package.size() > 100000) continue;
      FakePlatform fake;
      Arrange(fake, package);
      const ApplyReport report = Streamed(fake, package, piece);
      EXPECT_EQ(ResultOf(fake.files, report), expected);
      EXPECT_EQ(report.stream,
                test.stream_used ? Stream::kUsed : Stream::kNotUsed)
          << report.stream_not_used;
      if (!test.stream_used) {
        EXPECT_FALSE(report.stream_not_used.empty());
      }
      EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
    }
  }
}

// Unpacked beside the stream, an entry's file is written while later
// entries replace it, put a folder in its place or fail; what it finds
// wrong with its data gives the stream up as the stream itself would.
TEST(StreamingStageTest, UnpackedBesideTheStreamEveryPackageEndsTheSame) {
  for (const PackageCase& test : PackageCases()) {
    const std::string package = BuildZip(test.items);
    const Result expected = Sequential(package);
    for (bool own_thread : {false, true}) {
      for (std::size_t piece : {std::size_t{128}, std::size_t{70000}}) {
        SCOPED_TRACE(test.name + (own_thread ? ", own thread" : "") +
                     ", pieces of " + std::to_string(piece));
        FakePlatform fake;
        Arrange(fake, package);
        const ApplyReport report =
            Streamed(fake, package, piece, nullptr, Beside(own_thread));
        EXPECT_EQ(ResultOf(fake.files, report), expected);
        EXPECT_EQ(report.stream,
                  test.stream_used ? Stream::kUsed : Stream::kNotUsed)
            << report.stream_not_used;
        EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
        EXPECT_EQ(fake.files.open_output_files, 0);
      }
    }
  }
}

TEST(StreamingStageTest, EachFileIsWrittenOnceInItsPlaceInTheStage) {
  const std::string package =
      BuildZip({{"Velto20.exe", "program 2", Type::kFile, 0755},
                {"lang/", "", Type::kFolder, 0755},
                ZipItem("lang/de.txt", "Hallo 2").Stored(),
                {"../outside.txt", "no"},
                {"link", "/etc/passwd", Type::kLink, 0777}});
  FakePlatform fake;
  Arrange(fake, package);
  const StreamedPackage streamed = StreamedInOnePiece(fake.files, package);
  ASSERT_TRUE(streamed.usable()) << streamed.given_up;
  const std::string stage_folder = std::string(kWork) + "/stage/";
  // The link's target is written as a file for now; the directory says
  // later what it is. A refused name is never written.
  EXPECT_EQ(fake.files.Tree([&](const std::string& path) {
    return path.starts_with(kWork);
  }).files, (std::map<std::string, std::string>{
                {stage_folder + "Velto20.exe", "program 2"},
                {stage_folder + "lang/de.txt", "Hallo 2"},
                {stage_folder + "link", "/etc/passwd"}}));
  std::vector<std::string> paths;
  for (const StreamedEntry& entry : streamed.entries)
    paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Velto20.exe", "", "lang/de.txt",
                                             "", "link"}));

  // Staging and swapping what the stream wrote renames no more than the
  // swap of a package staged from its file.
  const int renames = fake.plan.calls("rename");
  const ApplyReport report = ApplyPackage(
      fake.files, fake.ui, fake.cancellation, kPackage, kFolder, &streamed);
  EXPECT_EQ(report.stream, Stream::kUsed) << report.stream_not_used;
  FakePlatform sequential;
  Arrange(sequential, package);
  const ApplyReport from_file = ApplyPackage(
      sequential.files, sequential.ui, sequential.cancellation, kPackage,
      kFolder);
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(fake.plan.calls("rename"), sequential.plan.calls("rename"));
  EXPECT_EQ(ResultOf(fake.files, report),
            ResultOf(sequential.files, from_file));
}

TEST(StreamingStageTest, TheRoomItTakesCountsEveryFileItKeeps) {
  // The volume has room for 1 MB beyond the margin.
  const std::string kb600(600 * 1024, '\0');
  struct Case {
    std::string name;
    std::vector<ZipItem> items;
    bool fits;
  } cases[] = {
      {"three entries of 600 KB", {{"a", kb600}, {"b", kb600}, {"c", kb600}},
       false},
      {"one entry of 1.5 MB", {{"a", std::string(1536 * 1024, '\0')}}, false},
      {"two entries of 400 KB",
       {{"a", std::string(400 * 1024, '\0')},
        {"b", std::string(400 * 1024, '\0')}},
       true},
      {"one name twice, 600 KB each", {{"a", kb600}, {"a", kb600}}, true},
      {"a refused name of 1.5 MB beside 600 KB",
       {{"../a", std::string(1536 * 1024, '\0')}, {"b", kb600}},
       true},
  };
  for (const Case& test : cases) {
    for (bool beside : {false, true}) {
      SCOPED_TRACE(test.name + (beside ? ", unpacked beside" : ""));
      const std::string package = BuildZip(test.items);
      FakePlatform fake;
      Arrange(fake, package);
      fake.files.free_space = kSpaceMargin + (1 << 20);
      EXPECT_EQ(StreamedInOnePiece(fake.files, package,
                                   beside ? Beside(false) : StreamThreading{})
                    .given_up,
                test.fits ? "" : "the unpacked package would not fit on the "
                                 "disk");
    }
  }
}

TEST(StreamingStageTest, OnItsOwnThreadEveryPackageEndsTheSame) {
  for (const PackageCase& test : PackageCases()) {
    const std::string package = BuildZip(test.items);
    const Result expected = Sequential(package);
    for (std::size_t piece : {std::size_t{128}, std::size_t{70000}}) {
      SCOPED_TRACE(test.name + ", pieces of " + std::to_string(piece));
      FakePlatform fake;
      Arrange(fake, package);
      const ApplyReport report =
          Streamed(fake, package, piece, nullptr, OwnThread());
      EXPECT_EQ(ResultOf(fake.files, report), expected);
      EXPECT_EQ(report.stream,
                test.stream_used ? Stream::kUsed : Stream::kNotUsed)
          << report.stream_not_used;
      EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
    }
  }
}

// Holds the stream's thread at a planned call until the receiving thread
// has found the queue full: both have work then, and the receiver waits.
// Released anyway once the receiver has handed over everything, so that a
// queue that never fills fails the test instead of holding it for ever.
class FullQueue {
 public:
  void HoldAt(Fault& fault) {
    fault.Holding([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return full_ || released_; });
    });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  StreamThreading Threading() {
    StreamThreading threading = OwnThread();
    threading.on_full = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      full_ = true;
      changed_.notify_all();
    };
    return threading;
  }
  bool found() {
    std::lock_guard<std::mutex> lock(mutex_);
    return full_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool full_ = false;
  bool released_ = false;
};

TEST(StreamingStageTest, BothThreadsEndCleanlyWhicheverSideStops) {
  // The stream's thread is held as it starts the large entry, until the
  // receiver, which goes on in pieces of 16 KB, finds the queue full.
  const std::string package =
      BuildZip({{"Velto20.exe", "program 2", Type::kFile, 0755},
                ZipItem("big.bin", Noise(1 << 20)).Stored(),
                {"lang/de.txt", "Hallo 2"}});
  const std::string big = std::string(kWork) + "/stage/big.bin";
  enum class Then { kGoOn, kCancel, kCut };
  const struct {
    std::string name;
    bool writer_fails;  // the held call then fails
    Then then;          // what the receiver does once the queue was full
    bool installed;     // the new installation, else the old one
    Stream stream;
  } cases[] = {
      {"the writer fails while the receiver waits on a full queue", true,
       Then::kGoOn, true, Stream::kNotUsed},
      {"the download is cancelled while both run", false, Then::kCancel,
       false, Stream::kNone},
      {"the download is cut while the queue holds data", false, Then::kCut,
       true, Stream::kUsed},
  };
  const Result old_one = Sequential(BuildZip({}));
  const Result new_one = Sequential(package);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakePlatform fake;
    Arrange(fake, package);
    FullQueue full;
    Fault& held = fake.plan.Fail("create-new").On(big).As(
        ErrorKind::kNoSpace, "No space left");
    if (!test.writer_fails) held.Passing();
    full.HoldAt(held);
    ApplyReport report;
    report.outcome = ApplyReport::Outcome::kCancelled;
    {
      StreamingStage stage(fake.files, kFolder, full.Threading());
      stage.Restart();
      auto feed = [&](bool stop_when_full) {
        for (std::size_t at = 0; at < package.size(); at += 16 * 1024) {
          if (stop_when_full && full.found()) return;
          stage.Take(std::string_view(package).substr(at, 16 * 1024));
        }
      };
      feed(test.then != Then::kGoOn);
      EXPECT_TRUE(full.found());
      full.Release();
      if (test.then == Then::kCut) {
        stage.Restart();
        feed(false);
      }
      // A cancelled download leaves the stage to its destructor.
      if (test.then != Then::kCancel) {
        const StreamedPackage streamed = stage.Finish();
        EXPECT_EQ(fake.files.TypeOf(kWork),
                  streamed.usable() ? PathType::kFolder : PathType::kNone);
        report = ApplyPackage(fake.files, fake.ui, fake.cancellation,
                              kPackage, kFolder, &streamed);
      }
    }
    EXPECT_EQ(report.stream, test.stream) << report.stream_not_used;
    EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
    const Result& expected = test.installed ? new_one : old_one;
    const Result after = ResultOf(fake.files, report);
    EXPECT_EQ(after.installation.files, expected.installation.files);
    EXPECT_EQ(after.installation.folders, expected.installation.folders);
    if (test.installed) {
      EXPECT_EQ(after, expected);
    }
  }
}

TEST(StreamingStageTest, APackageCutShortOrGrownIsStagedFromItsFile) {
  const std::string package =
      BuildZip({{"Velto20.exe", "program 2"}, {"lang/de.txt", "Hallo 2"}});
  // The file the apply reads differs from what the stream saw: cut short,
  // or grown by an entry after the stream's end.
  const std::string cut = package.substr(0, 40);  // inside the first entry
  const std::string grown = BuildZip({{"Velto20.exe", "program 2"},
                                      {"lang/de.txt", "Hallo 2"},
                                      {"extra.txt", "more"}});
  for (const auto& [seen, stored] :
       {std::pair{cut, package}, std::pair{package, grown},
        std::pair{grown, package}}) {
    FakePlatform fake;
    Arrange(fake, stored);
    const ApplyReport report = Streamed(fake, seen, 128);
    EXPECT_EQ(report.stream, Stream::kNotUsed);
    EXPECT_EQ(ResultOf(fake.files, report), Sequential(stored));
    EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
  }
}

TEST(StreamingStageTest, WhatWouldNotFitIsNotUnpackedBeforeItIsChecked) {
  // 4 MB of zeros packs into a few KB; the volume has room for 1 MB.
  const std::string package =
      BuildZip({{"Velto20.exe", "program 2"},
                {"zeros.bin", std::string(4 << 20, '\0')}});
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "unpacked beside" : "unpacked in the stream");
    FakePlatform fake;
    Arrange(fake, package);
    fake.files.free_space = kSpaceMargin + (1 << 20);
    const StreamedPackage streamed = StreamedInOnePiece(
        fake.files, package, beside ? Beside(false) : StreamThreading{});
    // Given up for the room, before the volume was full: not for a failed
    // write.
    EXPECT_EQ(streamed.given_up,
              "the unpacked package would not fit on the disk");
    EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
    // Beside the stream the entry's whole size is taken before it starts.
    if (beside) {
      EXPECT_EQ(
          fake.files.write_calls[std::string(kWork) + "/stage/zeros.bin"], 0);
    }
    const ApplyReport report = ApplyPackage(
        fake.files, fake.ui, fake.cancellation, kPackage, kFolder, &streamed);
    EXPECT_EQ(report.outcome, ApplyReport::Outcome::kNoSpace);
    EXPECT_EQ(report.stream, Stream::kNotUsed);
  }
}

// Fails each operation of the stream and of the apply in turn, the stream
// running as `threading` says.
void CheckEveryFailure(const StreamThreading& threading) {
  const std::string package =
      BuildZip({{"Velto20.exe", "program 2", Type::kFile, 0755},
                {"lang/de.txt", "Hallo 2"},
                {"plugins/pdf/pdf.dll", "plugin 2"}});
  const Result old_one = Sequential(BuildZip({}));
  const Result new_one = Sequential(package);
  FakePlatform counting;
  Arrange(counting, package);
  int stream_calls = 0;
  Streamed(counting, package, 128, &stream_calls, threading);
  const int total = counting.plan.calls("*");
  ASSERT_GT(total, 20);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("failure at operation " + std::to_string(n));
    FakePlatform fake;
    Arrange(fake, package);
    fake.plan.Fail("*").At(n).As(ErrorKind::kNoSpace, "No space left");
    const ApplyReport report =
        Streamed(fake, package, 128, nullptr, threading);
    Result after = ResultOf(fake.files, report);
    after.outcome = report.outcome;
    if (report.outcome == ApplyReport::Outcome::kApplied) {
      EXPECT_EQ(after, new_one);
    } else {
      // Nothing changed: the files are those of the old installation.
      EXPECT_EQ(after.installation.files, old_one.installation.files);
      EXPECT_EQ(after.installation.folders, old_one.installation.folders);
    }
    // A failure in the stream's own work only costs the stream.
    if (n <= stream_calls) {
      EXPECT_EQ(report.stream, Stream::kNotUsed);
      EXPECT_EQ(report.outcome, ApplyReport::Outcome::kApplied);
    }
  }
}

TEST(StreamingStageTest, EveryFailureOfTheStreamOrTheApplyLeavesOldOrNew) {
  CheckEveryFailure({});
}

// Beside the stream the order of the operations varies from run to run;
// whichever fails, the outcome is the same.
TEST(StreamingStageTest, EveryFailureWithEntriesUnpackedBesideLeavesOldOrNew) {
  CheckEveryFailure(Beside(true));
}

// The stream's thread alone uses the files while it runs, so its
// operations come in the same order as on the caller's thread.
TEST(StreamingStageTest, EveryFailureOnTheStreamsOwnThreadLeavesOldOrNew) {
  CheckEveryFailure(OwnThread());
}

TEST(StreamingStageTest, ARestartOrADiscardDropsWhatWasUnpacked) {
  // Larger than one batch, so that the stream unpacks some of it at once.
  const std::string package =
      BuildZip({ZipItem("big.bin", Noise(200 * 1024)).Stored()});
  FakePlatform fake;
  Arrange(fake, package);
  StreamingStage stage(fake.files, kFolder);
  stage.Restart();
  stage.Take(package.substr(0, 100 * 1024));
  EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kFolder);
  stage.Restart();  // a second attempt starts from nothing
  EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
  stage.Take(package.substr(0, 100 * 1024));
  stage.Discard();
  EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
  {
    StreamingStage dropped(fake.files, kFolder);
    dropped.Take(package.substr(0, 100 * 1024));
    EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kFolder);
  }
  EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);

  // An entry being unpacked beside the stream ends with it, its file
  // closed and gone, whenever the discard comes.
  const std::string zeros = BuildZip({{"zeros.bin", std::string(4 << 20, '\0')},
                                      {"Velto20.exe", "program 2"}});
  for (bool restart : {false, true}) {
    StreamingStage stage(fake.files, kFolder, Beside(true));
    stage.Restart();
    stage.Take(zeros);
    if (restart) {
      stage.Restart();
    } else {
      stage.Discard();
    }
    EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
    EXPECT_EQ(fake.files.open_output_files, 0);
  }
}
