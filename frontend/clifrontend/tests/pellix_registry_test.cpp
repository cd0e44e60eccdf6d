// The server registry as the user's runs meet it when a line in it does not parse: every
// reader takes the lines that do, and the next rewrite drops the rest.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pellixruns.h"
#include "socketutils.h"
#include "standin.h"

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

}  // namespace
