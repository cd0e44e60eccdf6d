// The files pellix keeps for itself (the log's lock file, the registry's backing file and the
// lock files of its named mutexes) as a user meets them: a link that someone put where such a
// file belongs, symbolic or hard, is refused with the reason, and nothing is written through it.
// A file-size limit that the log or the registry's block cannot grow past ends no run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ownpidnamespace.h"
#include "pellixruns.h"
#include "standin.h"
#include "temphome.h"

namespace {

using testsupport::ProgramResult;
using testsupport::StandIn;

// A document of `size` bytes that is not pellix's.
std::string DocumentText(size_t size) {
  std::string text;
  while (text.size() < size) text += "A line of someone's document, " + std::to_string(text.size()) + ".\n";
  text.resize(size);
  return text;
}

bool Present(const std::string& path) {
  struct stat status = {};
  return lstat(path.c_str(), &status) == 0;
}

enum class Link { SYMBOLIC, HARD };

std::string Reason(Link link) { return link == Link::SYMBOLIC ? "Is a symbolic link" : "Has another name (a hard link)"; }

class BookkeepingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir((world.Home() + "/.config").c_str(), 0700));
    ASSERT_EQ(0, mkdir(Config().c_str(), 0700));
  }

  std::string Config() const { return world.Home() + "/.config/qnzrp/"; }
  std::string Block() const { return Config() + "QNYVRegistry.memory_4096"; }
  // A status run finds no server and leaves the registry's block `length` bytes long.
  void ExpectOffWithABlockOf(off_t length) {
    const ProgramResult run = world.RunPellix({"-S"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(kBanner + "Sarvel Server is Off\n", run.out);
    struct stat status = {};
    ASSERT_EQ(0, stat(Block().c_str(), &status));
    EXPECT_EQ(length, status.st_size);
  }
  // Puts a link at `path` to a document of `size` bytes (a dangling symbolic link for size 0).
  void LinkToDocument(const std::string& path, size_t size, Link link = Link::SYMBOLIC) {
    if (size > 0) testsupport::WriteFileText(document, DocumentText(size));
    if (link == Link::SYMBOLIC) {
      ASSERT_EQ(0, symlink(document.c_str(), path.c_str())) << path;
    } else {
      ASSERT_EQ(0, ::link(document.c_str(), path.c_str())) << path;
    }
  }
  void ExpectDocumentUntouched(size_t size) {
    if (size == 0) {
      EXPECT_FALSE(Present(document));
    } else {
      EXPECT_EQ(DocumentText(size), testsupport::ReadFileText(document));
    }
  }

  StandIn world;
  const std::string document = world.Home() + "/document.txt";
};

// The rotation lock file of the default log and of a log named by -Vf: a link there costs the
// run its rotation, not the document behind the link; the run itself goes on.
TEST_F(BookkeepingFilesTest, LinkAsTheLogsLockFile) {
  const std::string logs = world.Home() + "/logs/";
  ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
  struct Case {
    std::vector<std::string> args;
    std::string lockFile;
  };
  const Case cases[] = {{{"-S"}, Config() + ".logfile.lock"}, {{"-Vf", logs + "app.log", "-S"}, logs + ".app.lock"}};
  for (const Case& c : cases) {
    for (const Link link : {Link::SYMBOLIC, Link::HARD}) {
      SCOPED_TRACE(c.lockFile + ": " + Reason(link));
      LinkToDocument(c.lockFile, 3900, link);
      const ProgramResult run = world.RunPellix(c.args);
      EXPECT_EQ(0, run.exitCode) << run.err;
      EXPECT_EQ(kBanner + "Sarvel Server is Off\n", run.out);
      // The run goes on without rotation, so the line says the way out where there is one.
      const std::string remedy = link == Link::HARD ? "; remove the other name to let pellix use it" : "";
      EXPECT_NE(std::string::npos, run.err.find("error: failed to open lockfile " + c.lockFile +
                                                ", cannot rotate logs (" + Reason(link) + ")" + remedy + "\n"))
          << run.err;
      ExpectDocumentUntouched(3900);
      ASSERT_EQ(0, unlink(c.lockFile.c_str()));
    }
  }
}

// The registry's backing file and the lock files of the registry and of a server start: a link
// there, to a document or to nothing, is an error with the reason; the document keeps every
// byte (a short one is not grown to the block's length) and a missing one is not made. The
// file is there (a link is), so it is said to be refused on opening, not to be missing or
// unmade, and the error that ends the run names it and what the user can do about it.
TEST_F(BookkeepingFilesTest, LinkAsARegistryOrStartFile) {
  struct Case {
    std::string file;
    size_t documentSize;
    Link link;
    std::vector<std::string> args;
    std::string record;  // before the reason
    std::string ends;    // the last line: the always-shown error before the file's path
  };
  const std::string registry = "error: Failed to read the server registry: its ";
  const std::string start = "error: Failed to start server: its lock file ";
  const Case cases[] = {
      {"QNYVRegistry.memory_4096", 6000, Link::SYMBOLIC, {"-S"}, "Failed to open file for shared memory at path ",
       registry + "file "},
      {"QNYVRegistry.memory_4096", 0, Link::SYMBOLIC, {"-S"}, "Failed to open file for shared memory at path ",
       registry + "file "},
      {"QNYVRegistry.memory_4096", 100, Link::HARD, {"-S"}, "Failed to open file for shared memory at path ",
       registry + "file "},
      {"QNYVRegistry.mutex", 0, Link::SYMBOLIC, {"-S"}, "Failed to open mutex QNYVRegistry.mutex: ",
       registry + "lock file "},
      {"QNYVRegistry.mutex", 100, Link::HARD, {"-S"}, "Failed to open mutex QNYVRegistry.mutex: ",
       registry + "lock file "},
      {"PellixServerStart.mutex", 0, Link::SYMBOLIC, {"-s"}, "Failed to open mutex PellixServerStart.mutex: ", start},
      {"PellixServerStart.mutex", 100, Link::HARD, {"-s"}, "Failed to open mutex PellixServerStart.mutex: ", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " to a document of " + std::to_string(c.documentSize) + " bytes: " + Reason(c.link));
    const std::string path = Config() + c.file;
    // An earlier case's run may have made the file.
    unlink(path.c_str());
    LinkToDocument(path, c.documentSize, c.link);
    const ProgramResult run = world.RunPellix(c.args);
    const std::string record = c.record + (c.record.find("shared memory") != std::string::npos
                                               ? path + " (" + Reason(c.link) + ")"
                                               : Reason(c.link));
    EXPECT_NE(std::string::npos, run.err.find(record)) << run.err;
    const std::string remedy = c.link == Link::HARD
                                   ? " has another name (a hard link); remove the other name to let pellix use it\n"
                                   : " could not be opened: Is a symbolic link\n";
    EXPECT_TRUE(run.err.ends_with("\n" + c.ends + path + remedy)) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("does not exist")) << run.err;
    EXPECT_NE(0, run.exitCode) << run.err;
    ExpectDocumentUntouched(c.documentSize);
    ASSERT_EQ(0, unlink(path.c_str()));
    unlink(document.c_str());
  }
}

// A copy of the configuration folder made with hard links (`cp -al`, as a backup may be made)
// gives every file of pellix's another name. The files stay refused, and the reason is said
// once: the error that ends each run needing a server names the files and what to do, and a
// run that needs none ends with it as a warning. Once the copy is gone, the server that ran
// all along is seen and stopped again.
TEST_F(BookkeepingFilesTest, ACopyMadeWithHardLinksIsNamedInTheErrorThatEndsTheRun) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  ASSERT_TRUE(world.Start());
  const std::string registryText = world.RegistryText();
  const std::string copy = world.Home() + "/config-copy";
  ASSERT_EQ(0, testsupport::RunProgram("/bin/cp", {"-al", world.Home() + "/.config", copy}).exitCode);
  const std::string reason = "Failed to read the server registry: its lock file " + Config() +
                             "QNYVRegistry.mutex and its file " + Config() +
                             "QNYVRegistry.memory_4096 have other names (hard links); remove the other names to let "
                             "pellix use them\n";
  const UnreadableRegistryRun cases[] = {
      {{"-S"}, kFailureStatus, "error: " + reason},
      {{"-P", "-c"}, kFailureStatus, "error: " + reason},
      {{"-k"}, kFailureStatus, "error: " + reason},
      {{"-t"}, kFailureStatus, "error: " + reason + "error: Failed to find list of servers\n"},
      {{"-v"}, 0, "warning: " + reason},
  };
  for (const UnreadableRegistryRun& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(c.status, run.exitCode);
    ExpectRegistryReasonSaidOnce(run, reason, c.ends);
    for (const char* wrong : {"does not exist", "Failed to create"}) {
      EXPECT_EQ(std::string::npos, run.err.find(wrong)) << run.err;
    }
  }
  EXPECT_TRUE(world.IsRunning());
  EXPECT_EQ(registryText, world.RegistryText());

  ASSERT_EQ(0, testsupport::RunProgram("/bin/rm", {"-rf", copy}).exitCode);
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", world.RunPellix({"-S"}).out);
  const ProgramResult stop = world.RunPellix({"-k"});
  EXPECT_EQ(0, stop.exitCode) << stop.err;
  EXPECT_TRUE(world.WaitForRegistered(false, 60000));  // a guard: the stand-in unregisters as it ends
}

// A backing file longer than the block is the registry's all the same; it is used as it is,
// never cut to the block's length.
TEST_F(BookkeepingFilesTest, LongerRegistryFileKeepsItsLength) {
  testsupport::WriteFileText(Block(), std::string(6000, '\0'));
  ExpectOffWithABlockOf(6000);
}

// A file-size limit at or below the log's end ends no run: the run does what was asked, the log
// takes the records that fit, each whole, and nothing after the first that does not (a cut
// record would read as a whole one to whoever reads the log), and standard error says so once.
// The runs used to die of SIGXFSZ at their first log record.
TEST_F(BookkeepingFilesTest, ALogAtTheFileSizeLimitEndsNoRun) {
  ASSERT_TRUE(world.Start());
  constexpr rlim_t kLimit = 102400;
  const std::string log = Config() + "logfile.txt";
  const std::string map = world.Home() + "/map.json";
  const std::string warning = "warning: log file " + log + " has reached the file-size limit; the rest of this run's " +
                              "records are not written to it\n";
  struct Case {
    std::vector<std::string> args;
    const char* what;
    size_t logSize;
    size_t linesAdded;
  };
  const Case cases[] = {
      {{"-S"}, "a log past the limit", 110000, 0},
      {{"-l"}, "a log past the limit", 110000, 0},
      {{"-A", map}, "a log past the limit", 110000, 0},
      // Less than the run's first line, the one that says which process starts logging.
      {{"-S"}, "room for no whole line", kLimit - 30, 0},
      // That first line and not the record of the status after it.
      {{"-S"}, "room for one line", kLimit - 120, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + ": " + c.what);
    unlink(map.c_str());
    const ProgramResult clean = world.RunPellix(c.args);
    // The run under the limit must write the map again, not find the clean run's.
    const std::string mapText = testsupport::ReadFileText(map);
    unlink(map.c_str());
    const std::string before = DocumentText(c.logSize - 1) + "\n";
    ASSERT_TRUE(testsupport::WriteFileText(log, before));
    const ProgramResult run = RunPellixUnderFileSizeLimit(world, c.args, kLimit);
    EXPECT_EQ(clean.exitCode, run.exitCode) << run.err;
    EXPECT_EQ(clean.out, run.out);
    EXPECT_EQ(warning + Errors(clean), run.err);
    EXPECT_EQ(mapText, testsupport::ReadFileText(map));
    const std::string after = testsupport::ReadFileText(log);
    ASSERT_TRUE(after.starts_with(before));
    const std::string added = after.substr(before.size());
    EXPECT_EQ(c.linesAdded, Occurrences(added, "\n")) << added;
    EXPECT_TRUE(added.empty() || (added.starts_with("*** pellix pid ") && added.ends_with("\n"))) << added;
  }
}

// A file-size limit below the registry block's length: the block cannot be made, and each run
// that needs the registry fails naming the block's file and the reason, as for a block that
// cannot be opened; no server is started. The file is left as it was made, empty, and the
// next run without the limit makes the block. The runs used to die of SIGXFSZ.
TEST_F(BookkeepingFilesTest, ARegistryBlockPastTheFileSizeLimitFailsTheRunsThatNeedIt) {
  const std::string reason =
      "error: Failed to read the server registry: its file " + Block() + " could not be opened: File too large\n";
  const UnreadableRegistryRun cases[] = {
      {{"-S"}, kFailureStatus, reason},
      {{"-s"}, kFailureStatus, reason},
  };
  for (const UnreadableRegistryRun& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramResult run = RunPellixUnderFileSizeLimit(world, c.args, 2048);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    ExpectRegistryReasonSaidOnce(run, reason, c.ends);
  }
  EXPECT_TRUE(world.Journal().empty());
  ExpectOffWithABlockOf(4096);
}

}  // namespace
