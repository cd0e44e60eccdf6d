// A child for the process and registry tests: each mode is one thing a real child does
// (print, exit, die, sleep, hold a lock, register servers) that a test watches from outside.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "serverregistry.h"
#include "sharedmutex.h"

namespace {

void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = write(fd, text.data() + done, text.size() - done);
    if (count <= 0) std::exit(9);
    done += static_cast<size_t>(count);
  }
}

// Each argument after the mode, ended by a zero byte, so any byte but zero comes back intact.
int PrintArguments(int argc, char** argv) {
  std::string out;
  for (int i = 2; i < argc; ++i) out += std::string(argv[i]) + '\0';
  WriteAll(STDOUT_FILENO, out);
  return 0;
}

// `bytes` on each stream, alternating in small pieces: a parent that drains one stream only
// after the other stalls both processes once a pipe is full.
int PrintOutput(long bytes) {
  constexpr long kPiece = 4096;
  for (long done = 0; done < bytes; done += kPiece) {
    const long size = std::min(kPiece, bytes - done);
    std::string piece(static_cast<size_t>(size), 'o');
    for (long i = 0; i < size; ++i) piece[static_cast<size_t>(i)] = static_cast<char>('a' + (done + i) % 26);
    WriteAll(STDOUT_FILENO, piece);
    for (char& c : piece) c = static_cast<char>(c - 'a' + 'A');
    WriteAll(STDERR_FILENO, piece);
  }
  return 0;
}

// Which descriptors are open: "0 1 2" for a child that inherited nothing else.
std::string OpenDescriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return "?";
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    list += std::string(list.empty() ? "" : " ") + entry->d_name;
  }
  closedir(dir);
  return list;
}

std::string LinkOf(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : "?";
}

// Writes what a detached child sees to `reportPath`: its session, its standard streams and
// its descriptors (its standard streams are on /dev/null, so they cannot carry the report).
int ReportDetached(const char* reportPath) {
  std::string report = std::string(getsid(0) == getpid() ? "own-session" : "parent-session") + "\n";
  for (int fd = 0; fd < 3; ++fd) report += LinkOf("/proc/self/fd/" + std::to_string(fd)) + "\n";
  report += OpenDescriptors() + "\n";
  const int file = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return 3;
  WriteAll(file, report);
  close(file);
  return 0;
}

// Holds the named mutex until killed, after saying so on standard output.
int HoldLock(const char* name) {
  SharedMutex mutex(name);
  if (!mutex.Create() || !mutex.Lock()) return 2;
  WriteAll(STDOUT_FILENO, "locked\n");
  for (;;) SleepMs(1000);
}

ServerDescriptor Entry(int index, char slot) {
  // Short lines: every process's entries fit the block at once.
  const std::string id = std::to_string(index) + slot;
  ServerDescriptor server;
  server.name = "s" + id;
  server.address = MessageAddress(MessageAddress::IPC, "a" + id, "");
  server.heartbeatAddress = MessageAddress(MessageAddress::IPC, "h" + id, "");
  server.memoryEventAddress = MessageAddress(MessageAddress::IPC, "m" + id, "");
  server.pid = static_cast<uint32_t>(getpid());
  server.protocol = 12;
  server.minimumProtocol = 2;
  return server;
}

// Registers and removes its own entries `loops` times, checking after every change that its
// own entries are as it left them; ends with entries a and c registered and b removed.
int RegisterLoop(const char* registryName, int index, int loops) {
  constexpr int64_t kTimeoutMs = 20000;
  ServerRegistry registry(registryName);
  const ServerDescriptor a = Entry(index, 'a'), b = Entry(index, 'b'), c = Entry(index, 'c');
  ServerDescriptor found;
  for (int i = 0; i < loops; ++i) {
    if (!registry.RegisterServer(a, kTimeoutMs) || !registry.RegisterServer(b, kTimeoutMs)) return 2;
    if (!registry.FindServerByName(a.name, found, kTimeoutMs) || !registry.FindServerByName(b.name, found, kTimeoutMs))
      return 3;
    if (!registry.RemoveServer(a, kTimeoutMs) || !registry.RemoveServer(b, kTimeoutMs)) return 4;
    if (registry.FindServerByName(a.name, found, kTimeoutMs)) return 5;
  }
  if (!registry.RegisterServer(a, kTimeoutMs) || !registry.RegisterServer(c, kTimeoutMs)) return 6;
  return 0;
}

// Leaves a grandchild holding this process's standard output and error, then exits.
int LeaveGrandchild() {
  const pid_t grandchild = fork();
  if (grandchild == 0) {
    SleepMs(30000);
    _exit(0);
  }
  WriteAll(STDERR_FILENO, std::to_string(grandchild));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* arg1 = argc > 2 ? argv[2] : "";
  if (mode == "args") return PrintArguments(argc, argv);
  if (mode == "output") return PrintOutput(std::atol(arg1));
  if (mode == "exit") return std::atoi(arg1);
  if (mode == "signal") {
    raise(std::atoi(arg1));
    return 99;
  }
  if (mode == "sleep") {
    SleepMs(std::atol(arg1));
    return 0;
  }
  if (mode == "env") {
    const char* value = std::getenv(arg1);
    WriteAll(STDOUT_FILENO, value ? value : "<unset>");
    return 0;
  }
  if (mode == "pwd") {
    char folder[4096];
    WriteAll(STDOUT_FILENO, getcwd(folder, sizeof folder) ? folder : "?");
    return 0;
  }
  if (mode == "stdin") {
    char buffer[4096];
    ssize_t count;
    while ((count = read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
      WriteAll(STDOUT_FILENO, std::string(buffer, static_cast<size_t>(count)));
    return 0;
  }
  if (mode == "fds") {
    WriteAll(STDOUT_FILENO, OpenDescriptors());
    return 0;
  }
  if (mode == "detached") return ReportDetached(arg1);
  if (mode == "lock") return HoldLock(arg1);
  if (mode == "register" && argc > 4) return RegisterLoop(arg1, std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "grandchild") return LeaveGrandchild();
  std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
  return 64;
}
