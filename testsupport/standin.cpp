#include "standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "signalguard.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
// The pace of the polling waits below; each wait ends at its deadline or at its condition.
constexpr auto kPollStep = std::chrono::milliseconds(10);
// Names of the registry's memory-block file and its lock file in the config folder. kRegistrySize
// caps the text part of the block.
constexpr char kRegistryMemoryName[] = "QNYVRegistry.memory";
constexpr char kRegistryMutexName[] = "QNYVRegistry.mutex";
constexpr size_t kRegistrySize = 1024;

// The socket is closed again at once, so the port is only known free at that instant. SOCK_CLOEXEC
// keeps a concurrent exec from inheriting it.
bool CanBindLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// The first port the kernel hands out for a bind to port 0.
int FirstEphemeralPort() {
  // This is the kernel's port range file; its first number starts the ephemeral range. An
  // unreadable file, or a first number of 1024 or less (no room below), falls back to 32768.
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  if (!(range >> first) || first <= 1024) return 32768;
  return first;
}

// A free port below the kernel's ephemeral range: the stand-ins bind their event sockets to
// port 0, and a port taken from the ephemeral range could be handed to one of them (of this
// test or another running beside it) between the pick here and the stand-in's own bind.
int FreeLoopbackPort() {
  const int first = FirstEphemeralPort();
  // For a range starting at 32768 the pick is from 10000 to 32767; for one starting at 15000 it is
  // from 1025 to 14999. Seeding with the pid makes tests running side by side pick differently.
  const int lowest = first > 20000 ? 10000 : 1025;
  std::random_device seed;
  std::mt19937 random(seed() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(lowest, first - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = pick(random);
    if (CanBindLoopback(port)) return port;
  }
  // Zero when all 200 random ports failed to bind.
  return 0;
}

std::string ConfigFolder(const std::string& home) { return home + "/.config/qnzrp/"; }

// The registry block is a file as long as the block rounded up to whole pages, its length
// part of its name.
size_t RegistryFileSize() {
  // With 4096-byte pages: (1024 + 4095) / 4096 * 4096 = 4096, so the file name ends in "_4096".
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (kRegistrySize + page - 1) / page * page;
}

std::string RegistryFilePath(const std::string& home) {
  return ConfigFolder(home) + kRegistryMemoryName + "_" + std::to_string(RegistryFileSize());
}

std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  return Json::writeString(builder, value);
}

// /proc/<pid>/stat: "pid (comm) state ..."; the name may hold spaces and parentheses.
bool ReadProcState(pid_t pid, std::string& name, char& state) {
  // For "42 (a (b) c) S 1 ..." the first '(' and the last ')' give the name "a (b) c", and the
  // state is two characters past ')', here 'S'. A text too short for the state, or empty because
  // the process is gone, gives false.
  const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return false;
  name = stat.substr(open + 1, close - open - 1);
  state = stat[close + 2];
  return true;
}

// The condition is checked before the deadline, so it is always tried at least once, even with a
// zero timeout.
template <typename Condition>
bool WaitUntil(int timeoutMs, Condition condition) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

// Whether `pid` is a child of this process that has ended (and is now reaped).
bool ReapIfChild(pid_t pid, int* status = nullptr) {
  int local = 0;
  // With WNOHANG, waitpid returns 0 for a child still running and -1 for a pid that is not our
  // child. Only a reaped own child gives true, and only then is the status copied out.
  const pid_t reaped = waitpid(pid, &local, WNOHANG);
  if (reaped == pid && status) *status = local;
  return reaped == pid;
}

// Whether the process's environment holds exactly this "NAME=value" entry.
bool HasEnvironmentEntry(pid_t pid, const std::string& entry) {
  // environ holds NUL-terminated entries, each compared whole, so "X=a" does not match "X=ab". An
  // unreadable file gives no entries and false.
  const std::string environment = ReadFileText("/proc/" + std::to_string(pid) + "/environ");
  size_t start = 0;
  for (size_t end = environment.find('\0'); end != std::string::npos; start = end + 1, end = environment.find('\0', start)) {
    if (environment.compare(start, end - start, entry) == 0) return true;
  }
  return false;
}

}  // namespace

// On bad text this records a non-fatal failure and returns a null value, whose members read as
// null.
Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    ADD_FAILURE() << "not JSON: " << errors << "\n" << text;
    return Json::Value();
  }
  return root;
}

bool IsProcessRunning(pid_t pid) {
  std::string name;
  char state = 0;
  // 'Z' (zombie) and 'X' (dead) count as ended even though /proc still lists the pid.
  return pid > 0 && ReadProcState(pid, name, state) && state != 'Z' && state != 'X';
}

// Returns false when there is nothing to end: an own child that already ended, a non-positive pid,
// a gone or dead process, or a name that doesn't match. It signals through SignalOwnProcess so it
// still works once kill is closed. After SIGTERM and then SIGKILL it returns true whether or not
// the second wait saw the end.
bool EndProcess(pid_t pid, int timeoutMs, const std::string& expectedName) {
  if (ReapIfChild(pid)) return false;
  std::string name;
  char state = 0;
  if (pid <= 0 || !ReadProcState(pid, name, state) || state == 'Z' || state == 'X') return false;
  // /proc's name is cut to 15 characters.
  if (!expectedName.empty() && name != expectedName.substr(0, 15)) return false;
  // Reaping first lets an own child that became a zombie be collected as well as seen as ended.
  auto ended = [pid]() { return ReapIfChild(pid) || !IsProcessRunning(pid); };
  SignalOwnProcess(pid, SIGTERM);
  if (!WaitUntil(timeoutMs, ended)) {
    SignalOwnProcess(pid, SIGKILL);
    WaitUntil(timeoutMs, ended);
  }
  return true;
}

StandIn::StandIn(const std::string& scenarioText) : StandIn(ParseJson(scenarioText)) {}

StandIn::StandIn(const Json::Value& scenario) {
  // The port is picked first because Address() below is built from it.
  port_ = FreeLoopbackPort();
  const std::string folder = home_.path() + "/standin";
  mkdir(folder.c_str(), 0700);
  scenarioPath_ = folder + "/scenario.json";
  journalPath_ = folder + "/journal.jsonl";
  outputPath_ = folder + "/output.txt";
  WriteScenario(scenario);
  const char* path = getenv("PATH");
  const std::string searchPath = StandInDirectory() + (path && *path ? ":" + std::string(path) : "");
  env_.push_back(std::make_unique<ScopedEnv>("QN_ZRP_ADDRESS", Address()));
  // std::nullopt gives QN_ZRP_NAME no value.
  env_.push_back(std::make_unique<ScopedEnv>("QN_ZRP_NAME", std::nullopt));
  env_.push_back(std::make_unique<ScopedEnv>("PATH", searchPath));
  env_.push_back(std::make_unique<ScopedEnv>("SARVEL_STANDIN_SCENARIO", scenarioPath_));
  env_.push_back(std::make_unique<ScopedEnv>("SARVEL_STANDIN_JOURNAL", journalPath_));
}

StandIn::~StandIn() {
  Stop();
  // Stand-ins launched by the code under test announced themselves in this world's journal;
  // the journal variable in a process's environment shows that a pid still names one of them.
  for (const Json::Value& entry : Journal()) {
    const auto pid = static_cast<pid_t>(entry["pid"].asInt64());
    if (entry["event"].asString() == "listening" && HasEnvironmentEntry(pid, "SARVEL_STANDIN_JOURNAL=" + journalPath_)) {
      EndProcess(pid, 5000);
    }
  }
}

std::string StandIn::Address() const { return "SOCKET:localhost:" + std::to_string(port_); }

void StandIn::WriteScenario(const Json::Value& scenario) {
  if (!WriteFileText(scenarioPath_, JsonText(scenario))) ADD_FAILURE() << "cannot write " << scenarioPath_;
}

bool StandIn::Start(int timeoutMs, const std::vector<std::string>& args) {
  if (pid_ != 0) {
    ADD_FAILURE() << "a stand-in already runs (pid " << pid_ << ")";
    return false;
  }
  const std::string program = StandInDirectory() + "/SarvelServer";
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argvTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Appending keeps the output of earlier runs in one file. O_CLOEXEC keeps both descriptors out
  // of other children, and dup2 clears that flag on the copies made in the child.
  const int output = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Journal entries from before the fork are counted, so only a listening entry written by this
  // run makes it ready.
  const size_t journalBefore = Journal().size();
  const pid_t pid = fork();
  if (pid == 0) {
    // Async-signal-safe calls only: the test may have threads.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    // Every other descriptor inherited from the test is closed before exec.
    close_range(3, ~0U, 0);
    execv(program.c_str(), argv.data());
    // A failed exec shows as exit status 127 in Ending.
    _exit(127);
  }
  close(output);
  close(input);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  pid_ = pid;
  // Clears the status of an earlier run so Ending and WaitForExit don't report it.
  exitStatus_.reset();
  // Ready when listening and, for a scenario that registers at once, registered; a late or
  // missing registration is for the test to watch.
  const Json::Value registration = ParseJson(ReadFileText(scenarioPath_))["registration"];
  // With no registration object it registers at once. With {"register": true, "delayMs": 300}
  // registersAtOnce is false, and Start returns once the server is listening.
  const bool registersAtOnce = registration.isObject() ? registration.get("register", true).asBool() &&
                                                              registration.get("delayMs", 0).asInt64() == 0
                                                        : true;
  const bool ready = WaitUntil(timeoutMs, [&]() {
    // A child that ended stops the wait; the check below then reports it.
    if (!IsRunning()) return true;
    if (registersAtOnce && !IsRegistered()) return false;
    const std::vector<Json::Value> journal = Journal();
    for (size_t index = journalBefore; index < journal.size(); ++index) {
      if (journal[index]["event"].asString() == "listening" && journal[index]["pid"].asInt64() == pid) return true;
    }
    return false;
  });
  if (!ready || !IsRunning()) {
    // Ending is non-empty only when the child ended, which tells a crash apart from a timeout.
    const std::string ending = Ending();
    ADD_FAILURE() << (ending.empty() ? "the stand-in did not get ready" : ending + " before it got ready")
                  << "; its output:\n" << Output();
    return false;
  }
  return true;
}

// Not const: reaping moves pid_ into endedPid_ and stores the status, after which pid_ is 0.
bool StandIn::IsRunning() {
  if (pid_ == 0) return false;
  int status = 0;
  if (ReapIfChild(pid_, &status)) {
    exitStatus_ = status;
    endedPid_ = std::exchange(pid_, 0);
    return false;
  }
  return true;
}

std::optional<int> StandIn::WaitForExit(int timeoutMs) {
  // Gives nullopt when never started or on timeout, the exit code when the child exited, and -1
  // when a signal ended it.
  if (pid_ == 0 && !exitStatus_) return std::nullopt;
  if (!WaitUntil(timeoutMs, [this]() { return !IsRunning(); })) return std::nullopt;
  const int status = *exitStatus_;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StandIn::Stop(int timeoutMs) {
  if (!IsRunning()) return false;
  const pid_t pid = pid_;
  SignalOwnProcess(pid, SIGTERM);
  if (!WaitUntil(timeoutMs, [this]() { return !IsRunning(); })) {
    SignalOwnProcess(pid, SIGKILL);
    int status = 0;
    // After SIGKILL a blocking wait must end; it is repeated only when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    exitStatus_ = status;
    endedPid_ = std::exchange(pid_, 0);
  }
  return true;
}

std::string StandIn::Ending() {
  if (IsRunning() || !exitStatus_) return "";
  const int status = *exitStatus_;
  const std::string standIn = "the stand-in (pid " + std::to_string(endedPid_) + ") ";
  if (WIFSIGNALED(status)) {
    return standIn + "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return standIn + "exited with status " + std::to_string(WEXITSTATUS(status));
}

std::string StandIn::Output() const { return ReadFileText(outputPath_); }

std::string StandIn::RegistryText() const {
  const std::string block = ReadFileText(RegistryFilePath(home_.path()));
  // Without a NUL, find gives npos and min caps the text at kRegistrySize.
  return block.substr(0, std::min(block.find('\0'), kRegistrySize));
}

bool StandIn::IsRegistered() const {
  std::istringstream lines(RegistryText());
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    // A line counts when its second tab-separated field equals Address(). Without a third tab, the
    // length is huge and compare stops at the line's end.
    if (tab != std::string::npos && line.compare(tab + 1, line.find('\t', tab + 1) - tab - 1, Address()) == 0) {
      return true;
    }
  }
  return false;
}

bool StandIn::WaitForRegistered(bool registered, int timeoutMs) const {
  // Waits for either state, so a test can also wait for the entry to go.
  return WaitUntil(timeoutMs, [&]() { return IsRegistered() == registered; });
}

bool StandIn::WriteRegistryText(const std::string& text) const {
  // The text must stay shorter than kRegistrySize so at least one NUL ends it in the block.
  if (text.size() >= kRegistrySize) return false;
  const std::string folder = ConfigFolder(home_.path());
  // The folders are made in case no server has made them yet; failures on existing folders are
  // harmless.
  mkdir((home_.path() + "/.config").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  // The registry's own lock, so that a server starting meanwhile never sees half a text.
  const int lock = open((folder + kRegistryMutexName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  flock(lock, LOCK_EX);
  std::string block = text;
  // The block is padded with NULs to the whole file size that RegistryFilePath names.
  block.resize(RegistryFileSize(), '\0');
  const bool written = WriteFileText(RegistryFilePath(home_.path()), block);
  flock(lock, LOCK_UN);
  close(lock);
  return written;
}

// The whole file is read again on each call, so callers polling it see new entries. Lines that
// don't parse are skipped.
std::vector<Json::Value> StandIn::Journal() const {
  std::vector<Json::Value> entries;
  const std::string text = ReadFileText(journalPath_);
  size_t start = 0;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // A line without its line feed is still being written.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    Json::Value entry;
    std::string errors;
    if (reader->parse(text.data() + start, text.data() + end, &entry, &errors)) entries.push_back(entry);
  }
  return entries;
}

// Returns the first matching entry in journal order, or nullopt when none appears before the
// timeout.
std::optional<Json::Value> StandIn::WaitForJournalEntry(const std::function<bool(const Json::Value&)>& predicate,
                                                        int timeoutMs) const {
  std::optional<Json::Value> found;
  WaitUntil(timeoutMs, [&]() {
    for (const Json::Value& entry : Journal()) {
      if (predicate(entry)) {
        found = entry;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Request types in journal order, with repeats kept.
std::vector<std::string> StandIn::Requests() const {
  std::vector<std::string> types;
  for (const Json::Value& entry : Journal()) {
    if (entry["event"].asString() == "request") types.push_back(entry["type"].asString());
  }
  return types;
}

// The count covers the whole journal, so answers given before this call count as well.
bool StandIn::WaitForAnswers(const std::string& typeName, size_t count, int timeoutMs) const {
  return WaitUntil(timeoutMs, [&]() {
    size_t answered = 0;
    for (const Json::Value& entry : Journal()) {
      if (entry["event"].asString() == "answer" && entry["request"].asString() == typeName) ++answered;
    }
    return answered >= count;
  });
}

ProgramResult StandIn::RunPellix(const std::vector<std::string>& args, ProgramOptions options) const {
  // pellix is run from PellixBinaryPath, not found through the PATH set in the constructor.
  return RunProgram(PellixBinaryPath(), args, options);
}

}  // namespace testsupport
