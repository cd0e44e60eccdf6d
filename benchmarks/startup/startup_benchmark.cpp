// What a whole pellix run costs, next to what it cannot cost less than, in one run with the
// benchmarks interleaved so that the machine's load falls on both sides alike:
//   - a C++ hello-world built with our flags vs `pellix --help` and `pellix --list-logs`
//     (target: median wall time at most 1.3 times the hello-world's);
//   - the floor client (cppzmq and the generated messages only, the protocol steps of a
//     listing) vs `pellix -c`, both against one stand-in server that publishes its hello and
//     heartbeat every few milliseconds (target: at most 1.15 times the floor client's).
// Beside them, for the report: a hello-world that loads and starts the message runtime and the
// JSON reader, which every pellix run needs, and `pellix --help` next to the floor client, since
// after the help the run goes on to contact the server as every run does.
// Every run is a real process (posix_spawn, wait4) in a private HOME; the child's CPU time
// is reported beside the wall time. The ratios of the medians are printed at the end.
//
// Defaults: --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true; any of them can be given on the command line.
// PELLIX_BENCH_PELLIX names another pellix to measure (an installed copy).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kIterations = 8;
constexpr auto kServerReadyTimeout = std::chrono::seconds(20);
// The stand-in's hello and heartbeat period: a listing waits for one of each.
constexpr int kEventPeriodMs = 4;

struct World {
  std::string home;
  std::string port;
  pid_t server = 0;
  std::vector<std::string> environment;
};

World& TheWorld() {
  static World world;
  return world;
}

std::string PellixPath() {
  const char* chosen = getenv("PELLIX_BENCH_PELLIX");
  return chosen != nullptr && *chosen != '\0' ? chosen : PELLIX_BENCH_PELLIX_PATH;
}

// Runs `arguments` to its end with standard output and error on /dev/null; false when it did
// not exit 0. `cpuMs` gets the child's user and system time.
bool RunToEnd(const std::vector<std::string>& arguments, double& cpuMs) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : TheWorld().environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MeasureRuns(benchmark::State& state, const std::vector<std::string>& arguments) {
  double cpuMs = 0;
  for (auto _ : state) {
    double runCpuMs = 0;
    if (!RunToEnd(arguments, runCpuMs)) {
      state.SkipWithError("the program failed");
      return;
    }
    cpuMs += runCpuMs;
  }
  state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

void BM_HelloWorld(benchmark::State& state) { MeasureRuns(state, {PELLIX_BENCH_HELLO_PATH}); }
void BM_LibraryHelloWorld(benchmark::State& state) { MeasureRuns(state, {PELLIX_BENCH_LIBRARY_HELLO_PATH}); }
void BM_PellixHelp(benchmark::State& state) { MeasureRuns(state, {PellixPath(), "--help"}); }
void BM_PellixListLogs(benchmark::State& state) { MeasureRuns(state, {PellixPath(), "--list-logs"}); }
void BM_FloorClient(benchmark::State& state) { MeasureRuns(state, {PELLIX_BENCH_FLOOR_PATH}); }
void BM_PellixChannels(benchmark::State& state) { MeasureRuns(state, {PellixPath(), "-c"}); }

bool FreePort(std::string& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool found = bind(socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(socket);
  port = std::to_string(ntohs(address.sin_port));
  return found;
}

// A private HOME with a stand-in server registered in it, serving the benchmark's port.
bool SetUpWorld() {
  World& world = TheWorld();
  char folder[] = "/tmp/pellix-startup-XXXXXX";
  if (mkdtemp(folder) == nullptr || !FreePort(world.port)) return false;
  world.home = folder;
  const std::string scenario = world.home + "/scenario.json";
  std::ofstream(scenario) << R"({"hello": {"periodMs": )" << kEventPeriodMs << R"(}, "heartbeat": {"periodMs": )"
                          << kEventPeriodMs << R"(}, "data": {"channels": [)"
                          << R"({"id": 1, "name": "head", "label": "Head", "type": "pose"},)"
                          << R"({"id": 2, "name": "hand", "label": "Hand", "type": "pose"}]}})";
  const char* path = getenv("PATH");
  world.environment = {"HOME=" + world.home, "QN_ZRP_ADDRESS=" + world.port,
                       std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
  std::vector<std::string> serverEnvironment = world.environment;
  serverEnvironment.push_back("SARVEL_STANDIN_SCENARIO=" + scenario);
  std::vector<char*> envp;
  for (const std::string& entry : serverEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string server = PELLIX_BENCH_SERVER_PATH;
  char* argv[] = {server.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&world.server, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // Ready once the floor client gets its listing: registered, beating and answering.
  const auto deadline = std::chrono::steady_clock::now() + kServerReadyTimeout;
  double cpuMs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (RunToEnd({PELLIX_BENCH_FLOOR_PATH}, cpuMs)) return true;
    if (waitpid(world.server, nullptr, WNOHANG) == world.server) {
      world.server = 0;
      return false;
    }
  }
  return false;
}

void TearDownWorld() {
  World& world = TheWorld();
  if (world.server > 0) {
    kill(world.server, SIGTERM);
    waitpid(world.server, nullptr, 0);
  }
  std::error_code ignored;
  if (!world.home.empty()) std::filesystem::remove_all(world.home, ignored);
}

// Keeps the median wall time of every benchmark while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

// A target of 0: the ratio is only reported.
void PrintRatio(const MedianReporter& reporter, const std::string& measured, const std::string& floor,
                double target) {
  const auto top = reporter.medians.find(measured);
  const auto bottom = reporter.medians.find(floor);
  if (top == reporter.medians.end() || bottom == reporter.medians.end() || bottom->second <= 0) return;
  const double ratio = top->second / bottom->second;
  if (target <= 0) {
    printf("%-20s / %-16s = %.2f\n", measured.c_str(), floor.c_str(), ratio);
    return;
  }
  printf("%-20s / %-16s = %.2f (target at most %.2f: %s)\n", measured.c_str(), floor.c_str(), ratio, target,
         ratio <= target ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  for (std::string& option : defaults) {
    const std::string key = option.substr(0, option.find('='));
    bool given = false;
    for (int index = 1; index < argc; ++index) given = given || std::string(argv[index]).rfind(key, 0) == 0;
    if (!given) arguments.insert(arguments.begin() + 1, option.data());
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  signal(SIGPIPE, SIG_IGN);
  if (!SetUpWorld()) {
    fprintf(stderr, "startup_benchmark: the stand-in server did not come up\n");
    TearDownWorld();
    return 1;
  }
  const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
      {"BM_HelloWorld", BM_HelloWorld},   {"BM_LibraryHelloWorld", BM_LibraryHelloWorld},
      {"BM_PellixHelp", BM_PellixHelp},
      {"BM_PellixListLogs", BM_PellixListLogs}, {"BM_FloorClient", BM_FloorClient},
      {"BM_PellixChannels", BM_PellixChannels}};
  for (const auto& [name, function] : benchmarks) {
    benchmark::RegisterBenchmark(name, function)->Iterations(kIterations)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  TearDownWorld();
  std::vector<double> load(3, 0.0);
  getloadavg(load.data(), 3);
  printf("\nMedian wall-time ratios (load average %.1f on %u cores):\n", load[0], std::thread::hardware_concurrency());
  PrintRatio(reporter, "BM_PellixHelp", "BM_HelloWorld", 1.3);
  PrintRatio(reporter, "BM_PellixListLogs", "BM_HelloWorld", 1.3);
  PrintRatio(reporter, "BM_PellixChannels", "BM_FloorClient", 1.15);
  printf("For the report:\n");
  PrintRatio(reporter, "BM_LibraryHelloWorld", "BM_HelloWorld", 0);
  PrintRatio(reporter, "BM_PellixListLogs", "BM_LibraryHelloWorld", 0);
  PrintRatio(reporter, "BM_PellixHelp", "BM_FloorClient", 0);
  benchmark::Shutdown();
  return 0;
}
