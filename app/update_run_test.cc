// The whole run through fakes: every outcome of the update check and the
// update sequence, as the user and the system see it.
#include "app/update_run.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

#include "app/delta_answers_test.h"
#include "app/package_delta.h"
#include "app/run_log.h"
#include "apply/package_signature.h"
#include "apply/recovery.h"
#include "apply/swap.h"
#include "net/fetch.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

// The four lines in the order ParseSettings reads them: package address, installed version,
// document address, fallback address. The hosts differ from those in kNewer, so a connection in
// the log tells which source its address came from.
constexpr char kSettings[] =
    "http://pkg.example/u.zip\r\n2.9\r\nhttp://doc.example/update.txt\r\n"
    "192.0.2.10\r\n";
// The package file's path comes from the updater's folder, before the settings are read. It
// therefore stays u.zip even where the document names u3.zip.
constexpr char kPackage[] = "/install/u.zip";

// The true Content-Length lets a fetch tell a complete body from one cut short. For
// "Version=2.9\n" it is 12, the byte count that the run's log then reports.
std::string Response(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A connection that opens and gives the whole response in one chunk. Tests queue these in the
// order the run opens them: the document first, then the package.
FakeConnection Serves(const std::string& body) {
  FakeConnection connection;
  connection.chunks = {Response(body)};
  return connection;
}

// A connection that fails while opening. It still takes one place in the queue and one "connect"
// event, but no request is recorded for it, so indexes into tcp.opened and tcp.sent drift apart
// after it.
FakeConnection Refused() {
  FakeConnection connection;
  connection.open_failure = "Connection refused";
  return connection;
}

const std::string kNewer =
    "Version=3.0\nUpdateURL=http://files.example/u3.zip\nDetails=192.0.2.20\n";

// The package of version 3.0: a new main program.
const std::string kPackageBytes = BuildZip({{"Velto20.exe", "version 3.0"}});

// An installation of version 2.9 on a fake platform. fake_.log is the ordered record of what the
// user and the system see, such as connections, boxes, ended processes and launches; the updater's
// own log is a file, /install/update.log.
class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.files.files["/install/main_serial.txt"] = kSettings;
    // Three processes, of which just number 7 may be ended: 8 is the updater itself, and 9 has the
    // main program's name but runs from another folder. A match by file name alone would add
    // "terminate 9" to the log and fail the tests that compare it whole.
    fake_.processes.running = {{7, "/install/Velto20.exe"},
                               {8, "/install/update"},
                               {9, "/elsewhere/Velto20.exe"}};
    fake_.files.files["/install/Velto20.exe"] = "version 2.9";
  }

  // Builds a new UpdateRun for each call, as a new process would, while fake_ keeps its files,
  // boxes and log. A test that calls this more than once has to reset what the earlier run left.
  Ending Run() {
    return UpdateRun(fake_.platform, {{"-open", "report.txt"}}).Run();
  }

  FakePlatform fake_;
  // What LaunchMainProgram leaves in the log when the start works: the start, then the quit
  // request. It closes the expected log of the runs that end as kLaunched, since nothing may
  // follow the quit.
  const std::vector<std::string> launch_ = {
      "start Velto20.exe  -open report.txt", "quit"};
  const std::string update_start_ = "box Update: Update Start.";
  // Compared letter for letter with the box the run shows, so it must match kServerErrorCaption
  // and kServerErrorText exactly as they stand.
  const std::string sever_error_ = "box Error: Update Sever Error.";
};

// An installation of version 2.9 whose server gives `connections` in turn.
void Install29(FakePlatform& fake,
               const std::vector<FakeConnection>& connections) {
  // The settings file keeps saying 2.9 whatever the run installs, as the updater does not rewrite
  // it here. The same document therefore makes an update due again in a later run on the same
  // fake.
  fake.files.files["/install/main_serial.txt"] = kSettings;
  fake.files.files["/install/Velto20.exe"] = "version 2.9";
  fake.tcp.connections = {connections.begin(), connections.end()};
}

// Lets an expected log be written as literal events mixed with ready lists such as launch_. The
// parts are joined in the order given, and an empty part adds nothing.
std::vector<std::string> Join(
    std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST_F(UpdateRunTest, NoNewerVersionLaunchesWithoutFetchingThePackage) {
  // The same version as installed is not newer, so the run goes from the verdict straight to the
  // launch. It takes no folder lock, ends no process and shows no box.
  fake_.tcp.connections = {Serves("Version=2.9\n")};
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.log, Join({{"connect doc.example"}, launch_}));
  // The request is compared byte for byte, the three spaces before HTTP/1.0 included.
  EXPECT_EQ(fake_.tcp.sent.at(0),
            "GET /update.txt   HTTP/1.0\r\nHost: doc.example\r\n\r\n");
  // The document fetch empties an earlier package.
  EXPECT_EQ(fake_.files.files[kPackage], "");
}

TEST_F(UpdateRunTest, NewerVersionIsDownloadedAppliedAndLaunched) {
  // There is no earlier package in the folder, so the attempt to build from one makes no request,
  // and the whole download takes the second connection. With an earlier package in place the queue
  // would need the answers to the delta requests as well.
  fake_.tcp.connections = {Serves(kNewer), Serves(kPackageBytes)};
  EXPECT_EQ(Run(), Ending::kLaunched);
  // The running main program goes before anything is shown; the package
  // comes from the document's address, not from the settings.
  EXPECT_EQ(fake_.log,
            Join({{"connect doc.example", "terminate 7", update_start_,
                   "connect files.example", "cd /install/"},
                  launch_}));
  // The start box carries no icon, unlike the failure boxes, which use kError.
  EXPECT_EQ(fake_.ui.boxes.at(0).icon, BoxIcon::kNone);
  EXPECT_EQ(fake_.tcp.sent.at(1),
            "GET /u3.zip   HTTP/1.0\r\nHost: files.example\r\n\r\n");
  // The package stays in place after the install. The next run keeps it as the earlier package and
  // may then fetch just what changed.
  EXPECT_EQ(fake_.files.files[kPackage], kPackageBytes);
  EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 3.0");
  // The stage, the backups and the lock all live in this folder. Run gives the lock back once
  // RunToItsEnd has returned, so the folder can be gone at the end even though it was locked
  // during the update.
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
  EXPECT_EQ(fake_.ui.progress.front(), "open");
  EXPECT_EQ(fake_.ui.progress.back(), "close");
}

TEST_F(UpdateRunTest, AnotherUpdaterChangingTheFolderKeepsThisRunOut) {
  // Another updater (another session, another runtime folder) holds the
  // work folder's lock: this run neither recovers nor updates anything.
  const std::string lock = "/install/.update-work/lock";
  // The two places where RunSteps asks for the lock: before undoing an interrupted update, and
  // after a newer version was found. In both, a lock held elsewhere leads to the launch of the
  // main program.
  struct Case {
    const char* name;
    bool unfinished_work;
    std::vector<FakeConnection> connections;
  } cases[] = {
      {"an update is due", false, {Serves(kNewer), Serves(kPackageBytes)}},
      {"an interrupted update is in the folder", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files.files["/install/main_serial.txt"] = kSettings;
    fake.files.files["/install/Velto20.exe"] = "version 2.9";
    fake.processes.running = {{7, "/install/Velto20.exe"}};
    fake.files.folders.insert("/install/.update-work");
    fake.files.files[lock] = "";
    // Makes the lock file one that another process holds. A folder that has no locks at all is a
    // different case: HoldFolderLock then lets the run go on.
    fake.files.locked_elsewhere.insert(lock);
    if (c.unfinished_work)
      fake.files.files["/install/.update-work/journal"] = "update-journal 2\n";
    fake.tcp.connections = {c.connections.begin(), c.connections.end()};
    EXPECT_EQ(UpdateRun(fake.platform, {{"x"}}).Run(), Ending::kLaunched);
    // The lock is asked for before the main program is ended and before the start box. A run that
    // is kept out must not close a program that the user is working with.
    EXPECT_TRUE(fake.processes.terminated.empty());
    EXPECT_TRUE(fake.ui.boxes.empty());
    EXPECT_EQ(fake.files.files["/install/Velto20.exe"], "version 2.9");
    // With an update due, the document is fetched before the lock is tried, which makes one
    // connection. With unfinished work the lock comes first, before the settings are read, which
    // makes none.
    EXPECT_LE(fake.tcp.opened.size(), 1u);
    // Checks both directions: the journal of the interrupted update must still be there for the
    // updater that holds the lock, and the other case must not have gained one.
    EXPECT_EQ(c.unfinished_work,
              fake.files.FileExists("/install/.update-work/journal"));
    EXPECT_NE(fake.files.files["/install/update.log"].find(
                  "WARN lock: another updater is changing this installation"),
              std::string::npos);
    EXPECT_EQ(fake.processes.started.size(), 1u);
  }
}

TEST_F(UpdateRunTest, DocumentUnreachableShowsTheServerErrorThenLaunches) {
  // The first refusal is for the document's own host, the second for the fallback address from the
  // settings. The document's text is then empty, which counts as version "" and is not newer than
  // 2.9, so the run ends in a normal launch.
  fake_.tcp.connections = {Refused(), Refused()};
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.log,
            Join({{"connect doc.example", "connect 192.0.2.10", sever_error_},
                  launch_}));
}

TEST_F(UpdateRunTest, HostThatFailsFallsBackToTheDocumentsAddress) {
  // The document names a new server address; the package's host fails and
  // the second attempt goes there.
  fake_.tcp.connections = {Serves(kNewer), Refused(), Serves(kPackageBytes)};
  EXPECT_EQ(Run(), Ending::kLaunched);
  // Index 0 is the document and index 1 the refused files.example, so index 2 is the second
  // attempt. Its peer has an address and no host name, which is why the request below carries an
  // empty Host.
  EXPECT_EQ(fake_.tcp.opened.at(2), (TcpPeer{"", "192.0.2.20", 80}));
  // Index 1 here is the third connection, because the refused one sent nothing.
  EXPECT_EQ(fake_.tcp.sent.at(1), "GET /u3.zip   HTTP/1.0\r\nHost: \r\n\r\n");
  EXPECT_EQ(fake_.files.files[kPackage], kPackageBytes);
}

TEST_F(UpdateRunTest, PackageUnreachableOpensTheBrowserAndStaysOpen) {
  fake_.tcp.connections = {Serves(kNewer), Refused(), Refused()};
  // The one ending in this sequence that skips LaunchMainProgram without a failure being thrown.
  // The main program was ended already and is not started again; the updater stays open beside the
  // browser, and the exit code is 1.
  EXPECT_EQ(Run(), Ending::kAbandoned);
  EXPECT_EQ(fake_.log,
            (std::vector<std::string>{"connect doc.example", "terminate 7",
                                      update_start_, "connect files.example",
                                      "connect 192.0.2.20", sever_error_,
                                      "browse http://files.example/u3.zip"}));
  // A quit request would close the updater's window, which kAbandoned leaves to the user.
  EXPECT_EQ(fake_.ui.quit_requests, 0);
  // The progress window is gone before the box.
  EXPECT_EQ(fake_.ui.progress, (std::vector<std::string>{"open", "close"}));
}

TEST_F(UpdateRunTest, ADownloadCutAnywhereInstallsNothingAndLeavesNoStage) {
  // Larger than the stream's batches, so that it has unpacked some of the
  // package when the connection ends.
  std::string program(200 * 1024, 'p');
  // Every seventh byte is replaced by the low bits of its position, so the data is not one
  // repeated letter and a misplaced batch would show. The entry is stored uncompressed below,
  // which keeps the package above its 204800 bytes.
  for (std::size_t i = 0; i < program.size(); i += 7) program[i] = char(i);
  const std::string package = BuildZip(
      {ZipItem("Velto20.exe", program).Stored(), {"lang/de.txt", "Hallo 3"}});
  using Ending = FakeConnection::Ending;
  for (Ending end : {Ending::kReset, Ending::kClose, Ending::kTlsCut}) {
    // The cuts step by a ninth of the package: 0, which is the header alone, then one ninth, two
    // ninths and so on. The loop condition keeps each cut short of the full size, so no round is a
    // complete download.
    for (std::size_t cut = 0; cut < package.size(); cut += package.size() / 9) {
      SCOPED_TRACE("ending " + std::to_string(static_cast<int>(end)) +
                   " after " + std::to_string(cut));
      FakePlatform fake;
      fake.files.files["/install/main_serial.txt"] = kSettings;
      fake.files.files["/install/Velto20.exe"] = "version 2.9";
      FakeConnection cut_short;
      cut_short.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: " +
                          std::to_string(package.size()) + "\r\n\r\n" +
                          package.substr(0, cut)};
      // The three endings are a reset, an orderly close and a cut TLS stream. The orderly close
      // matters most: without the comparison with Content-Length it would look like the end of a
      // complete package.
      cut_short.ending = end;
      // The same cut twice, once for each address, so that the second attempt cannot rescue the
      // download.
      fake.tcp.connections = {Serves(kNewer), cut_short, cut_short};
      // However the connection ends before Content-Length, the attempt
      // fails, the second one too, and the browser shows the package.
      EXPECT_EQ(UpdateRun(fake.platform, {{"-open", "report.txt"}}).Run(),
                ::Ending::kAbandoned);
      // One connection for the document and two for the package. A third package attempt would
      // show here as four.
      EXPECT_EQ(fake.tcp.opened.size(), 3u);
      EXPECT_EQ(fake.log.back(), "browse http://files.example/u3.zip");
      EXPECT_EQ(fake.files.files["/install/Velto20.exe"], "version 2.9");
      EXPECT_FALSE(fake.files.FileExists("/install/lang/de.txt"));
      // The stream had begun to unpack into this folder. RunSteps discards the stream before it
      // shows the server error, and a stage left behind would look like the remains of a run that
      // died.
      EXPECT_EQ(fake.files.TypeOf("/install/.update-work"), PathType::kNone);
    }
  }
}

TEST_F(UpdateRunTest, FailuresThatAbandonTheRun) {
  // Failures that leave RunSteps as exceptions. RunToItsEnd turns each into a log line and an
  // error box and returns kAbandoned, so the last event is a box and neither a start nor a quit
  // follows.
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    std::vector<std::string> log_tail;
  } cases[] = {
      {"package file cannot be created for the document",
       [](FakePlatform& f) {
         // The document fetch creates the package file first to empty it, so the run fails before
         // any connection is needed.
         f.plan.Fail("create").On(kPackage).As(ErrorKind::kAccessDenied,
                                               "Access denied");
       },
       {"box Update: Access denied."}},
      {"browser cannot be driven",
       [](FakePlatform& f) {
         // Both addresses fail, which leads to the browser step. The browse event is recorded
         // although the call fails, so it stands before the failure box in the expected tail.
         f.tcp.connections = {Serves(kNewer), Refused(), Refused()};
         f.plan.Fail("browse").As(ErrorKind::kOther, "Class not registered");
       },
       {"browse http://files.example/u3.zip",
        "box Update: Class not registered."}},
      {"package address that is no web address",
       [](FakePlatform& f) {
         // No Details line, so the second address stays the one from the settings. The download
         // completes from neither, the server error is shown, and the browser step then refuses
         // the address because it is not http or https.
         f.tcp.connections = {
             Serves("Version=3.0\nUpdateURL=file:///etc/"
                    "passwd\n")};
       },
       {sever_error_,
        "box Update: The update cannot be shown in the web browser: "
        "\"file:///etc/passwd\" is not a web address. Only http:// and "
        "https:// addresses are opened."}},
      {"package file cannot be created for the package",
       [](FakePlatform& f) {
         f.tcp.connections = {Serves(kNewer)};
         // The first creation is the document fetch emptying the file and must succeed. The second
         // belongs to the package download, after the start box, which is why that box opens the
         // expected tail.
         f.plan.Fail("create").On(kPackage).At(2).As(ErrorKind::kAccessDenied,
                                                     "Access denied");
       },
       {update_start_, "box Update: Access denied."}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files.files["/install/main_serial.txt"] = kSettings;
    c.arrange(fake);
    EXPECT_EQ(UpdateRun(fake.platform, {}).Run(), Ending::kAbandoned);
    EXPECT_TRUE(fake.processes.started.empty());
    EXPECT_EQ(fake.ui.boxes.back().icon, BoxIcon::kError);
    // A progress window that was opened is closed again.
    EXPECT_EQ(fake.ui.progress.size() % 2, 0u);
    // Checked with ASSERT because the next statement counts back from the end of the log. A log
    // shorter than the tail would put the iterator before its beginning.
    ASSERT_GE(fake.log.size(), c.log_tail.size());
    EXPECT_EQ(std::vector<std::string>(fake.log.end() - c.log_tail.size(),
                                       fake.log.end()),
              c.log_tail);
  }
}

TEST_F(UpdateRunTest, ApplyProblemsAreShownBeforeTheLaunch) {
  // Reports that end in a launch all the same. ApplyReportTexts turns each into one box, whether
  // nothing was installed or just some entries were refused; none of these packages was assembled
  // from an earlier one, so no second fetch is due.
  struct Case {
    const char* name;
    std::string package;
    std::string box;
  } cases[] = {
      {"damaged entry: nothing installed",
       BuildZip({{"a.txt", "a"}, ZipItem("Velto20.exe", "version 3.0").Crc(1)}),
       "The update could not be installed: Velto20.exe: The entry's data "
       "does not match its CRC-32 checksum. Nothing was installed."},
      {"refused entry: the rest installed",
       BuildZip({{"../a.txt", "a"}, {"Velto20.exe", "version 3.0"}}),
       "The update is incomplete. These entries of u.zip were not "
       "written:\n../a.txt: refused, the name contains \"..\""},
      {"no archive", "garbage",
       "The update package /install/u.zip cannot be read as a ZIP archive: "
       "The file is too short for a ZIP archive. Nothing was installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's fake serves all the cases, so the events and boxes of the case before would
    // otherwise be counted with this one's.
    fake_.log.clear();
    fake_.ui.boxes.clear();
    // Each case's package comes whole: no earlier one is kept.
    fake_.files.files.erase("/install/u.zip");
    fake_.tcp.connections = {Serves(kNewer), Serves(c.package)};
    EXPECT_EQ(Run(), Ending::kLaunched);
    // The start box and one problem box. ASSERT, as the next line reads the second element.
    ASSERT_EQ(fake_.ui.boxes.size(), 2u);
    EXPECT_EQ(fake_.ui.boxes[1], (ShownBox{"Update", c.box, BoxIcon::kError}));
    // The last three events are the box, the start and the quit, which proves the order: the user
    // reads what went wrong before the main program comes up.
    EXPECT_EQ(std::vector<std::string>(fake_.log.end() - 3, fake_.log.end()),
              Join({{"box Update: " + c.box}, launch_}));
  }
}

TEST_F(UpdateRunTest, AFileInUseForTheWholeRunRollsTheUpdateBack) {
  // A second file of the same package whose own replacement is not hindered. It shows that the
  // install is all or nothing: a.txt must end as it was because Velto20.exe could not be changed.
  fake_.files.files["/install/a.txt"] = "old a";
  // It can be neither replaced nor moved aside.
  for (const char* operation : {"replace", "rename"})
    fake_.plan.Fail(operation)
        .On("/install/Velto20.exe")
        .FromThenOn()
        .As(ErrorKind::kInUse, "The file is in use");
  fake_.tcp.connections = {
      Serves(kNewer),
      Serves(BuildZip({{"a.txt", "new a"}, {"Velto20.exe", "version 3.0"}}))};
  EXPECT_EQ(Run(), Ending::kLaunched);
  ASSERT_EQ(fake_.ui.boxes.size(), 2u);
  // The box names the file that stopped the update and says that everything was put back. A user
  // who reads it can close what holds the file and start the updater again.
  EXPECT_EQ(fake_.ui.boxes[1].text,
            "The update could not be installed: Velto20.exe could not be "
            "replaced: The file is in use. Every file was put back as it was.");
  EXPECT_EQ(fake_.files.files["/install/a.txt"], "old a");
  EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 2.9");
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
  EXPECT_EQ(std::vector<std::string>(fake_.log.end() - 2, fake_.log.end()),
            launch_);
}

TEST_F(UpdateRunTest, AnInterruptedUpdateIsRolledBackBeforeAnythingElse) {
  // A run that died between moving the old program aside and moving the
  // new one in.
  fake_.files.folders.insert("/install/.update-work");
  // The old program lies in the backup folder and is missing from its place. The journal names two
  // steps: "new new.txt", which is undone by removing the file, and "replace Velto20.exe", which
  // is undone by moving the backup back.
  fake_.files.folders.insert("/install/.update-work/backup");
  fake_.files.files["/install/.update-work/backup/Velto20.exe"] = "version 2.9";
  fake_.files.files.erase("/install/Velto20.exe");
  fake_.files.files["/install/new.txt"] = "added by 3.0";
  fake_.files.files["/install/.update-work/journal"] =
      "update-journal 1\nnew new.txt\nreplace Velto20.exe\nend\n";
  // After a complete recovery the run carries on with the normal check, so one connection is
  // needed. The version is not newer, which keeps the restored files visible for the checks below.
  fake_.tcp.connections = {Serves("Version=2.9\n")};
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 2.9");
  EXPECT_FALSE(fake_.files.FileExists("/install/new.txt"));
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
  // A recovery that worked is told in the log alone; RecoveryText gives no text for it.
  EXPECT_TRUE(fake_.ui.boxes.empty());

  // One that cannot be undone now is reported, and nothing else is tried.
  FakePlatform fake;
  fake.files.files["/install/main_serial.txt"] = kSettings;
  fake.files.folders.insert("/install/.update-work");
  fake.files.files["/install/.update-work/journal"] =
      "update-journal 1\nnew new.txt\nend\n";
  fake.files.files["/install/new.txt"] = "added by 3.0";
  // The added file cannot be removed, so the recovery fails. RunSteps then shows the box and
  // launches at once, before it reads the settings.
  fake.plan.Fail("remove").On("/install/new.txt").As(ErrorKind::kOther,
                                                     "Input/output error");
  EXPECT_EQ(UpdateRun(fake.platform, {}).Run(), Ending::kLaunched);
  ASSERT_EQ(fake.ui.boxes.size(), 1u);
  EXPECT_TRUE(fake.ui.boxes[0].text.starts_with(
      "An interrupted update could not be undone: "));
  // No new update may start on top of one that is half undone: its journal and backups would mix
  // with those still needed.
  EXPECT_TRUE(fake.tcp.opened.empty());
  // The journal stays, so that a later start finds the unfinished work and can try to undo it
  // again.
  EXPECT_EQ(fake.files.TypeOf("/install/.update-work/journal"),
            PathType::kFile);

  // One whose journal is damaged keeps what it cannot place, says so once,
  // and the run goes on.
  FakePlatform damaged;
  damaged.files.files["/install/main_serial.txt"] = kSettings;
  damaged.files.folders.insert("/install/.update-work");
  damaged.files.folders.insert("/install/.update-work/backup");
  // In this journal the backup has a number for its name, and the line that should tell where file
  // 1 belongs cannot be read. The file may be the one copy of the old version, so it is kept and
  // not deleted.
  damaged.files.files["/install/.update-work/backup/1"] = "version 2.9";
  damaged.files.files["/install/.update-work/journal"] =
      "update-journal 2\nreplace 1 garbage\n";
  // Two documents, one for each of the two runs below.
  damaged.tcp.connections = {Serves("Version=2.9\n"), Serves("Version=2.9\n")};
  EXPECT_EQ(UpdateRun(damaged.platform, {}).Run(), Ending::kLaunched);
  ASSERT_EQ(damaged.ui.boxes.size(), 1u);
  EXPECT_TRUE(damaged.ui.boxes[0].text.starts_with(
      "An interrupted update could not be undone completely"));
  // The backup is moved, with its folder, under kept-1 inside the work folder. There it no longer
  // counts as unfinished work.
  EXPECT_EQ(damaged.files.files["/install/.update-work/kept-1/backup/1"],
            "version 2.9");
  // Unlike the failed recovery above, this one shows its box and still goes on to the update
  // check.
  EXPECT_EQ(damaged.tcp.opened.size(), 1u);
  damaged.ui.boxes.clear();
  // The second run finds the kept files but nothing unfinished, so it must not repeat the message.
  EXPECT_EQ(UpdateRun(damaged.platform, {}).Run(), Ending::kLaunched);
  EXPECT_TRUE(damaged.ui.boxes.empty());
}

TEST_F(UpdateRunTest, RunningOutOfMemoryReachesTheFailureBoxWithoutLaunch) {
  // The second call of this operation runs out of memory while the package of two files is
  // handled. Memory can run out at any step, so it is caught around the whole run and not by the
  // step itself.
  fake_.plan.Fail("create-new").At(2).As(ErrorKind::kOutOfMemory);
  fake_.tcp.connections = {Serves(kNewer),
                           Serves(BuildZip({{"a.txt", "a"}, {"b.txt", "b"}}))};
  EXPECT_EQ(Run(), Ending::kAbandoned);
  EXPECT_EQ(fake_.log.back(), "box Update: Out of memory.");
  // The newline directly after the text is part of the check: this failure names no operation and
  // no file, unlike the others in the log.
  EXPECT_NE(fake_.files.files["/install/update.log"].find(
                " ERROR failure: out-of-memory: Out of memory\n"),
            std::string::npos);
  // The main program is not started after a failure that no step handled, and no quit is
  // requested, so the updater stays open with exit code 1.
  EXPECT_TRUE(fake_.processes.started.empty());
  EXPECT_EQ(fake_.ui.quit_requests, 0);
}

namespace {

// Runs with a publisher's key built in, against a package signed (or not)
// for the version the document names.
class SignedUpdateTest : public UpdateRunTest {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    // sodium_init returns 0 the first time, 1 when the library was ready already and -1 on
    // failure, so later tests in the same process pass as well. It has to come before the key pair
    // is made.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key_, secret_key_);
  }

  // Makes the value of the document's Signature line as a publisher would: hash the package, join
  // version and hash into one message, sign that with the secret key, encode the result as base64.
  std::string Sign(const std::string& package, const std::string& version) {
    const std::string hash = PackageSha256Hex(
        [&, offset = std::size_t{0}](char* buffer, std::size_t size) mutable {
          // Plays the part of a file read: copies at most size bytes from offset on and moves
          // offset along. At the end of the package copy returns 0, which ends the hashing. The
          // lambda is mutable because offset lives inside it from one call to the next.
          std::size_t count = package.copy(buffer, size, offset);
          offset += count;
          return count;
        });
    // The version is part of what is signed. A valid signature for an old package therefore cannot
    // be used to offer that package under a newer version number.
    const std::string message = SignedMessage(version, hash);
    unsigned char signature[crypto_sign_BYTES];
    // The length is not asked for, as a detached signature has the fixed size crypto_sign_BYTES.
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_);
    return EncodeBase64(signature, sizeof signature);
  }

  // Runs with the fixture's public key, given either to the constructor or as a resource of the
  // program. With stamped the constructor gets an empty key, so the check can succeed just through
  // the resource.
  Ending RunWithKey(const std::string& document, const std::string& package,
                    bool stamped = false) {
    fake_.tcp.connections = {Serves(document), Serves(package)};
    const std::string key = EncodeBase64(public_key_, sizeof public_key_);
    // The line end after the key must be dropped when it is read, as a key file pasted into the
    // resource may bring one. The resource stays in fake_ for later runs of the same test.
    if (stamped) fake_.files.resources["UPDATE_PUBLIC_KEY"] = key + "\r\n";
    return UpdateRun(fake_.platform, {{"-open", "report.txt"}},
                     stamped ? "" : key)
        .Run();
  }

  // A new pair for each test, as SetUp runs before each. Signatures made in one test therefore do
  // not verify in another.
  unsigned char public_key_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace

TEST_F(SignedUpdateTest, SignedPackageIsApplied) {
  for (bool stamped : {false, true}) {
    SCOPED_TRACE(stamped ? "key stamped into the program" : "key built in");
    fake_.log.clear();
    // Without this the first round's package would be kept as an earlier one, and the second round
    // would ask for parts of the package instead of all of it.
    fake_.files.files.erase("/install/u.zip");
    fake_.files.files["/install/Velto20.exe"] = "version 2.9";
    // Signed for "3.0", the version that kNewer names. Package and version both have to match for
    // the update to be applied.
    const std::string document =
        kNewer + "Signature=" + Sign(kPackageBytes, "3.0") + "\n";
    EXPECT_EQ(RunWithKey(document, kPackageBytes, stamped), Ending::kLaunched);
    EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 3.0");
  }
}

TEST_F(SignedUpdateTest, UnverifiedPackageIsDeletedAndTheProgramStartsAsItWas) {
  // The served text is no archive, which does not matter here: the signature is checked before
  // ApplyPackage reads the file. If the check were skipped, the box would speak of an unreadable
  // archive and the comparison of its text would fail.
  struct Case {
    const char* name;
    std::string signature_line;
    std::string served;
  } cases[] = {
      {"flipped byte", "Signature=" + Sign("PK-package", "3.0"), "PK-packagf"},
      {"signed for another version", "Signature=" + Sign("PK-package", "2.0"),
       "PK-package"},
      {"no signature line", "", "PK-package"},
      {"malformed", "Signature=%%%", "PK-package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.log.clear();
    fake_.ui.boxes.clear();
    // The case without a signature just gets a blank line at the end of the document.
    EXPECT_EQ(RunWithKey(kNewer + c.signature_line + "\n", c.served),
              Ending::kLaunched);
    // Asked with count, because files[kPackage] would create the entry that must be missing.
    // Deleting the refused package also keeps the next run from taking it as its earlier package.
    EXPECT_EQ(fake_.files.files.count(kPackage), 0u);
    // The start box and the refusal. There is no second download, as that is reserved for packages
    // put together from an earlier one.
    ASSERT_EQ(fake_.ui.boxes.size(), 2u);
    EXPECT_EQ(fake_.ui.boxes[1].icon, BoxIcon::kError);
    EXPECT_TRUE(fake_.ui.boxes[1].text.starts_with(
        "The update could not be verified: "));
    // Nothing was extracted: the box comes right after the download, then
    // the main program starts again.
    EXPECT_EQ(std::vector<std::string>(fake_.log.end() - 3, fake_.log.end()),
              Join({{"box Update: " + fake_.ui.boxes[1].text}, launch_}));
  }
}

TEST_F(UpdateRunTest, WithoutAKeySignaturesAreNotChecked) {
  // The value is no valid signature. With an empty key CheckSignature returns before it looks at
  // the document's signature, and the package is not hashed while it downloads.
  fake_.tcp.connections = {Serves(kNewer + "Signature=%%%\n"),
                           Serves(kPackageBytes)};
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.ui.boxes.size(), 1u);  // "Update Start." only
  EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 3.0");
}

TEST_F(UpdateRunTest, AFailedDocumentIsNeverActedOn) {
  // Past the document cap on both addresses: the text of neither attempt
  // counts, whatever it says.
  const std::string long_document =
      "Version=3.0\n" + std::string(kTextCap, '#') + "\n";
  fake_.tcp.connections = {Serves(long_document), Serves(long_document)};
  EXPECT_EQ(Run(), Ending::kLaunched);
  // The same events as for a server that cannot be reached: no process is ended and no start box
  // is shown, because the verdict is made on an empty text.
  EXPECT_EQ(fake_.log,
            Join({{"connect doc.example", "connect 192.0.2.10", sever_error_},
                  launch_}));
}

TEST_F(UpdateRunTest, APackageThatCannotBeWrittenStopsTheUpdate) {
  // The document fetch empties the package file without writing to it, so the first write that
  // fails is one of the package's bytes.
  fake_.plan.Fail("write").On(kPackage).As(ErrorKind::kNoSpace,
                                           "No space left on device");
  fake_.tcp.connections = {Serves(kNewer), Serves(kPackageBytes)};
  EXPECT_EQ(Run(), Ending::kLaunched);
  // No second attempt and no browser: the disk, not the server, failed.
  EXPECT_EQ(fake_.log,
            Join({{"connect doc.example", "terminate 7", update_start_,
                   "connect files.example",
                   "box Update: The update could not be downloaded: not "
                   "enough disk space in /install/. Nothing was installed."},
                  launch_}));
  // The part that was written is removed, which also frees space on the full disk.
  EXPECT_FALSE(fake_.files.FileExists(kPackage));
  EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 2.9");
}

TEST_F(UpdateRunTest, ClosingTheProgressWindowStartsTheMainProgramAsItWas) {
  // A package larger than a few receives: the user closes the window while
  // it comes.
  const std::string package =
      BuildZip({ZipItem("Velto20.exe", std::string(100000, 'v')).Stored()});
  // The second package is there for an attempt that must not happen. Closing the window is a
  // decision of the user and not a failure of the server.
  fake_.tcp.connections = {Serves(kNewer), Serves(package), Serves(package)};
  fake_.clock.step = 20;
  // The second time the run asks about the window, the answer is that the user closed it. The
  // download has started by then and is not complete.
  fake_.plan.Fail("close-window").At(2);
  EXPECT_EQ(Run(), Ending::kLaunched);
  // No second attempt, no box, no browser: the main program starts again.
  EXPECT_EQ(fake_.log,
            Join({{"connect doc.example", "terminate 7", update_start_,
                   "connect files.example"},
                  launch_}));
  EXPECT_EQ(fake_.ui.progress.back(), "close");
  // A part of a package must not stay, as the next run would take the file for an earlier package.
  EXPECT_FALSE(fake_.files.FileExists(kPackage));
  EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 2.9");
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
  const std::string log = fake_.files.files["/install/update.log"];
  EXPECT_NE(log.find("WARN package: the user stopped the download; nothing "
                     "was installed"),
            std::string::npos)
      << log;
  // Stopping the download is a normal ending: the main program was started, so the exit code is 0
  // and not the 2 of a cancelled run.
  EXPECT_NE(log.find("INFO end: launched (exit code 0)"), std::string::npos);
}

TEST_F(UpdateRunTest, ACancelledRunEndsAtOnceAndChangesNothing) {
  // Cancelled at each look the run takes: in the package's download, in
  // its staging, in its swap.
  FakePlatform probe;
  probe.files.files["/install/main_serial.txt"] = kSettings;
  probe.files.files["/install/Velto20.exe"] = "version 2.9";
  const std::string package = BuildZip(
      {{"Velto20.exe", "version 3.0"}, {"a.txt", "a"}, {"b/c.txt", "c"}});
  probe.tcp.connections = {Serves(kNewer), Serves(package)};
  EXPECT_EQ(UpdateRun(probe.platform, {}).Run(), Ending::kLaunched);
  const int looks = probe.plan.calls("cancel");
  // Guards the loop: with few or no looks counted it would pass while testing next to nothing.
  ASSERT_GT(looks, 5);
  for (int n = 1; n <= looks; ++n) {
    SCOPED_TRACE("cancelled at look " + std::to_string(n));
    FakePlatform fake;
    fake.files.files["/install/main_serial.txt"] = kSettings;
    fake.files.files["/install/Velto20.exe"] = "version 2.9";
    fake.tcp.connections = {Serves(kNewer), Serves(package)};
    // The first n - 1 looks find nothing and look n finds the request. Small numbers fall in the
    // download, larger ones in the staging and the swap, where files may have been changed already
    // and have to be put back.
    fake.plan.Fail("cancel").At(n);
    EXPECT_EQ(UpdateRun(fake.platform, {}).Run(), Ending::kCancelled);
    // Holds for the last look too, so there is no point where a cancelled run leaves the new
    // program beside an ending of kCancelled.
    EXPECT_EQ(fake.files.files["/install/Velto20.exe"], "version 2.9");
    EXPECT_FALSE(fake.files.FileExists("/install/a.txt"));
    EXPECT_EQ(fake.files.TypeOf("/install/.update-work"), PathType::kNone);
    // A cancelled run does not start the main program, although it ended it before the download.
    // Whoever cancelled wants the updater gone at once.
    EXPECT_TRUE(fake.processes.started.empty());
    EXPECT_EQ(fake.ui.boxes.size(), 1u);  // "Update Start." only
  }
}

namespace {

// The log's lines without their time, which the fake clock keeps at one.
std::vector<std::string> LogLines(const std::string& text) {
  constexpr std::string_view kTime = "2026-12-16T21:30:05+01:00 ";
  std::vector<std::string> lines;
  // Cuts the text at its newlines. "T a\nT b\n" gives "a" and "b": after the last newline start
  // equals the size and the loop ends, so no empty line is added. A last line without a newline is
  // taken up to the end of the text.
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    EXPECT_TRUE(line.starts_with(kTime)) << line;
    // Asked again because EXPECT does not stop the test. A line without the time stays whole
    // instead of losing its first characters, and so shows up readable in the failure message.
    if (line.starts_with(kTime)) line.remove_prefix(kTime.size());
    lines.emplace_back(line);
  }
  return lines;
}

// True when `expected` are lines of `lines` in that order; says which one
// is missing otherwise.
::testing::AssertionResult HasLinesInOrder(
    const std::vector<std::string>& lines,
    const std::vector<std::string>& expected) {
  auto from = lines.begin();
  for (const std::string& line : expected) {
    // Whole lines are compared, and lines in between are passed over. In a log of a, b, c the
    // expected a, c is found, while c, a fails: after c nothing is left in which to find a.
    from = std::find(from, lines.end(), line);
    if (from == lines.end()) {
      // The complete log goes into the message, since a missing line is often there with one word
      // different.
      std::string all;
      for (const std::string& each : lines) all += "\n  " + each;
      return ::testing::AssertionFailure()
             << "missing (in order): " << line << "\nlog:" << all;
    }
    // Steps past the line just found, so an expected line that is listed twice needs two lines in
    // the log.
    ++from;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(UpdateRunTest, TheLogTellsWhatEachRunDid) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  // Used by the refused signature alone. The other cases leave their key empty, and their log says
  // that the signature was not checked.
  const std::string key = EncodeBase64(public_key, sizeof public_key);
  // 55 entries that are refused for the ".." in their names, from ../0 to ../54. The log lists the
  // first 50, up to ../49, and sums up the rest as 55 - 50 = 5 more.
  std::vector<ZipItem> left_out;
  for (int i = 0; i < 55; ++i)
    left_out.push_back({"../" + std::to_string(i), "x"});
  // One good entry among the refused ones, so that the update still counts as installed, with one
  // file staged and replaced.
  left_out.push_back({"Velto20.exe", "version 3.0"});

  const std::string start = std::string("INFO start: update ") +
                            kUpdaterVersion + " at /install/update";
  const std::string settings =
      "INFO settings: installed version \"2.9\", document "
      "http://doc.example/update.txt";
  const std::string newer =
      "INFO document: version \"3.0\" is newer than \"2.9\"; lines used: "
      "Version, UpdateURL, Details";
  const std::string launched = "INFO end: launched (exit code 0)";
  struct Case {
    const char* name;
    std::vector<FakeConnection> connections;
    std::function<void(FakePlatform&)> arrange;
    std::string key;
    // The lines that must appear in this order; others may stand between them, so a case lists
    // what it is about and leaves out the rest. Texts are complete after the time, level word
    // included.
    std::vector<std::string> lines;
  } cases[] = {
      {"no update",
       {Serves("Version=2.9\n")},
       nullptr,
       "",
       {start, settings,
        "INFO document attempt 1: doc.example:80 \"HTTP/1.0 200 OK\", 12 "
        "bytes in 0 ms",
        "INFO document: version \"2.9\" is not newer than \"2.9\"; lines "
        "used: Version",
        "INFO launch: Velto20.exe  -open report.txt", launched}},
      {"update applied",
       {Serves(kNewer), Serves(kPackageBytes)},
       nullptr,
       "",
       {start, settings, newer,
        "INFO package: http://files.example/u3.zip, second address "
        "192.0.2.20",
        "INFO package attempt 1: files.example:80 \"HTTP/1.0 200 OK\", " +
            std::to_string(kPackageBytes.size()) + " bytes in 0 ms",
        "INFO signature: not checked, the program knows no publisher's key",
        "INFO apply: staged from what was unpacked while downloading",
        "INFO apply: installed; staged 1, added 0, replaced 1",
        "INFO launch: Velto20.exe  -open report.txt", launched}},
      {"document unreachable",
       {Refused(), Refused()},
       nullptr,
       "",
       {start, settings,
        "WARN document attempt 1: doc.example:80 no status line, 0 bytes in "
        "0 ms, failed: unreachable: Connection refused (connect doc.example)",
        "WARN document attempt 2: 192.0.2.10:80 no status line, 0 bytes in "
        "0 ms, failed: unreachable: Connection refused (connect 192.0.2.10)",
        "ERROR document: received from neither address",
        "INFO document: version \"\" is not newer than \"2.9\"; lines used: "
        "none",
        launched}},
      {"package unreachable",
       {Serves(kNewer), Refused(), Refused()},
       nullptr,
       "",
       {newer,
        "WARN package attempt 2: 192.0.2.20:80 no status line, 0 bytes in 0 "
        "ms, failed: unreachable: Connection refused (connect 192.0.2.20)",
        "ERROR package: received from neither address",
        "WARN end: abandoned, the updater stays open until it is closed "
        "(exit code 1)"}},
      {"package redirected",
       {Serves(kNewer),
        [] {
          // The answer has no body, just the new address. The redirect is followed within attempt
          // 1, which is why the log shows two lines with that number, the second for port 443 of
          // the new host.
          FakeConnection moved;
          moved.chunks = {
              "HTTP/1.1 302 Found\r\nLocation: https://cdn.example/s/u3.zip"
              "\r\n\r\n"};
          return moved;
        }(),
        Serves(kPackageBytes)},
       nullptr,
       "",
       {newer,
        "INFO package attempt 1: files.example:80 \"HTTP/1.1 302 Found\" "
        "redirects to https://cdn.example/s/u3.zip",
        "INFO package attempt 1: cdn.example:443 \"HTTP/1.0 200 OK\", " +
            std::to_string(kPackageBytes.size()) + " bytes in 0 ms",
        "INFO apply: installed; staged 1, added 0, replaced 1", launched}},
      {"signature refused",
       {Serves(kNewer), Serves(kPackageBytes)},
       nullptr,
       key,
       {newer,
        "ERROR signature: refused, the update document carries no "
        "signature; the package was deleted",
        "INFO launch: Velto20.exe  -open report.txt", launched}},
      {"damaged package",
       {Serves(kNewer),
        Serves(BuildZip({ZipItem("Velto20.exe", "version 3.0").Crc(1)}))},
       nullptr,
       "",
       {newer,
        "INFO apply: staged from the complete package, as the stream could "
        "not be used: an entry's data does not match its size and CRC-32",
        "ERROR apply: not installed, damaged: The entry's data does not "
        "match its CRC-32 checksum (read Velto20.exe); nothing installed",
        launched}},
      {"rolled back",
       {Serves(kNewer), Serves(kPackageBytes)},
       [](FakePlatform& f) {
         // Moving the old program aside is refused as well as replacing it, and for good, so
         // retries do not help. The log names the rename as the operation that failed last.
         for (const char* operation : {"replace", "rename"})
           f.plan.Fail(operation)
               .On("/install/Velto20.exe")
               .FromThenOn()
               .As(ErrorKind::kInUse, "The file is in use");
       },
       "",
       {newer,
        "ERROR apply: rolled back, in-use: The file is in use (rename "
        "Velto20.exe); every changed file was put back (staged 1, added 0, "
        "replaced 0)",
        launched}},
      {"entries left out",
       {Serves(kNewer), Serves(BuildZip(left_out))},
       nullptr,
       "",
       {"WARN apply: left out ../0: refused, the name contains \"..\"",
        "WARN apply: left out ../49: refused, the name contains \"..\"",
        "WARN apply: left out 5 more, not listed",
        "INFO apply: installed; staged 1, added 0, replaced 1"}},
      {"a failure no step handles",
       {},
       [](FakePlatform& f) {
         // Fails in the document fetch, so no connections are queued. The log line adds the
         // operation and the path, which the box does not show.
         f.plan.Fail("create").On(kPackage).As(ErrorKind::kAccessDenied,
                                               "Access denied");
       },
       "",
       {settings,
        "ERROR failure: access-denied: Access denied (create "
        "/install/u.zip)",
        "WARN end: abandoned, the updater stays open until it is closed "
        "(exit code 1)"}},
      {"main program missing",
       {Serves("Version=2.9\n")},
       [](FakePlatform& f) {
         // The launch line is written before the start is tried, so a program that is missing
         // leaves both lines: the command that was meant and the reason it failed.
         f.plan.Fail("start").As(ErrorKind::kNotFound,
                                 "No such file or directory");
       },
       "",
       {"INFO launch: Velto20.exe  -open report.txt",
        "ERROR launch: failed, not-found: No such file or directory (start "
        "Velto20.exe)",
        "ERROR end: the main program could not be started (exit code 1)"}},
      {"no settings file",
       {},
       [](FakePlatform& f) { f.files.files.erase("/install/main_serial.txt"); },
       "",
       {start,
        "WARN settings: /install/main_serial.txt not found; nothing to check",
        "INFO launch: Velto20.exe  -open report.txt", launched}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    Install29(fake, c.connections);
    // After Install29, because a case may take away what that put there, such as the settings
    // file. Cases without a change hold an empty function, which would throw if it were called.
    if (c.arrange) c.arrange(fake);
    // The ending is not compared here, as the end line of the log names it together with its exit
    // code.
    UpdateRun(fake.platform, {{"-open", "report.txt"}}, c.key).Run();
    EXPECT_TRUE(HasLinesInOrder(
        LogLines(fake.files.files["/install/update.log"]), c.lines));
  }
}

TEST_F(UpdateRunTest, ALogThatCannotBeWrittenChangesNothingOfTheRun) {
  // The same runs with every log file refused: the same boxes, the same
  // events, the same ending, and no file of the log anywhere.
  const std::vector<FakeConnection> runs[] = {
      {Serves("Version=2.9\n")},
      {Serves(kNewer), Serves(kPackageBytes)},
      {Serves(kNewer), Refused(), Refused()},
  };
  for (const std::vector<FakeConnection>& connections : runs) {
    FakePlatform plain;
    FakePlatform refused;
    // Refuses appending to any file from the first call on. The log may be tried under more than
    // one path, and none of them may work.
    refused.plan.Fail("append").FromThenOn().As(ErrorKind::kAccessDenied,
                                                "Permission denied");
    for (FakePlatform* fake : {&plain, &refused})
      Install29(*fake, connections);
    const Ending ending = UpdateRun(plain.platform, {}).Run();
    // The run without trouble is the measure, so the test needs no expected events of its own and
    // stays right when the sequence changes.
    EXPECT_EQ(UpdateRun(refused.platform, {}).Run(), ending);
    EXPECT_EQ(refused.log, plain.log);
    EXPECT_EQ(refused.ui.boxes, plain.ui.boxes);
    EXPECT_EQ(refused.ui.quit_requests, plain.ui.quit_requests);
    plain.files.files.erase("/install/update.log");
    // With the log taken out of the plain run, both sets of files must be equal. That covers the
    // installation and the package, and a log file that the refused run had written under another
    // name would show as a difference.
    EXPECT_EQ(refused.files.files, plain.files.files);
  }
}

TEST_F(UpdateRunTest, BoxesThatCannotBeShownAreLoggedAndTheRunGoesOn) {
  // Each run with every box refused does what it does when the user closes
  // each box: the same events, the same ending, the same files; only the
  // log tells what was never shown.
  const std::string damaged =
      "The update could not be installed: Velto20.exe: The entry's data does "
      "not match its CRC-32 checksum. Nothing was installed.";
  struct Case {
    const char* name;
    std::vector<FakeConnection> connections;
    // Caption and text of each box, in order.
    std::vector<std::pair<std::string, std::string>> not_shown;
  } cases[] = {
      {"update applied",
       {Serves(kNewer), Serves(kPackageBytes)},
       {{"Update", "Update Start."}}},
      {"document unreachable",
       {Refused(), Refused()},
       {{"Error", "Update Sever Error."}}},
      {"damaged package",
       {Serves(kNewer),
        Serves(BuildZip({ZipItem("Velto20.exe", "version 3.0").Crc(1)}))},
       {{"Update", "Update Start."}, {"Update", damaged}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform shown;
    FakePlatform refused;
    // Each box fails from the first on. ShowBox catches the failure and logs the text, since an
    // exception here would abandon an update because of a message.
    refused.plan.Fail("box").FromThenOn().As(ErrorKind::kOther,
                                             "No desktop to show it on");
    for (FakePlatform* fake : {&shown, &refused})
      Install29(*fake, c.connections);
    const Ending ending = UpdateRun(shown.platform, {}).Run();
    EXPECT_EQ(UpdateRun(refused.platform, {}).Run(), ending);
    // Equal although no box was shown: the event is recorded when a box is asked for. It proves
    // that the same boxes were tried in the same places.
    EXPECT_EQ(refused.log, shown.log);
    EXPECT_EQ(shown.ui.boxes.size(), c.not_shown.size());
    EXPECT_TRUE(refused.ui.boxes.empty());
    std::vector<std::string> lines;
    for (const auto& [caption, text] : c.not_shown) {
      // The text comes first, as it is what the user missed; the reason and the caption follow.
      // The log is the one place where it can still be read.
      lines.push_back("WARN box: \"" + text +
                      "\" could not be shown: other: No desktop to show it "
                      "on (box " + caption + ")");
    }
    const std::string log = refused.files.files["/install/update.log"];
    EXPECT_TRUE(HasLinesInOrder(LogLines(log), lines)) << log;
    EXPECT_EQ(refused.ui.quit_requests, shown.ui.quit_requests);
    // The two logs differ on purpose, by the lines checked above, so both are removed before the
    // remaining files are compared.
    shown.files.files.erase("/install/update.log");
    refused.files.files.erase("/install/update.log");
    EXPECT_EQ(refused.files.files, shown.files.files);
  }
}

TEST_F(SignedUpdateTest, APackagePutTogetherWronglyIsFetchedWhole) {
  using namespace delta_testing;
  // Three entries, of which lib/b.dat has the same seed in each package and so can be reused. The
  // noise is stored uncompressed, so its bytes appear unchanged in the server's answers, where the
  // test can find and alter them.
  const auto package = [](const std::string& program, unsigned seed) {
    return BuildZip({ZipItem("lib/a.dat", Noise(200000, seed)).Stored(),
                     ZipItem("lib/b.dat", Noise(200000, 2)).Stored(),
                     {"Velto20.exe", program}});
  };
  const std::string earlier = package("version 2.9", 1);
  // Against the earlier package, lib/a.dat and the program differ. These two have to be fetched,
  // which gives the "reused 1 of 3 entries" in the log.
  const std::string wanted = package("version 3.0", 3);
  const std::size_t a_data = wanted.find(Noise(200000, 3).substr(0, 64));
  struct Case {
    const char* name;
    bool signed_package;
    // With a signature the wrong byte is caught by CheckSignature, before anything is applied.
    // Without one it is caught by ApplyPackage, as the entry no longer matches its CRC-32. Both
    // paths must lead to the second, whole download.
    bool wrong_byte;  // in the fetched data of lib/a.dat
  } cases[] = {
      {"signed", true, false},
      {"signed, a wrong byte", true, true},
      {"unsigned", false, false},
      {"unsigned, a wrong byte", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.log.clear();
    fake_.ui.boxes.clear();
    fake_.files.files["/install/Velto20.exe"] = "version 2.9";
    // Lies where a run before would have left it. The updater moves it aside before the document
    // fetch empties the package file.
    fake_.files.files[kPackage] = earlier;
    const std::string document =
        kNewer +
        (c.signed_package ? "Signature=" + Sign(wanted, "3.0") + "\n" : "");
    fake_.tcp.connections = {Serves(document)};
    for (std::string answer : Answers(earlier, wanted)) {
      const std::size_t at = answer.find(Noise(200000, 3).substr(0, 64));
      // Flips the lowest bit of one byte, 100 bytes into the data of lib/a.dat. Just the answer
      // that carries this data is changed, so the archive's structure stays whole and the error
      // lies in the content alone.
      if (c.wrong_byte && at != std::string::npos) answer[at + 100] ^= 1;
      FakeConnection connection;
      connection.chunks = {answer};
      fake_.tcp.connections.push_back(connection);
    }
    ASSERT_NE(a_data, std::string::npos);
    // Queued last, after the answers for the parts. A correct assembly leaves it unused; a wrong
    // one takes it, as the second round of the download does not try the earlier package again.
    fake_.tcp.connections.push_back(Serves(wanted));
    const std::string key = EncodeBase64(public_key_, sizeof public_key_);
    EXPECT_EQ(UpdateRun(fake_.platform, {{"-open", "report.txt"}},
                        c.signed_package ? key : "")
                  .Run(),
              Ending::kLaunched);
    EXPECT_EQ(fake_.files.files["/install/Velto20.exe"], "version 3.0");
    // Must be the true data in all four cases, which after a wrong byte means that the whole
    // package was installed and not the assembled one.
    EXPECT_EQ(fake_.files.files["/install/lib/a.dat"], Noise(200000, 3));
    EXPECT_EQ(fake_.ui.boxes.size(), 1u);  // "Update Start." alone
    // The whole package is asked for only after a wrong one.
    EXPECT_EQ(fake_.tcp.connections.empty(), c.wrong_byte);
    // The earlier package is kept beside the new one and is not changed by the assembly, even when
    // its result was refused.
    EXPECT_EQ(fake_.files.files[EarlierPackageFile(kPackage)], earlier);
    std::string& log = fake_.files.files["/install/update.log"];
    // Stands in the log after a wrong byte too: putting the package together succeeded, and the
    // error was found afterwards.
    EXPECT_NE(log.find("put together from the earlier package: reused 1 of "
                       "3 entries"),
              std::string::npos);
    EXPECT_EQ(log.find("is not the package; the whole package is "
                       "downloaded") != std::string::npos,
              c.wrong_byte);
    // The next run appends to the same file. Without this the refusal of one case would be found
    // again in the next, where it must be missing.
    log.clear();
  }
}
