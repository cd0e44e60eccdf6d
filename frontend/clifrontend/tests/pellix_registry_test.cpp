// The server registry as the user's runs meet it when a line in it does not parse: every
// reader takes the lines that do, and the next rewrite drops the rest.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pellixruns.h"
#include "serverregistry.h"
#include "socketutils.h"
#include "standin.h"
#include "uniquefd.h"

namespace {

using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::StandIn;

const std::string kParseRecord = "unexpected syntax in line (expected seven or more entries separated by tabs)";

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The runs of a user who names no address: the registry chooses the server.
ProgramOptions WithoutAddress() {
  ProgramOptions options;
  options.env["QN_ZRP_ADDRESS"] = std::nullopt;
  return options;
}

// Ahead of the running server's line, one that no reader parses: the address choice, the
// protocol check, the status and the listing all find the server as they do without it, and
// the bad line is reported once per run.
TEST(PellixRegistryTest, ALineThatDoesNotParseHidesTheServerFromNoCommand) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const std::vector<std::vector<std::string>> commands = {{"-S"}, {"-c"}, {"-t"}};
  std::vector<ProgramResult> clean;
  for (const auto& args : commands) clean.push_back(server.RunPellix(args, WithoutAddress()));

  const std::string badLine = "left by an editor\n";
  const std::string registered = server.RegistryText();
  ASSERT_TRUE(server.WriteRegistryText(badLine + registered));
  for (size_t index = 0; index < commands.size(); ++index) {
    SCOPED_TRACE(commands[index].front());
    const ProgramResult run = server.RunPellix(commands[index], WithoutAddress());
    EXPECT_EQ(0, clean[index].exitCode) << clean[index].err;
    EXPECT_EQ(clean[index].exitCode, run.exitCode) << run.err;
    EXPECT_EQ(clean[index].out, run.out);
    EXPECT_EQ(1u, CountOf(run.err, kParseRecord + ", ignoring: 'left by an editor'\n")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("server isn't started")) << run.err;
  }
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", clean[0].out);
  // Nothing was rewritten: no server was dead.
  EXPECT_EQ(badLine + registered, server.RegistryText());
}

// Lines that do not parse fill the block up to its last byte, behind a running server's line:
// a server started then registers all the same (the rewrite drops the bad lines, not the
// running server), and the start succeeds.
TEST(PellixRegistryTest, AServerStartsOverABlockFullOfLinesThatDoNotParse) {
  // Named apart from the server the run starts, whose line would replace one of the same name.
  StandIn world(R"({"name": "Running"})");
  ASSERT_TRUE(world.Start());
  world.WriteScenario(Json::Value(Json::objectValue));
  const std::string running = world.RegistryText();
  std::string badLines;
  for (int index = 0; badLines.size() + running.size() + 20 < 1024; ++index) {
    badLines += "bad line " + std::to_string(100000 + index) + "\n";
  }
  badLines += std::string(1023 - badLines.size() - running.size(), '\n');
  ASSERT_TRUE(world.WriteRegistryText(badLines + running));

  int port = 0;
  ASSERT_TRUE(GetEphemeralPort(port));
  const std::string address = "SOCKET:localhost:" + std::to_string(port);
  ProgramOptions options;
  options.env["QN_ZRP_ADDRESS"] = address;
  const ProgramResult run = world.RunPellix({"-s"}, options);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Starting server\n", run.out);
  EXPECT_EQ(1u, CountOf(run.err, kParseRecord + ", ignoring: 'bad line 100000'\n")) << run.err;

  const std::string text = world.RegistryText();
  EXPECT_EQ(0u, text.find(running)) << text;
  EXPECT_NE(std::string::npos, text.find("\nSarvelServer\t" + address + "\t")) << text;
  EXPECT_EQ(std::string::npos, text.find("bad line")) << text;
  EXPECT_EQ(2u, CountOf(text, "\n")) << text;
  EXPECT_TRUE(world.IsRunning());
}

// Writes a text of exactly the block's size, with no zero byte to end it, as a registrant
// that filled the block to its last byte leaves it (StandIn::WriteRegistryText keeps that last
// byte for the zero). Under the registry's own lock, into the block file the stand-in made.
bool WriteFullBlock(const StandIn& world, const std::string& text) {
  if (text.size() != ServerRegistry::kRegistrySize) return false;
  const std::string folder = world.Home() + "/.config/qnzrp/";
  const std::string prefix = std::string(ServerRegistry::kRegistryName) + ServerRegistry::kMemorySuffix + "_";
  std::string block;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) block = folder + entry->d_name;
    }
    closedir(dir);
  }
  const std::string mutex = folder + ServerRegistry::kRegistryName + ServerRegistry::kMutexSuffix;
  const UniqueFd lock(open(mutex.c_str(), O_RDWR | O_CLOEXEC));
  const UniqueFd file(block.empty() ? -1 : open(block.c_str(), O_WRONLY | O_CLOEXEC));
  if (!lock.IsValid() || !file.IsValid() || flock(lock.Get(), LOCK_EX) != 0) return false;
  const bool written = pwrite(file.Get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  flock(lock.Get(), LOCK_UN);
  return written;
}

// A block filled to its last byte ends in a piece of a line, which no reader trusts even where
// it parses. Here the piece is the running server's own line cut after the first digit of its
// minimum protocol 13, so that it would read as a server that any client may use: the status
// must not call that server On, and the piece is reported as ignored. A whole line that ends at
// the block's last byte is trusted, incompatible level and all. Blank lines fill the block
// ahead of it: nobody's server, so no purge rewrites the block, and no other line is reported.
TEST(PellixRegistryTest, ALineCutAtTheBlockEndIsNotTrusted) {
  StandIn world(R"({"minimumProtocol": 13})");
  ASSERT_TRUE(world.Start());
  const std::string line = world.RegistryText();
  ASSERT_TRUE(line.ends_with("\t12\t13\n")) << line;
  const std::string cut = line.substr(0, line.size() - 2);
  const std::string incompatible =
      "warning: An incompatible Yavrin Server is running (version 13, expected 12); validate your environment\n";
  const std::string ignored = "unparseable line, ignoring: '" + cut + "'\n";
  struct Case {
    const char* what;
    std::string last;  // the text that ends at the block's last byte
    std::string out;   // after the banner
    size_t warnings;   // of the incompatible server
    size_t reports;    // of the ignored piece
  };
  const Case cases[] = {
      {"the whole line", line, "Sarvel Server is On (protocol 12)\n", 1, 0},
      {"the line cut to minimum protocol 1", cut, "Sarvel Server is Off\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string block = std::string(ServerRegistry::kRegistrySize - c.last.size(), '\n') + c.last;
    ASSERT_TRUE(WriteFullBlock(world, block));
    const ProgramResult run = world.RunPellix({"-S"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(kBanner + c.out, run.out);
    EXPECT_EQ(c.warnings, CountOf(run.err, incompatible)) << run.err;
    EXPECT_EQ(c.reports, CountOf(run.err, ignored)) << run.err;
    EXPECT_EQ(block, world.RegistryText());  // nothing rewrote it
  }
}

}  // namespace
