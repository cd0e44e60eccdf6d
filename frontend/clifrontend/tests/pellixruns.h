#pragma once

// What the tests of the real pellix program against the stand-in server share: the banner
// every run prints first, the exit status of a failed run, standard error without the log
// file's notice, the last request a stand-in received, a message's bytes as the stand-in
// journals them, a scenario, and a run under a file-size limit.
#include <google/protobuf/message_lite.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/resource.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "forkedchild.h"
#include "recordtext.h"
#include "programrunner.h"
#include "standin.h"

inline const std::string kBanner = "Sarvel Command Line Interface\n";
inline constexpr int kFailureStatus = 255;  // main's -1

// How long a stand-in is given to end, or to register: only a guard against a hang, as a
// sanitized stand-in on a busy machine has taken over 10 s to register, and its exit includes
// the sanitizers' own teardown.
inline constexpr int kServerGuardMs = 60000;
// How long a stand-in that must stay is watched after the run: it ends within this if the
// run had ended it after all.
inline constexpr int kStaysWatchMs = 5000;

// Standard error without the file log's notice of where it writes.
inline std::string Errors(const testsupport::ProgramResult& run) { return WithoutLogFileLine(run.err); }

// How often `part` stands in `text`.
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A run of pellix that finds the registry unreadable: how it ends and what standard error
// ends with.
struct UnreadableRegistryRun {
  std::vector<std::string> args;
  int status;
  std::string ends;
};

// A run that found the registry unreadable: standard error ends with `ends`, the registry's
// `reason` is said once, and no "server isn't started" is said on the strength of it.
inline void ExpectRegistryReasonSaidOnce(const testsupport::ProgramResult& run, const std::string& reason,
                                         const std::string& ends) {
  EXPECT_TRUE(Errors(run).ends_with(ends)) << run.err;
  EXPECT_EQ(1u, Occurrences(run.err, reason)) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("server isn't started")) << run.err;
}

// The type name of the last request the stand-in received; empty, and a failure of the test,
// when it received none.
inline std::string LastRequest(const testsupport::StandIn& server) {
  const std::vector<std::string> requests = server.Requests();
  EXPECT_FALSE(requests.empty()) << "the stand-in received no request";
  return requests.empty() ? "" : requests.back();
}

// Lower-case hex of the message's serialized bytes.
inline std::string Hex(const google::protobuf::MessageLite& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializeToString(&bytes)) << message.GetTypeName();
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

// Runs `command` as root of a user and mount namespace of its own, after the shell `script`
// (which gets `command` as its arguments, to shift its own off and exec the rest). nullopt where
// no private namespace can be had.
inline std::optional<testsupport::ProgramResult> RunInOwnMountNamespace(const std::string& script,
                                                                        const std::vector<std::string>& command) {
  const std::string unshare = "/usr/bin/unshare";
  const std::vector<std::string> isolation{"--user", "--map-root-user", "--mount"};
  if (!testsupport::UnshareRefusal(isolation).empty()) return std::nullopt;
  std::vector<std::string> words = isolation;
  words.insert(words.end(), {"/bin/sh", "-c", script, "sh"});
  words.insert(words.end(), command.begin(), command.end());
  return testsupport::RunProgram(unshare, words);
}

// Runs pellix in a mount namespace of its own where the world's configuration folder is a
// read-only mount, so its registry cannot be opened for writing.
inline std::optional<testsupport::ProgramResult> RunWithReadOnlyConfig(const testsupport::StandIn& world,
                                                                       const std::vector<std::string>& args) {
  std::vector<std::string> command{world.Home() + "/.config/qnzrp", testsupport::PellixBinaryPath()};
  command.insert(command.end(), args.begin(), args.end());
  return RunInOwnMountNamespace(
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"", command);
}

// A stand-in scenario of the given protocol level, data and overrides (both JSON texts).
inline Json::Value StandInScenario(const std::string& data, const std::string& overrides, int protocol) {
  Json::Value scenario;
  scenario["protocol"] = protocol;
  scenario["data"] = testsupport::ParseJson(data);
  scenario["overrides"] = testsupport::ParseJson(overrides);
  return scenario;
}

// Runs pellix under a file-size limit of `bytes`, with the signal's default action, as a shell
// would: the limit applies to pellix alone. A signal death reads as a shell reports it.
inline testsupport::ProgramResult RunPellixUnderFileSizeLimit(const testsupport::StandIn& world,
                                                              const std::vector<std::string>& args, rlim_t bytes) {
  const auto outcome = testsupport::RunInChild([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{bytes, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
    const testsupport::ProgramResult run = world.RunPellix(args);
    std::cout << run.out;
    std::cerr << run.err;
    return run.exited ? run.exitCode : 128 + run.signal;
  });
  testsupport::ProgramResult run;
  run.exited = outcome.exited;
  run.exitCode = outcome.exitCode;
  run.out = outcome.out;
  run.err = outcome.err;
  return run;
}
