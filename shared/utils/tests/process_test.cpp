#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capturedoutput.h"
#include "descriptorshortage.h"
#include "forkedchild.h"
#include "logger.h"
#include "osutils.h"
#include "programrunner.h"
#include "temphome.h"

namespace {

using testsupport::CapturedOutput;
using testsupport::RunInChild;

const std::string kHelper = PELLIX_PROC_HELPER;
const std::string kHelperName = GetBaseName(kHelper);
// An ordinary user that owns none of the test's processes.
constexpr uid_t kNobody = 65534;

ProcessFactory Helper(const std::vector<std::string>& words) {
  std::vector<std::string> arguments{kHelper};
  arguments.insert(arguments.end(), words.begin(), words.end());
  return ProcessFactory(arguments);
}

ProcessResult RunHelper(const std::vector<std::string>& words) { return Helper(words).RedirectOutput().Run(); }

std::vector<std::string> SplitAtZero(const std::string& text) {
  std::vector<std::string> words;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    words.push_back(text.substr(start, end - start));
  return words;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::vector<int32_t>& pids, int32_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(ProcessFactoryTest, CommandLineQuotesOnlyForTheLog) {
  struct Case {
    std::vector<std::string> words;
    const char* commandLine;
  };
  const Case cases[] = {
      {{"a", "b c", "", "d"}, "a \"b c\"  d"},
      {{"say\"hi\""}, "say\"hi\""},
      {{"x|y", "a<b", "a>b", "a^b", "t\tb", "l\nf", "c\rr"},
       "\"x|y\" \"a<b\" \"a>b\" \"a^b\" \"t\tb\" \"l\nf\" \"c\rr\""},
      {{"plain"}, "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(c.commandLine, ProcessFactory(c.words).BuildCommandLine());
  }
}

TEST(ProcessFactoryTest, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> words = {"",          "a b",   "\"quoted\"",    "'single'",
                                          "$HOME",     "*",     "tab\there",     "back\\slash\\",
                                          "line\nend", "x|y;z", "--opt=\"v w\"", "  "};
  std::vector<std::string> arguments{"args"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  const ProcessResult result = RunHelper(arguments);
  EXPECT_EQ(PROCESS_EXITED, result.status);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ(words, SplitAtZero(result.stdoutText));
}

TEST(ProcessFactoryTest, CapturesMoreThanAPipeHoldsOnBothStreams) {
  // Fifteen times a Linux pipe's default capacity on each stream, written alternately: below
  // the capture limit, so all of it is kept.
  constexpr long kBytes = 15 * 65536 + 123;
  static_assert(kBytes < static_cast<long>(kProcessCaptureLimit));
  const ProcessResult result = RunHelper({"output", std::to_string(kBytes)});
  EXPECT_EQ(PROCESS_EXITED, result.status);
  ASSERT_EQ(static_cast<size_t>(kBytes), result.stdoutText.size());
  ASSERT_EQ(static_cast<size_t>(kBytes), result.stderrText.size());
  for (long i = 0; i < kBytes; i += 4093) {
    ASSERT_EQ('a' + i % 26, result.stdoutText[static_cast<size_t>(i)]) << i;
    ASSERT_EQ('A' + i % 26, result.stderrText[static_cast<size_t>(i)]) << i;
  }
}

TEST(ProcessFactoryTest, CaptureKeepsTheLimitOfEachStreamAndCountsTheRest) {
  struct Case {
    long bytes;
    uint64_t dropped;
  };
  constexpr long kLimit = static_cast<long>(kProcessCaptureLimit);
  const Case cases[] = {{kLimit, 0}, {kLimit + 1, 1}, {3 * kLimit + 5, 2 * kProcessCaptureLimit + 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ProcessResult result = RunHelper({"output", std::to_string(c.bytes)});
    EXPECT_EQ(PROCESS_EXITED, result.status);
    EXPECT_EQ(0, result.exitCode);
    ASSERT_EQ(kProcessCaptureLimit, result.stdoutText.size());
    ASSERT_EQ(kProcessCaptureLimit, result.stderrText.size());
    EXPECT_EQ(c.dropped, result.stdoutDropped);
    EXPECT_EQ(c.dropped, result.stderrDropped);
    // The first bytes are the ones kept.
    for (long i = 0; i < kLimit; i += 4093) {
      ASSERT_EQ('a' + i % 26, result.stdoutText[static_cast<size_t>(i)]) << i;
      ASSERT_EQ('A' + i % 26, result.stderrText[static_cast<size_t>(i)]) << i;
    }
  }
}

// A child that never stops writing is drained (it does not block on a full pipe) while the
// parent holds no more than the limit.
TEST(ProcessTest, ChildWritingWithoutEndIsHeldToTheLimit) {
  Process chatty = Helper({"output", "1000000000000"}).RedirectOutput().Spawn();
  // Some dozens of MB go through the pipes meanwhile.
  EXPECT_EQ(PROCESS_RUNNING, chatty.Wait(2000).status);
  const ProcessResult result = chatty.Kill();
  EXPECT_EQ(PROCESS_EXITED, result.status);
  EXPECT_EQ(kProcessCaptureLimit, result.stdoutText.size());
  EXPECT_EQ(kProcessCaptureLimit, result.stderrText.size());
  EXPECT_GT(result.stdoutDropped, 0u);
  EXPECT_GT(result.stderrDropped, 0u);
}

TEST(ProcessFactoryTest, ExitCodesAndSignalDeaths) {
  struct Case {
    std::vector<std::string> words;
    ProcessStatus status;
    int32_t exitCode;
  };
  const Case cases[] = {
      {{"exit", "0"}, PROCESS_EXITED, 0},
      {{"exit", "1"}, PROCESS_EXITED, 1},
      {{"exit", "42"}, PROCESS_EXITED, 42},
      // Exit codes are 8 bits: -1 reads as 255, as in a shell.
      {{"exit", "-1"}, PROCESS_EXITED, 255},
      {{"signal", std::to_string(SIGTERM)}, PROCESS_CRASHED, 128 + SIGTERM},
      {{"signal", std::to_string(SIGABRT)}, PROCESS_CRASHED, 128 + SIGABRT},
      {{"signal", std::to_string(SIGKILL)}, PROCESS_CRASHED, 128 + SIGKILL},
      // Ignored in this process, so that a failed write is an error result here; the child
      // gets their default action back.
      {{"signal", std::to_string(SIGPIPE)}, PROCESS_CRASHED, 128 + SIGPIPE},
      {{"signal", std::to_string(SIGXFSZ)}, PROCESS_CRASHED, 128 + SIGXFSZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const ProcessResult result = RunHelper(c.words);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.exitCode, result.exitCode);
  }
}

TEST(ProcessFactoryTest, ProgramThatCannotStartRaises) {
  testsupport::ScopedTempDir folder;
  const std::string notExecutable = folder.path() + "/data.txt";
  ASSERT_TRUE(testsupport::WriteFileText(notExecutable, "not a program"));
  chmod(notExecutable.c_str(), 0644);
  // A bare name found nowhere on the search path is not taken from the current folder.
  const std::string besideUs = folder.path() + "/pellix-no-such-program";
  ASSERT_TRUE(testsupport::WriteFileText(besideUs, "#!/bin/sh\nexit 0\n"));
  chmod(besideUs.c_str(), 0755);
  struct Case {
    std::string program;
    const char* reason;
  };
  const Case cases[] = {
      {"pellix-no-such-program", "No such file or directory"},
      {folder.path() + "/missing/program", "No such file or directory"},
      {notExecutable, "Permission denied"},
  };
  const std::string oldFolder = GetCurrentWorkingDirectory();
  ASSERT_EQ(0, chdir(folder.path().c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    try {
      ProcessFactory({c.program}).RedirectOutput().Spawn();
      ADD_FAILURE() << "no exception";
    } catch (const ProcessException& e) {
      EXPECT_EQ(std::string("Failed to execute: ") + c.reason, e.what());
    }
  }
  ASSERT_EQ(0, chdir(oldFolder.c_str()));
}

TEST(ProcessTest, WaitTimesOutThenKillEndsTheChild) {
  Process child = Helper({"sleep", "60000"}).RedirectOutput().Spawn();
  ASSERT_GT(child.GetPid(), 0);
  EXPECT_TRUE(child.IsRunning());
  auto start = std::chrono::steady_clock::now();
  ProcessResult result = child.Wait(0);
  EXPECT_EQ(PROCESS_RUNNING, result.status);
  EXPECT_LT(SecondsSince(start), 5.0);
  start = std::chrono::steady_clock::now();
  result = child.Wait(200);
  EXPECT_EQ(PROCESS_RUNNING, result.status);
  EXPECT_GE(SecondsSince(start), 0.19);
  EXPECT_LT(SecondsSince(start), 5.0);

  // A killed child exited with -1; only a signal it was not sent by Kill is a crash.
  result = child.Kill();
  EXPECT_EQ(PROCESS_EXITED, result.status);
  EXPECT_EQ(-1, result.exitCode);
  EXPECT_FALSE(child.IsRunning());
  // The end is cached: every later wait or kill gives the same result at once.
  for (int i = 0; i < 2; ++i) {
    const ProcessResult again = i == 0 ? child.Wait(kWaitForever) : child.Kill();
    EXPECT_EQ(PROCESS_EXITED, again.status);
    EXPECT_EQ(-1, again.exitCode);
  }
}

// With every descriptor in use the child's handle cannot be opened, and a process without it
// could be neither waited for nor killed: the spawn fails, and the child it started is gone.
TEST(ProcessTest, SpawnWithoutAHandleFailsAndLeavesNoChild) {
  const auto outcome = RunInChild([] {
    // The logger is set up while descriptors are left: with none, the sanitizers' own checks
    // of its objects cannot run.
    GetLogger();
    testsupport::DescriptorShortage shortage;
    if (!shortage.Begin()) return 2;
    try {
      Process child = Helper({"sleep", "60000"}).Spawn();
      shortage.End();
      ADD_FAILURE() << "spawned pid " << child.GetPid() << " without a handle";
      child.Kill();
    } catch (const ProcessException& e) {
      shortage.End();
      EXPECT_EQ(std::string("Failed to execute: ") + std::strerror(EMFILE), e.what());
    }
    // The child was reaped: this process has none left.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Failed to open a handle on process ")) << outcome.err;
}

TEST(ProcessTest, WaitAfterTheEndReturnsTheSameResult) {
  Process child = Helper({"args", "one", "two"}).RedirectOutput().Spawn();
  const ProcessResult first = child.Wait(kWaitForever);
  const ProcessResult second = child.Wait(0);
  EXPECT_EQ(PROCESS_EXITED, first.status);
  EXPECT_EQ(std::string("one\0two\0", 8), first.stdoutText);
  EXPECT_EQ(first.status, second.status);
  EXPECT_EQ(first.exitCode, second.exitCode);
  EXPECT_EQ(first.stdoutText, second.stdoutText);
}

TEST(ProcessFactoryTest, WorkingFolderReachesTheChild) {
  testsupport::ScopedTempDir folder;
  char real[4096];
  ASSERT_NE(nullptr, realpath(folder.path().c_str(), real));
  EXPECT_EQ(real, Helper({"pwd"}).SetWorkingDirectory(folder.path()).RedirectOutput().Run().stdoutText);

  ProcessFactory beside = Helper({"pwd"});
  beside.SetWorkingDirectoryToExecutable().RedirectOutput();
  EXPECT_EQ(GetDirectoryName(kHelper), beside.GetWorkingDirectory());
  EXPECT_EQ(GetDirectoryName(kHelper), beside.Run().stdoutText + "/");

  // A relative program path means the parent's folder, not the child's.
  const auto outcome = RunInChild([&] {
    if (chdir(GetDirectoryName(kHelper).c_str()) != 0) return 2;
    const ProcessResult result =
        ProcessFactory({"./" + kHelperName, "pwd"}).SetWorkingDirectory(folder.path()).RedirectOutput().Run();
    EXPECT_EQ(PROCESS_EXITED, result.status);
    EXPECT_EQ(real, result.stdoutText);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(ProcessFactoryTest, EnvironmentAdditionsReplaceTheParentsEntries) {
  testsupport::ScopedEnv address("QN_ZRP_ADDRESS", "SOCKET:parent:1");
  testsupport::ScopedEnv inherited("PELLIX_PROC_INHERITED", "from parent");
  testsupport::ScopedEnv unset("PELLIX_PROC_NEW", std::nullopt);
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"QN_ZRP_ADDRESS", "SOCKET:child:2"},
      {"PELLIX_PROC_INHERITED", "from parent"},
      // An addition given twice keeps its last value.
      {"PELLIX_PROC_NEW", "second"},
      {"PELLIX_PROC_EMPTY", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result =
        Helper({"env", c.name})
            .AddEnvironment({"QN_ZRP_ADDRESS=SOCKET:child:2", "PELLIX_PROC_NEW=first", "PELLIX_PROC_EMPTY="})
            .AddEnvironment({"PELLIX_PROC_NEW=second"})
            .RedirectOutput()
            .Run();
    EXPECT_EQ(c.value, result.stdoutText);
  }
  // Without additions the child has the parent's environment as it is.
  EXPECT_EQ("SOCKET:parent:1", RunHelper({"env", "QN_ZRP_ADDRESS"}).stdoutText);
}

TEST(ProcessFactoryTest, EnvironmentArrayListsEachNameOnce) {
  testsupport::ScopedEnv parent("PELLIX_PROC_DUP", "parent");
  const std::vector<std::string> list = {"PELLIX_PROC_DUP=one", "PELLIX_PROC_DUP=two", "PELLIX_PROC_ONLY=x"};
  const std::vector<char*> array = MakeEnvironmentArray(list);
  ASSERT_FALSE(array.empty());
  EXPECT_EQ(nullptr, array.back());
  std::vector<std::string> dup;
  for (char* entry : array) {
    if (entry && std::string(entry).rfind("PELLIX_PROC_DUP=", 0) == 0) dup.push_back(entry);
  }
  EXPECT_EQ(std::vector<std::string>{"PELLIX_PROC_DUP=two"}, dup);
  EXPECT_EQ(std::string("PELLIX_PROC_DUP=two"), array[0]);
  EXPECT_EQ(std::string("PELLIX_PROC_ONLY=x"), array[1]);

  const std::vector<std::string> words = {"a", ""};
  const std::vector<char*> arguments = MakeArgumentArray(words);
  ASSERT_EQ(3u, arguments.size());
  EXPECT_STREQ("a", arguments[0]);
  EXPECT_STREQ("", arguments[1]);
  EXPECT_EQ(nullptr, arguments[2]);
}

TEST(ProcessFactoryTest, ChildInheritsNoStrayDescriptors) {
  // A descriptor opened without close-on-exec, as a careless library might.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  const ProcessResult result = RunHelper({"fds"});
  close(stray);
  // Only standard streams, whichever of them this test itself was given.
  std::istringstream listed(result.stdoutText);
  int fd;
  while (listed >> fd) EXPECT_LE(fd, STDERR_FILENO) << result.stdoutText;
  EXPECT_FALSE(result.stdoutText.empty());
}

TEST(ProcessFactoryTest, DetachedChildHasItsOwnSessionAndNullStreams) {
  testsupport::ScopedTempDir folder;
  const std::string report = folder.path() + "/report";
  const ProcessResult result = Helper({"detached", report}).RunDetached().Run();
  EXPECT_EQ(PROCESS_EXITED, result.status);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("own-session\n/dev/null\n/dev/null\n/dev/null\n0 1 2\n", testsupport::ReadFileText(report));
}

TEST(ProcessFactoryTest, ConsoleWinsOverDetached) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempDir folder;
    const std::string report = folder.path() + "/report";
    const ProcessResult result = Helper({"detached", report}).RunInConsole().RunDetached().Run();
    EXPECT_EQ(PROCESS_EXITED, result.status);
    EXPECT_EQ(0u, testsupport::ReadFileText(report).rfind("parent-session\n", 0));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos,
            outcome.err.find("Failed to combine RunInConsole() with RunDetached(); ignoring RunDetached()"));
}

TEST(ProcessTest, InputPipeFeedsTheChild) {
  Process child = Helper({"stdin"}).UseInputPipe().RedirectOutput().Spawn();
  FILE* input = child.GetInputFileDescriptor();
  ASSERT_NE(nullptr, input);
  std::fputs("line one\nline two\n", input);
  std::fclose(input);
  const ProcessResult result = child.Wait(kWaitForever);
  EXPECT_EQ("line one\nline two\n", result.stdoutText);

  const auto outcome = RunInChild([] {
    Process plain = Helper({"exit", "0"}).RedirectOutput().Spawn();
    EXPECT_EQ(nullptr, plain.GetInputFileDescriptor());
    plain.Wait(kWaitForever);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_NE(std::string::npos, outcome.err.find("Failed to map input to file: Bad file descriptor"));
}

// The grandchild holds the pipes for 30 s: the wait is over while it still runs.
TEST(ProcessTest, GrandchildHoldingThePipesDoesNotHoldTheWait) {
  const ProcessResult result = RunHelper({"grandchild"});
  EXPECT_EQ(PROCESS_EXITED, result.status);
  const int32_t grandchild = std::atoi(result.stderrText.c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(ProcessState::RUNNING, Process::GetPidState(grandchild));
  // Not our child: it ended by our kill, which is all we can learn of it.
  const ProcessResult killed = Process(grandchild).Kill();
  EXPECT_EQ(PROCESS_EXITED, killed.status);
  EXPECT_EQ(-1, killed.exitCode);
}

TEST(ProcessTest, DroppingAChildThatNeverStopsWritingReturns) {
  const auto start = std::chrono::steady_clock::now();
  int32_t pid = 0;
  {
    Process chatty = Helper({"output", "1000000000000"}).RedirectOutput().Spawn();
    pid = chatty.GetPid();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(SecondsSince(start), 5.0);
  // With its pipes closed, the child's next write ends it.
  const ProcessResult result = Process(pid).Wait(10000);
  EXPECT_EQ(PROCESS_CRASHED, result.status);
  EXPECT_EQ(128 + SIGPIPE, result.exitCode);
}

// Short of descriptors, neither a handle nor /proc/<pid>/stat can be opened: a running
// process is then not known to run, and not known to have ended either, and errno says why.
// The system answers for an ended process without a descriptor. With one descriptor left, the
// /proc listing takes it and no stat file can be read: the process is listed all the same.
TEST(ProcessTest, AProcessThatCannotBeLookedAtHasNotEnded) {
  Process child = Helper({"sleep", "60000"}).RedirectOutput().Spawn();
  Process ended = Helper({"exit", "0"}).RedirectOutput().Spawn();
  ended.Wait(kWaitForever);
  const int32_t pid = child.GetPid();
  const int32_t endedPid = ended.GetPid();
  const auto outcome = RunInChild([pid, endedPid] {
    GetLogger();  // while descriptors are left, as the sanitizers' checks of it need some
    testsupport::DescriptorShortage shortage;
    if (!shortage.Begin()) return 2;
    struct Case {
      const char* what;
      std::function<ProcessState()> look;
      ProcessState state;
      ProcessState found = ProcessState::RUNNING;
      int error = 0;
    };
    Case cases[] = {
        {"by pid", [pid] { return Process::GetPidState(pid); }, ProcessState::UNKNOWN},
        {"opened by pid", [pid] { return Process(pid).GetState(); }, ProcessState::UNKNOWN},
        {"ended, by pid", [endedPid] { return Process::GetPidState(endedPid); }, ProcessState::ENDED},
        {"ended, opened by pid", [endedPid] { return Process(endedPid).GetState(); }, ProcessState::ENDED},
    };
    // Nothing is checked while the descriptors are taken: a failure's message needs some.
    for (Case& c : cases) {
      errno = 0;
      c.found = c.look();
      c.error = errno;
    }
    const bool running = Process(pid).IsRunning();
    shortage.GiveBackOne();
    const bool listed = Contains(Process::FindRunningProcesses(kHelperName.c_str()), pid);
    shortage.End();
    for (const Case& c : cases) {
      EXPECT_EQ(c.state, c.found) << c.what;
      if (c.state == ProcessState::UNKNOWN) {
        EXPECT_EQ(EMFILE, c.error) << c.what;
      }
    }
    EXPECT_FALSE(running);
    EXPECT_TRUE(listed);
    EXPECT_EQ(ProcessState::RUNNING, Process::GetPidState(pid));
    EXPECT_EQ(ProcessState::RUNNING, Process(pid).GetState());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  child.Kill();
}

TEST(ProcessTest, FindRunningProcessesFindsAChildByName) {
  Process child = Helper({"sleep", "60000"}).RedirectOutput().Spawn();
  Process ended = Helper({"exit", "0"}).RedirectOutput().Spawn();
  // Ended and not yet reaped: a zombie, which does not run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ended.IsRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {kHelperName, true},
      {"/some/other/folder/" + kHelperName, true},
      {"C:\\folder\\" + kHelperName, true},
      {UpperCase(kHelperName), true},
      {"/Some/Folder/" + UpperCase(kHelperName), true},
      {kHelperName + ".exe", false},
      {kHelperName.substr(0, kHelperName.size() - 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> pids = Process::FindRunningProcesses(c.name.c_str());
    EXPECT_EQ(c.found, Contains(pids, child.GetPid()));
    EXPECT_FALSE(Contains(pids, ended.GetPid()));
  }
  EXPECT_TRUE(Contains(Process::FindRunningProcesses(nullptr), child.GetPid()));
  EXPECT_TRUE(IsProcessRunning(kHelperName.c_str()));
  child.Kill();
  ended.Wait(kWaitForever);
  EXPECT_FALSE(Contains(Process::FindRunningProcesses(kHelperName.c_str()), child.GetPid()));
}

TEST(ProcessTest, FindRunningProcessesFindsAScriptByItsFileName) {
  testsupport::ScopedTempDir folder;
  // Its executable is the shell; its command name comes from the script's file.
  ASSERT_TRUE(testsupport::WriteFileText(folder.path() + "/run", "#!/bin/sh\nsleep 5\n"));
  chmod((folder.path() + "/run").c_str(), 0755);
  Process sleeper = ProcessFactory({folder.path() + "/run"}).RedirectOutput().Spawn();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Contains(Process::FindRunningProcesses("run"), sleeper.GetPid()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Contains(Process::FindRunningProcesses("run"), sleeper.GetPid()));
  sleeper.Kill();
}

// A process in a PID namespace nested below ours shows in our /proc, and is told apart from one
// of our own namespace; one that is gone is in none.
TEST(ProcessTest, AProcessInANestedPidNamespaceIsNotInOurOwn) {
  std::vector<std::string> nested = testsupport::NestedPidNamespaceCommand();
  if (nested.empty()) GTEST_SKIP() << "no nested PID namespace here";
  Process own = Helper({"sleep", "60000"}).RedirectOutput().Spawn();
  nested.insert(nested.end(), {kHelper, "sleep", "60000"});
  Process wrapper = ProcessFactory(nested).RedirectOutput().Spawn();
  // The helper that the wrapper started, as our /proc shows it, once it runs the helper.
  int32_t inner = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (inner == 0 && std::chrono::steady_clock::now() < deadline) {
    const int32_t child = testsupport::NestedChildOf(wrapper.GetPid());
    if (child != 0 && Process(child).RunsProgram(kHelperName.c_str())) {
      inner = child;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_NE(0, inner);
  EXPECT_FALSE(Process::IsInOwnPidNamespace(inner));
  EXPECT_TRUE(Process::IsInOwnPidNamespace(own.GetPid()));
  EXPECT_TRUE(Process::IsInOwnPidNamespace(getpid()));
  EXPECT_EQ(PROCESS_EXITED, wrapper.Kill().status);
  EXPECT_EQ(PROCESS_EXITED, own.Kill().status);
  EXPECT_FALSE(Process::IsInOwnPidNamespace(own.GetPid()));
}

// Why this process cannot start a child that runs as another user ("" when it can): only root
// may, and root of a user namespace that maps no other user is refused (EINVAL).
std::string CannotBecomeAnotherUser() {
  if (getuid() != 0) return "needs root to watch a kill from another user";
  const auto outcome = RunInChild([] { return setuid(kNobody) == 0 ? 0 : errno; });
  if (outcome.exitCode == 0) return "";
  return "root here cannot become another user (as in a user namespace that maps root alone): " +
         FormatSystemError(outcome.exitCode);
}

TEST(ProcessTest, KillOfAProcessThatMayNotBeKilledReturnsAtOnce) {
  // Only another user may not signal our child, and only root can become another user: an
  // ordinary user signals its own processes whatever it does.
  if (const std::string reason = CannotBecomeAnotherUser(); !reason.empty()) GTEST_SKIP() << reason;
  Process target = Helper({"sleep", "60000"}).RedirectOutput().Spawn();
  const int32_t targetPid = target.GetPid();
  const auto outcome = RunInChild([targetPid] {
    if (setuid(kNobody) != 0) return 2;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = Process(targetPid).Kill();
    EXPECT_EQ(PROCESS_RUNNING, result.status);
    EXPECT_EQ(EPERM, result.exitCode);
    EXPECT_LT(SecondsSince(start), 4.0);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos,
            outcome.err.find("Failed to terminate process " + std::to_string(targetPid) + ": Operation not permitted"));
  EXPECT_TRUE(target.IsRunning());
  EXPECT_EQ(PROCESS_EXITED, target.Kill().status);
}

TEST(ProcessTest, ProcessByPidWaitsForAStrangerWithoutItsExitCode) {
  Process child = Helper({"sleep", "60000"}).RedirectOutput().Spawn();
  const int32_t pid = child.GetPid();
  const auto outcome = RunInChild([pid] {
    Process stranger(pid);
    EXPECT_TRUE(stranger.IsRunning());
    EXPECT_EQ(PROCESS_RUNNING, stranger.Wait(50).status);
    const ProcessResult killed = stranger.Kill();
    EXPECT_EQ(PROCESS_EXITED, killed.status);
    EXPECT_EQ(-1, killed.exitCode);
    EXPECT_FALSE(stranger.IsRunning());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // The parent still learns how its child ended: of a signal that it did not send, a crash.
  const ProcessResult result = child.Wait(5000);
  EXPECT_EQ(PROCESS_CRASHED, result.status);
  EXPECT_EQ(128 + SIGKILL, result.exitCode);

  EXPECT_EQ(PROCESS_FAILED, Process(0).Wait(0).status);
  EXPECT_EQ(kProcessExitCodeUnknown, Process(0).Wait(0).exitCode);
  EXPECT_FALSE(Process(0).IsRunning());
}

TEST(ProcessTest, MovedAndAssignedProcessesKeepTheirChild) {
  Process first = Helper({"args", "moved"}).RedirectOutput().Spawn();
  const int32_t pid = first.GetPid();
  Process moved(std::move(first));
  EXPECT_EQ(0, first.GetPid());
  EXPECT_EQ(pid, moved.GetPid());
  Process assigned;
  assigned = moved;
  EXPECT_EQ(pid, assigned.GetPid());
  // The capture stays with the object that started the child.
  const ProcessResult result = moved.Wait(kWaitForever);
  EXPECT_EQ(std::string("moved\0", 6), result.stdoutText);
  EXPECT_FALSE(assigned.IsRunning());
}

}  // namespace
