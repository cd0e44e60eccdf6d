// Records per second through LogMessage into the file handler and into a console handler.
// The whole run uses a private HOME, so the default log folder is a temporary one.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "fileloghandler.h"
#include "logger.h"
#include "osutils.h"
#include "stdiologhandler.h"

namespace {

std::string& BenchmarkFolder() {
  static std::string folder;
  return folder;
}

// The process-wide logger with one file handler writing into the benchmark folder.
FileLogHandler* UseFileHandler(const char* name, bool buffering, uint64_t maxSize) {
  Logger& logger = GetLogger();
  logger.Reset(false);
  const std::string path = BenchmarkFolder() + name;
  unlink(path.c_str());
  FileLogHandler* file = logger.GetOrCreateFileHandler();
  file->SetFileName(path);
  file->SetBuffering(buffering);
  file->SetMaxSize(maxSize);
  return file;
}

void RemoveLogs() {
  for (const std::string& name : ListDirectory(BenchmarkFolder())) {
    if (name.find(".log") != std::string::npos || name.find(".lock") != std::string::npos) {
      unlink((BenchmarkFolder() + name).c_str());
    }
  }
}

void LogRecords(benchmark::State& state) {
  int64_t index = 0;
  for (auto _ : state) {
    QNLOG_INFO("benchmark record %lld from %s", static_cast<long long>(++index), "the logging benchmark");
  }
  state.SetItemsProcessed(state.iterations());
}

// Buffered, with a size that never rotates: the cost of formatting and writing a line.
void BM_FileBuffered(benchmark::State& state) {
  UseFileHandler("buffered.log", true, uint64_t{1} << 40);
  LogRecords(state);
  GetLogger().Reset(false);
  RemoveLogs();
}
BENCHMARK(BM_FileBuffered);

// Buffered with the default 128 MiB rotation size: rotations included.
void BM_FileBufferedRotating(benchmark::State& state) {
  UseFileHandler("rotating.log", true, FileLogHandler::kDefaultMaxSize);
  LogRecords(state);
  GetLogger().Reset(false);
  RemoveLogs();
}
BENCHMARK(BM_FileBufferedRotating);

// Every record locked, written and flushed on its own.
void BM_FileUnbuffered(benchmark::State& state) {
  UseFileHandler("unbuffered.log", false, uint64_t{1} << 40);
  LogRecords(state);
  GetLogger().Reset(false);
  RemoveLogs();
}
BENCHMARK(BM_FileUnbuffered);

// Four threads of one process sharing the buffered file handler.
void BM_FileBufferedThreads(benchmark::State& state) {
  if (state.thread_index() == 0) UseFileHandler("threads.log", true, uint64_t{1} << 40);
  LogRecords(state);
  if (state.thread_index() == 0) {
    GetLogger().Reset(false);
    RemoveLogs();
  }
}
BENCHMARK(BM_FileBufferedThreads)->Threads(4)->UseRealTime();

// The redirected console handler with standard output on /dev/null: one write per record.
void BM_ConsoleDevNull(benchmark::State& state) {
  Logger& logger = GetLogger();
  logger.Reset(false);
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, STDOUT_FILENO);
  close(devNull);
  logger.AddHandler(new StdioLogHandler(logger, LOG_TARGET_STDOUT));
  LogRecords(state);
  logger.Reset(false);
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}
BENCHMARK(BM_ConsoleDevNull);

// A record above the level: one atomic read, no formatting.
void BM_SuppressedRecord(benchmark::State& state) {
  GetLogger().Reset(false);
  int64_t index = 0;
  for (auto _ : state) {
    QNLOG_VERBOSE("suppressed record %lld", static_cast<long long>(++index));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SuppressedRecord);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/pellix-logging-benchmark-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  BenchmarkFolder() = std::string(folder) + "/";
  setenv("HOME", folder, 1);
  unsetenv("USERPROFILE");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GetLogger().Reset(false);
  RemoveLogs();
  const std::string config = BenchmarkFolder() + ".config/qnzrp";
  for (const std::string& name : ListDirectory(config + "/")) unlink((config + "/" + name).c_str());
  rmdir(config.c_str());
  rmdir((BenchmarkFolder() + ".config").c_str());
  rmdir(folder);
  return 0;
}
