/*
 * Tests ServerRegistry, which keeps a list of servers as text lines in a shared block. Each line
 * has seven tab-separated fields. The block lives in a page-sized file in the user's configuration
 * folder, and a separate lock file guards it. Nearly every test runs its body through
 * InPrivateHome, a forked child with its own HOME, and then searches the child's captured stderr
 * for the records the registry logged. Server() builds descriptors whose heartbeat port is one
 * past the address port. The tests cover the line format, lenient parsing, replacing entries by
 * name or address, the block size limit, damaged blocks, lock time-outs, recovery, concurrent
 * helper processes, and choosing an address from the environment, the registry or a default.
 */
#include "serverregistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capturedoutput.h"
#include "forkedchild.h"
#include "lockholder.h"
#include "osutils.h"
#include "process.h"
#include "temphome.h"

namespace {

using testsupport::CapturedOutput;
using testsupport::RunInChild;

// The build supplies the helper executable's path. The tests spawn it with "exit" to get the pid
// of a process that has ended, and with "register" to drive concurrent registrations.
const std::string kHelper = PELLIX_PROC_HELPER;
// Ordinary calls wait this long for the lock. The lock-contention tests pass 100 or 0 instead, so
// that a held lock fails them quickly.
constexpr int64_t kTimeoutMs = 5000;
// The registry's files are named from this: the name plus ServerRegistry::kMutexSuffix for the
// lock (".mutex" in the tests that spell it out), and the name plus ".memory_" and the
// page-rounded block size for the block.
constexpr char kRegistry[] = "PellixTestRegistry";

// The query is left empty on purpose. A query makes the address logical, and RegisterServer
// refuses logical addresses.
MessageAddress Socket(int port) {
  return MessageAddress(MessageAddress::SOCKET, "localhost:" + std::to_string(port), "");
}

// Server("a", 100) serializes as "a", "SOCKET:localhost:100", "4242", "SOCKET:localhost:101",
// "IPC:a-memory", "12" and "2", joined by tabs and ended by a line feed. Only the name and port
// vary between calls.
ServerDescriptor Server(const std::string& name, int port) {
  ServerDescriptor server;
  server.name = name;
  server.address = Socket(port);
  server.heartbeatAddress = Socket(port + 1);
  server.memoryEventAddress = MessageAddress(MessageAddress::IPC, name + "-memory", "");
  server.pid = 4242;
  server.protocol = 12;
  server.minimumProtocol = 2;
  return server;
}

std::vector<std::string> Names(const std::vector<ServerDescriptor>& servers) {
  // The registry's order is kept, so tests can check both where an entry was placed and what it
  // holds.
  std::vector<std::string> names;
  for (const ServerDescriptor& server : servers) names.push_back(server.name);
  return names;
}

// The file that holds the registry's block, beside its lock file.
std::string BlockFile(const testsupport::ScopedTempHome& home, const std::string& registry) {
  // kRegistrySize works out to 1024 (the refusal record reads "allocated = 1024" for a
  // 1024-character text). On a system with 4096-byte pages this gives the name
  // PellixTestRegistry.memory_4096.
  return home.ConfigDirectory() + "/" + registry + ".memory_" +
         std::to_string(RoundUpToPageSize(ServerRegistry::kRegistrySize));
}

// Runs `body` in a child with a private HOME (the configuration folder is cached per process).
void InPrivateHome(const std::function<void(const testsupport::ScopedTempHome&)>& body, std::string* err = nullptr) {
  // The child returns 0 unless something inside it aborts. Its captured stdout and stderr come
  // back in outcome.
  const auto outcome = RunInChild([&body] {
    testsupport::ScopedTempHome home;
    body(home);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // err is optional. Tests that count or search logged records pass it and inspect the child's
  // stderr after the child has exited.
  if (err) *err = outcome.err;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character past each hit, so overlapping matches count: "aaa" holds "aa"
  // twice. The tests use it to show that a record was logged exactly once.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The field order is name, address, pid, heartbeat address, memory-event address, protocol and
// minimum protocol. The pid is written unsigned even past 31 bits, and a negative protocol keeps
// its sign.
TEST(ServerRegistryTest, LineFormatIsSevenTabSeparatedFields) {
  ServerDescriptor server = Server("My Server", 17975);
  server.address = MessageAddress(MessageAddress::SOCKET, "localhost:17975", "");
  server.heartbeatAddress = MessageAddress(MessageAddress::SOCKET, "localhost:17976", "");
  server.memoryEventAddress = MessageAddress(MessageAddress::IPC, "mem", "");
  server.pid = 3000000000u;
  server.protocol = -1;
  // The second line comes from Server("other", 1). Its heartbeat port is 2, one past its address
  // port, and its memory address is derived from its name.
  const std::string expected =
      "My Server\tSOCKET:localhost:17975\t3000000000\tSOCKET:localhost:17976\tIPC:mem\t-1\t2\n"
      "other\tSOCKET:localhost:1\t4242\tSOCKET:localhost:2\tIPC:other-memory\t12\t2\n";
  EXPECT_EQ(expected, ServerRegistry::SerializeRegistry({server, Server("other", 1)}));

  std::ostringstream printed;
  // The printed form leaves out the name and joins the same fields with "; ".
  printed << server;
  EXPECT_EQ(
      "ServerDescriptor: address=SOCKET:localhost:17975; heartbeatAddress=SOCKET:localhost:17976; "
      "memoryEventAddress=IPC:mem; pid=3000000000; protocol=-1; minimumProtocol=2",
      printed.str());
}

struct ParseCase {
  const char* what;
  std::string text;
  bool ok;
  std::vector<std::string> names;
  // This is a substring looked for in the child's stderr. When it is empty, the test instead
  // requires that no logged text contains "line" at all.
  const char* record;  // the error record expected, or "" for none
};

TEST(ServerRegistryTest, DeserializeTakesWhatTheFormatAllows) {
  const std::string good = "a\tSOCKET:localhost:1\t7\tSOCKET:localhost:2\tIPC:m\t12\t2\n";
  const std::string goodB = "b\tIPC:b\t8\tIPC:hb\tLOOPBACK:mb\t12\t2\n";
  // Number fields are read leniently: leading blanks, a sign and a trailing tail are accepted, as
  // "+7x" is. A pid, though, must lie in 0 to 2147483647. A bad line makes the result false but
  // still lets every good line around it be listed.
  const ParseCase cases[] = {
      {"empty", "", true, {}, ""},
      {"blank lines", "\n\n" + good + "\n", true, {"a"}, ""},
      {"no final line feed", good.substr(0, good.size() - 1), true, {"a"}, ""},
      {"extra fields", "a\tIPC:a\t1\tIPC:h\tIPC:m\t1\t1\textra\tmore\n", true, {"a"}, ""},
      {"numbers with blanks, sign and tail", "a\tIPC:a\t +7x\tIPC:h\tIPC:m\t-3\t 2z\n", true, {"a"}, ""},
      {"query in the address", "a\tSOCKET:localhost:17975?x\t1\tIPC:h\tIPC:m\t1\t1\n", true, {"a"}, ""},
      {"blank in the name", "my server\tIPC:a\t1\tIPC:h\tIPC:m\t1\t1\n", true, {"my server"}, ""},
      {"six fields", "a\tIPC:a\t1\tIPC:h\tIPC:m\t1\n", false, {}, "unexpected syntax in line"},
      {"seventh field empty", "a\tIPC:a\t1\tIPC:h\tIPC:m\t1\t\n", false, {}, "unexpected syntax in line"},
      {"garbage", "#$%^&*() not a registry\n", false, {}, "unexpected syntax in line"},
      {"empty name", "\tIPC:a\t1\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line, ignoring: '"},
      {"empty field between tabs", "a\tIPC:a\t\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"address without type", "a\tlocalhost:1\t1\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"NONE address", "a\tNONE:x\t1\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"NONE memory address", "a\tIPC:a\t1\tIPC:h\tNONE:\t1\t1\n", false, {}, "unparseable line"},
      {"pid without digits", "a\tIPC:a\tabc\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"pid out of range", "a\tIPC:a\t99999999999\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"negative pid", "a\tIPC:a\t-1\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"pid past 31 bits", "a\tIPC:a\t2147483648\tIPC:h\tIPC:m\t1\t1\n", false, {}, "unparseable line"},
      {"largest pid", "a\tIPC:a\t2147483647\tIPC:h\tIPC:m\t1\t1\n", true, {"a"}, ""},
      {"bad line hides no other", good + "bad\n" + goodB, false, {"a", "b"}, "unexpected syntax in line"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    InPrivateHome(
        [&c](const testsupport::ScopedTempHome&) {
          ServerRegistry registry(kRegistry);
          std::vector<ServerDescriptor> servers;
          // The return value says whether every line parsed. The servers vector gets the lines
          // that did parse, in order, either way.
          EXPECT_EQ(c.ok, registry.DeserializeRegistry(c.text, servers));
          EXPECT_EQ(c.names, Names(servers));
          // Whatever reads, writes back as text that reads again to the same.
          const std::string written = ServerRegistry::SerializeRegistry(servers);
          std::vector<ServerDescriptor> again;
          EXPECT_TRUE(registry.DeserializeRegistry(written, again)) << written;
          EXPECT_EQ(written, ServerRegistry::SerializeRegistry(again));
        },
        &err);
    if (*c.record) {
      EXPECT_NE(std::string::npos, err.find(c.record)) << err;
    } else {
      EXPECT_EQ(std::string::npos, err.find("line")) << err;
    }
  }
}

// Reading the same block twice logs its fault only once. A later write with a differently broken
// line (a pid of "x") logs once more. That is why each of the two records is counted exactly once.
TEST(ServerRegistryTest, ParseFailureIsLoggedOncePerWrite) {
  std::string err;
  InPrivateHome(
      [](const testsupport::ScopedTempHome&) {
        ServerRegistry registry(kRegistry);
        std::vector<ServerDescriptor> servers;
        // WriteRegistry stores the text as given, unchecked. This is how the tests put into the
        // block lines that readers refuse.
        EXPECT_TRUE(registry.WriteRegistry("a\tIPC:a\t1\tIPC:h\tIPC:m\t1\n", kTimeoutMs));
        EXPECT_FALSE(registry.GetServers(servers, kTimeoutMs));
        EXPECT_FALSE(registry.GetServers(servers, kTimeoutMs));
        EXPECT_TRUE(registry.WriteRegistry("b\tIPC:b\tx\tIPC:h\tIPC:m\t1\t1\n", kTimeoutMs));
        EXPECT_FALSE(registry.GetServers(servers, kTimeoutMs));
        EXPECT_FALSE(registry.GetServers(servers, kTimeoutMs));
      },
      &err);
  EXPECT_EQ(1u, Count(err, "unexpected syntax in line")) << err;
  EXPECT_EQ(1u, Count(err, "unparseable line")) << err;
}

TEST(ServerRegistryTest, EmptyBlockIsAnEmptyList) {
  InPrivateHome([](const testsupport::ScopedTempHome& home) {
    ServerRegistry registry(kRegistry);
    // The vector starts non-empty so the test shows that GetServers replaces its contents rather
    // than appending to them.
    std::vector<ServerDescriptor> servers{Server("stale", 1)};
    EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
    EXPECT_TRUE(servers.empty());
    // A block of the block size in a page-sized file, beside the lock file.
    EXPECT_EQ(RoundUpToPageSize(ServerRegistry::kRegistrySize),
              testsupport::ReadFileText(BlockFile(home, kRegistry)).size());
    EXPECT_TRUE(FileExists(home.ConfigDirectory() + "/" + kRegistry + ".mutex"));
  });
}

// A registration replaces the entry with the same address (b becomes b2 in b's place) or the same
// name (a moves to port 400 and stays first). Anything else is appended. Names compare
// case-sensitively.
TEST(ServerRegistryTest, RegisterReplacesInPlaceOrAppends) {
  InPrivateHome([](const testsupport::ScopedTempHome&) {
    ServerRegistry registry(kRegistry);
    EXPECT_TRUE(registry.RegisterServer(Server("a", 100), kTimeoutMs));
    EXPECT_TRUE(registry.RegisterServer(Server("b", 200), kTimeoutMs));
    EXPECT_TRUE(registry.RegisterServer(Server("c", 300), kTimeoutMs));
    ServerDescriptor renamed = Server("b2", 200);  // same address as b
    EXPECT_TRUE(registry.RegisterServer(renamed, kTimeoutMs));
    ServerDescriptor moved = Server("a", 400);  // same name as a
    moved.protocol = 13;
    EXPECT_TRUE(registry.RegisterServer(moved, kTimeoutMs));
    std::vector<ServerDescriptor> servers;
    EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
    EXPECT_EQ((std::vector<std::string>{"a", "b2", "c"}), Names(servers));
    // ReadRegistry returns the raw block text. It matches the serialization of the list in
    // registry order.
    EXPECT_EQ(ServerRegistry::SerializeRegistry({moved, renamed, Server("c", 300)}), registry.ReadRegistry(kTimeoutMs));

    ServerDescriptor found;
    EXPECT_TRUE(registry.FindServerByAddress(Socket(200), found, kTimeoutMs));
    EXPECT_EQ("b2", found.name);
    EXPECT_TRUE(registry.FindServerByName("c", found, kTimeoutMs));
    EXPECT_EQ(Socket(300), found.address);
    EXPECT_FALSE(registry.FindServerByName("C", found, kTimeoutMs));
    EXPECT_FALSE(registry.FindServerByAddress(Socket(999), found, kTimeoutMs));

    const std::string before = registry.ReadRegistry(kTimeoutMs);
    // A removal that matches nothing returns false and leaves the text byte for byte as it was.
    EXPECT_FALSE(registry.RemoveServer(Server("unlisted", 999), kTimeoutMs));
    EXPECT_EQ(before, registry.ReadRegistry(kTimeoutMs));
    // The port here differs from b2's, so this removal matched b2 by its name.
    EXPECT_TRUE(registry.RemoveServer(Server("b2", 999), kTimeoutMs));
    EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), Names(servers));
  });
}

TEST(ServerRegistryTest, UnusableDescriptorsAreRefusedAndNothingIsWritten) {
  std::string err;
  InPrivateHome(
      [](const testsupport::ScopedTempHome&) {
        ServerRegistry registry(kRegistry);
        EXPECT_TRUE(registry.RegisterServer(Server("keep", 100), kTimeoutMs));
        const std::string before = registry.ReadRegistry(kTimeoutMs);
        struct Case {
          const char* what;
          ServerDescriptor server;
          // Only the logical address sets readsBack. The parser accepts a query in an address, so
          // RewriteRegistry may write such a line, but a registration still refuses it.
          bool readsBack = false;  // a line readers take, refused only as a registration
        };
        std::vector<Case> cases;
        cases.push_back({"no address", Server("x", 1)});
        cases.back().server.address = MessageAddress();
        cases.push_back({"logical address", Server("x", 1)});
        cases.back().server.address.query = "q";
        cases.back().readsBack = true;
        cases.push_back({"no heartbeat address", Server("x", 1)});
        cases.back().server.heartbeatAddress = MessageAddress();
        // Lines that no reader could parse would make the registry unreadable for everyone.
        cases.push_back({"no memory-event address", Server("x", 1)});
        cases.back().server.memoryEventAddress = MessageAddress();
        cases.push_back({"tab in the name", Server("x\ty", 1)});
        cases.push_back({"line feed in the name", Server("x\ny", 1)});
        cases.push_back({"empty name", Server("", 1)});
        cases.push_back({"tab in an address", Server("x", 1)});
        cases.back().server.memoryEventAddress.address = "m\tm";
        cases.push_back({"pid past 31 bits", Server("x", 1)});
        // This is one past 2147483647, the largest pid the parser accepts.
        cases.back().server.pid = 2147483648u;
        for (const Case& c : cases) {
          SCOPED_TRACE(c.what);
          EXPECT_FALSE(registry.RegisterServer(c.server, kTimeoutMs));
          EXPECT_EQ(before, registry.ReadRegistry(kTimeoutMs));
          if (c.readsBack) continue;
          // One bad descriptor fails the whole rewrite. The good "other" server is not written
          // either.
          EXPECT_FALSE(registry.RewriteRegistry({Server("other", 500), c.server}, kTimeoutMs));
          EXPECT_EQ(before, registry.ReadRegistry(kTimeoutMs));
        }
        ServerDescriptor found;
        // Looking up by a logical address fails as well, and logs the same record a logical
        // registration does.
        EXPECT_FALSE(registry.FindServerByAddress(MessageAddress(MessageAddress::SOCKET, "localhost:100", "x"), found,
                                                  kTimeoutMs));
      },
      &err);
  for (const char* text : {"Failed to use empty MessageAddress",
                           "Failed to use logical MessageAddresses, must use AMessagePipeProvider::Resolve first on "
                           "SOCKET:localhost:1?q",
                           "refusing to register a server that readers could not parse",
                           "refusing to write a server that readers could not parse"}) {
    EXPECT_NE(std::string::npos, err.find(text)) << text;
  }
}

TEST(ServerRegistryTest, TextTooLongForTheBlockIsRefusedWhole) {
  std::string err;
  InPrivateHome(
      [](const testsupport::ScopedTempHome& home) {
        ServerRegistry registry(kRegistry);
        // kRegistrySize counts the terminating zero, so the longest text the block can hold is one
        // character shorter than that.
        const std::string fits(ServerRegistry::kRegistrySize - 1, 'x');
        EXPECT_TRUE(registry.WriteRegistry(fits, kTimeoutMs));
        EXPECT_EQ(fits, registry.ReadRegistry(kTimeoutMs));
        // One character more is refused, and the text already there stays whole.
        EXPECT_FALSE(registry.WriteRegistry(fits + "y", kTimeoutMs));
        EXPECT_EQ(fits, registry.ReadRegistry(kTimeoutMs));

        // Registering one server too many leaves every listed server in place.
        EXPECT_TRUE(registry.WriteRegistry("", kTimeoutMs));
        int registered = 0;
        while (registry.RegisterServer(
            Server("server-with-a-long-name-" + std::to_string(registered), 1000 + 2 * registered), kTimeoutMs)) {
          ++registered;
        }
        // More than three successes shows the loop ended because the block was full, not at its
        // first call.
        EXPECT_GT(registered, 3);
        std::vector<ServerDescriptor> servers;
        EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
        EXPECT_EQ(static_cast<size_t>(registered), servers.size());
        const std::string block = testsupport::ReadFileText(BlockFile(home, kRegistry));
        // After the refused registration, the byte at kRegistrySize - 1 is still zero, so the
        // block's text stays terminated.
        EXPECT_EQ('\0', block[ServerRegistry::kRegistrySize - 1]);
      },
      &err);
  EXPECT_NE(std::string::npos,
            err.find("refusing to truncate Yavrin Server registry (allocated = 1024; needed = 1025)"));
}

// A block a server or an editor left behind: each is read as the format says, and the next
// registration keeps every line that parses and drops the rest, each named once.
TEST(ServerRegistryTest, DamagedBlocksAreReadAsTheFormatSaysAndCleanedByAWrite) {
  // The helper exits at once and is waited for, which leaves a pid whose process has ended.
  Process dead = ProcessFactory({kHelper, "exit", "0"}).Spawn();
  const int32_t deadPid = dead.GetPid();
  dead.Wait(kWaitForever);
  // This line is 37 bytes long. That length is what the arithmetic for fullOfBadLines below
  // depends on.
  const std::string good = "old\tIPC:old\t1\tIPC:hold\tIPC:mold\t12\t2\n";
  const std::string fresh = ServerRegistry::SerializeRegistry({Server("fresh", 500)});
  // A block filled to its last byte: no zero byte ends the text, and the last line is cut.
  std::string filled = good + std::string(ServerRegistry::kRegistrySize - good.size(), 'x');
  // Lines nobody can read, up to the last byte the block holds with its terminating zero.
  std::string fullOfBadLines;
  size_t badLines = 0;
  // Counting from 100000 makes each line "bad line NNNNNN\n", exactly 16 bytes. With kRegistrySize
  // 1024 the loop stops once 16n + 16 + 37 is no longer below 1024. That gives 61 lines, or 976
  // bytes.
  for (; fullOfBadLines.size() + 16 + good.size() < ServerRegistry::kRegistrySize; ++badLines) {
    fullOfBadLines += "bad line " + std::to_string(100000 + badLines) + "\n";
  }
  fullOfBadLines += good;
  // The padding adds 1023 - 1013 = 10 line feeds. This leaves exactly the last block byte for the
  // zero.
  fullOfBadLines += std::string(ServerRegistry::kRegistrySize - 1 - fullOfBadLines.size(), '\n');
  struct Case {
    const char* what;
    std::string block;  // the bytes of the backing file
    bool readable;
    size_t listed;
    std::string rewritten;  // the text after registering "fresh"
    size_t dropped;         // lines named as dropped
  };
  const Case cases[] = {
      {"garbage", std::string("\x01\x02garbage\xff\xfe", 12) + std::string(3000, 'g'), false, 0, fresh, 1},
      {"too few fields", good + "new\tIPC:new\t1\n", false, 1, good + fresh, 1},
      {"no terminator", filled + std::string(100, 'y'), false, 1, good + fresh, 1},
      {"dead server", "gone\tIPC:gone\t" + std::to_string(deadPid) + "\tIPC:h\tIPC:m\t12\t2\n", true, 1,
       "gone\tIPC:gone\t" + std::to_string(deadPid) + "\tIPC:h\tIPC:m\t12\t2\n" + fresh, 0},
      {"file cut short", "old\tIPC:o", false, 0, fresh, 1},
      {"negative pid", "neg\tIPC:neg\t-1\tIPC:h\tIPC:m\t12\t2\n", false, 0, fresh, 1},
      {"full of bad lines", fullOfBadLines, false, 1, good + fresh, badLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    InPrivateHome(
        [&c](const testsupport::ScopedTempHome& home) {
          { ServerRegistry create(kRegistry); }
          EXPECT_TRUE(testsupport::WriteFileText(BlockFile(home, kRegistry), c.block));
          ServerRegistry registry(kRegistry);
          std::vector<ServerDescriptor> servers;
          // readable is false whenever some line fails to parse. Lines that do parse are still
          // listed, which is what listed counts.
          EXPECT_EQ(c.readable, registry.GetServers(servers, kTimeoutMs));
          EXPECT_EQ(c.listed, servers.size());
          // The registry does not judge liveness: a dead server's line stays until removed.
          EXPECT_TRUE(registry.RegisterServer(Server("fresh", 500), kTimeoutMs));
          EXPECT_EQ(c.rewritten, registry.ReadRegistry(kTimeoutMs));
          EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
          EXPECT_EQ(c.listed + 1, servers.size());
          EXPECT_EQ("fresh", servers.back().name);
          ServerDescriptor found;
          EXPECT_TRUE(registry.FindServerByName("fresh", found, kTimeoutMs));
          // Only the "dead server" case lists "gone". Removing it shows that a line from an ended
          // process is removed like any other.
          if (!servers.empty() && servers.front().name == "gone") {
            EXPECT_TRUE(registry.RemoveServer(servers.front(), kTimeoutMs));
            EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
            EXPECT_EQ(std::vector<std::string>{"fresh"}, Names(servers));
          }
        },
        &err);
    // The rewrite names each dropped line once. For "full of bad lines" that is all 61.
    EXPECT_EQ(c.dropped, Count(err, "ServerRegistry: dropped a line that does not parse: '")) << err;
  }
}

// A line this build cannot read neither hides the servers after it nor survives the next
// rewrite; every line that parses does, byte for byte (also one of a newer server's format).
TEST(ServerRegistryTest, EditsKeepEveryLineThatParsesAndDropTheRest) {
  std::string err;
  InPrivateHome(
      [](const testsupport::ScopedTempHome&) {
        ServerRegistry registry(kRegistry);
        const std::string bad = "not a line of this build\n";
        const std::string a = ServerRegistry::SerializeRegistry({Server("a", 100)});
        const std::string b = ServerRegistry::SerializeRegistry({Server("b", 200)});
        const std::string c = ServerRegistry::SerializeRegistry({Server("c", 300)});
        // More fields than this build knows, and number fields with a tail: kept byte for byte.
        const std::string newer = "d\tIPC:d\t+7\tIPC:dh\tIPC:dm\t12x\t2\tnext-field\n";
        // The unreadable line is placed first to show that it hides none of the lines after it.
        EXPECT_TRUE(registry.WriteRegistry(bad + a + newer + b, kTimeoutMs));
        ServerDescriptor found;
        for (const char* name : {"a", "b", "d"}) {
          SCOPED_TRACE(name);
          EXPECT_TRUE(registry.FindServerByName(name, found, kTimeoutMs));
        }
        EXPECT_TRUE(registry.FindServerByAddress(Socket(200), found, kTimeoutMs));
        EXPECT_EQ("b", found.name);
        // Finding nothing to remove writes nothing: the bad line stays until a rewrite.
        EXPECT_FALSE(registry.RemoveServer(Server("not a line of this build", 999), kTimeoutMs));
        EXPECT_EQ(bad + a + newer + b, registry.ReadRegistry(kTimeoutMs));

        EXPECT_TRUE(registry.RegisterServer(Server("c", 300), kTimeoutMs));
        // Appending c rewrote the block. The bad line is gone and the others are unchanged byte
        // for byte.
        EXPECT_EQ(a + newer + b + c, registry.ReadRegistry(kTimeoutMs));
        ServerDescriptor moved = Server("b", 200);
        moved.protocol = 13;
        EXPECT_TRUE(registry.RegisterServer(moved, kTimeoutMs));
        const std::string movedLine = ServerRegistry::SerializeRegistry({moved});
        // The replaced entry is written in its new form at the same position, between the
        // untouched lines around it.
        EXPECT_EQ(a + newer + movedLine + c, registry.ReadRegistry(kTimeoutMs));
        EXPECT_TRUE(registry.RemoveServer(Server("a", 100), kTimeoutMs));
        EXPECT_EQ(newer + movedLine + c, registry.ReadRegistry(kTimeoutMs));

        std::vector<ServerDescriptor> servers;
        EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
        EXPECT_EQ((std::vector<std::string>{"d", "b", "c"}), Names(servers));
      },
      &err);
  // The block was read many times before the rewrite, yet the syntax record appears once. Only the
  // rewrite logged the dropped line.
  EXPECT_EQ(1u, Count(err, "unexpected syntax in line")) << err;
  EXPECT_EQ(1u, Count(err, "ServerRegistry: dropped a line that does not parse: 'not a line of this build'\n")) << err;
}

TEST(ServerRegistryTest, LockHeldElsewhereTimesOutWithoutWriting) {
  std::string err;
  InPrivateHome(
      [](const testsupport::ScopedTempHome&) {
        ServerRegistry registry(kRegistry);
        EXPECT_TRUE(registry.RegisterServer(Server("kept", 100), kTimeoutMs));
        const std::string before = registry.ReadRegistry(kTimeoutMs);
        // Another process takes the registry's lock and keeps it until it is killed.
        Process holder = StartLockHolder(kRegistry + std::string(ServerRegistry::kMutexSuffix));
        std::vector<ServerDescriptor> servers;
        bool timedOut = false;
        EXPECT_FALSE(registry.GetServers(servers, 100, &timedOut));
        EXPECT_TRUE(timedOut);
        // On a time-out ReadRegistry returns "", the same as an empty block. Only the flag tells
        // the two apart.
        EXPECT_EQ("", registry.ReadRegistry(100, &timedOut));
        EXPECT_TRUE(timedOut);
        // The flag is cleared before each call, so each true seen afterwards was set by that call.
        timedOut = false;
        EXPECT_FALSE(registry.RegisterServer(Server("late", 200), 100, &timedOut));
        EXPECT_TRUE(timedOut);
        timedOut = false;
        EXPECT_FALSE(registry.RemoveServer(Server("kept", 100), 100, &timedOut));
        EXPECT_TRUE(timedOut);
        // Without a flag to tell it, a time-out is still no error record.
        EXPECT_FALSE(registry.RegisterServer(Server("late", 200), 100));
        EXPECT_FALSE(registry.RemoveServer(Server("kept", 100), 100));
        timedOut = false;
        EXPECT_FALSE(registry.WriteRegistry("", 100, &timedOut));
        EXPECT_TRUE(timedOut);
        ServerDescriptor found;
        EXPECT_FALSE(registry.FindServerByName("kept", found, 100, &timedOut));
        EXPECT_TRUE(timedOut);
        // A holder that dies (however) lets everyone else in.
        holder.Kill();
        EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs, &timedOut));
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(before, registry.ReadRegistry(kTimeoutMs));
        EXPECT_TRUE(registry.RegisterServer(Server("late", 200), kTimeoutMs));
      },
      &err);
  // A time-out is told by the flag, not by a record.
  EXPECT_EQ("", err);
}

// Whatever keeps a registry from reading its block, it fails and writes nothing: an empty list
// would read as "no server is running", and a rewrite from it would drop every other line.
TEST(ServerRegistryTest, UnreadableRegistryIsNeverReportedEmptyNorOverwritten) {
  // A block file cut short must grow back to its length before it is mapped; a file-size
  // limit below that length makes the growing, and so the mapping, fail.
  constexpr rlim_t kCutLength = 128;
  struct Case {
    const char* what;
    std::function<void(ServerRegistry&, const testsupport::ScopedTempHome&)> breakIt;
    std::function<void(ServerRegistry&)> repair;
  };
  const Case cases[] = {
      {"not initialised", [](ServerRegistry& registry, const testsupport::ScopedTempHome&) { registry.Uninitialize(); },
       [](ServerRegistry& registry) { registry.Initialize(); }},
      {"block cannot be mapped",
       [](ServerRegistry&, const testsupport::ScopedTempHome& home) {
         // The limit applies only to this child, whose HOME is private.
         ASSERT_EQ(0, truncate(BlockFile(home, kRegistry).c_str(), static_cast<off_t>(kCutLength)));
         // Growing a file past RLIMIT_FSIZE would otherwise raise SIGXFSZ and end the child. With
         // the signal ignored, the growth fails with an error instead.
         signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{kCutLength, RLIM_INFINITY};
         ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
       },
       [](ServerRegistry&) {
         const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
         ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    InPrivateHome(
        [&c](const testsupport::ScopedTempHome& home) {
          ServerRegistry other(kRegistry);
          // A second registry in the same process wrote "kept" first. It later shows that the
          // broken registry's failed calls changed nothing.
          EXPECT_TRUE(other.RegisterServer(Server("kept", 100), kTimeoutMs));
          ServerRegistry registry(kRegistry);
          c.breakIt(registry, home);
          std::vector<ServerDescriptor> servers;
          EXPECT_FALSE(registry.GetServers(servers, kTimeoutMs));
          // A registration rewrites the whole list. From a list it could not read, that rewrite
          // would drop "kept", so it is refused and the record under test is logged.
          EXPECT_FALSE(registry.RegisterServer(Server("lost", 200), kTimeoutMs));
          EXPECT_FALSE(registry.RemoveServer(Server("kept", 100), kTimeoutMs));
          c.repair(registry);
          // Reading through the other registry proves the failed register and remove calls wrote
          // nothing.
          EXPECT_TRUE(other.GetServers(servers, kTimeoutMs));
          EXPECT_EQ(std::vector<std::string>{"kept"}, Names(servers));
          // Once repaired, the same registry object registers again. Recover afterwards still
          // leaves both entries readable.
          EXPECT_TRUE(registry.RegisterServer(Server("added", 200), kTimeoutMs));
          registry.Recover();
          EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
          EXPECT_EQ((std::vector<std::string>{"kept", "added"}), Names(servers));
        },
        &err);
    EXPECT_NE(std::string::npos, err.find("ServerRegistry: refusing to rewrite registry that we couldn't read")) << err;
  }
}

// A recovery opens the lock anew and says whether anybody still holds it: a holder of the same
// lock file still does; one that holds a lock file that was since replaced no longer counts.
TEST(ServerRegistryTest, RecoverSaysWhetherTheLockIsStillHeld) {
  InPrivateHome([](const testsupport::ScopedTempHome& home) {
    ServerRegistry registry(kRegistry);
    Process holder = StartLockHolder(std::string(kRegistry) + ServerRegistry::kMutexSuffix);
    // Recover returns false while another process holds the lock file it opened.
    EXPECT_FALSE(registry.Recover());
    std::vector<ServerDescriptor> servers;
    bool timedOut = false;
    // A timeout of 0 shows the lock is still held without waiting for it.
    EXPECT_FALSE(registry.GetServers(servers, 0, &timedOut));
    EXPECT_TRUE(timedOut);
    // With the lock file's path unlinked, the holder keeps a lock on a file that no longer has
    // that name.
    ASSERT_EQ(0, unlink((home.ConfigDirectory() + "/" + kRegistry + ServerRegistry::kMutexSuffix).c_str()));
    // Recover opens a lock file at the same path anew, so the old holder no longer counts and the
    // result is true.
    EXPECT_TRUE(registry.Recover());
    EXPECT_TRUE(registry.GetServers(servers, 0));
    holder.Kill();
  });
}

// Eight processes register and remove their own entries at once, each checking after every
// step that its own entries are as it left them. No update may be lost, no line corrupted.
TEST(ServerRegistryTest, ConcurrentRegistrationsFromEightProcessesAllStand) {
  constexpr int kProcesses = 8;
  constexpr int kLoops = 40;
  InPrivateHome([](const testsupport::ScopedTempHome&) {
    std::vector<Process> children;
    for (int i = 0; i < kProcesses; ++i) {
      // Each helper runs kLoops rounds of registering and removing under its index. Its output is
      // captured so that a failure shows its stderr.
      children.push_back(ProcessFactory({kHelper, "register", kRegistry, std::to_string(i), std::to_string(kLoops)})
                             .RedirectOutput()
                             .Spawn());
    }
    for (int i = 0; i < kProcesses; ++i) {
      // Each child gets up to 120000 ms to finish.
      const ProcessResult result = children[static_cast<size_t>(i)].Wait(120000);
      EXPECT_EQ(PROCESS_EXITED, result.status) << i;
      EXPECT_EQ(0, result.exitCode) << i << ": " << result.stderrText;
    }
    ServerRegistry registry(kRegistry);
    std::vector<ServerDescriptor> servers;
    EXPECT_TRUE(registry.GetServers(servers, kTimeoutMs));
    std::vector<std::string> names = Names(servers);
    // The order of the lines depends on how the children interleaved, so only the sorted names are
    // compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kProcesses; ++i) {
      // Each process is expected to end with exactly two entries, "s<i>a" and "s<i>c".
      expected.push_back("s" + std::to_string(i) + "a");
      expected.push_back("s" + std::to_string(i) + "c");
    }
    EXPECT_EQ(expected, names);
    // Re-serializing the parsed list must reproduce the block exactly. This shows that no line is
    // damaged or extra.
    EXPECT_EQ(ServerRegistry::SerializeRegistry(servers), registry.ReadRegistry(kTimeoutMs));
  });
}

struct AddressCase {
  const char* value;  // QN_ZRP_ADDRESS, or null for unset
  const char* expected;
  bool logged;
};

TEST(ServerRegistryTest, UserServerAddressComesFromTheEnvironment) {
  // A value with a type is kept whole, query included. A value that starts with a number becomes a
  // localhost socket address that keeps the text as given, even "17975abc" or " -5". Text with no
  // number, empty text or an out-of-range number gives NONE with a record; an unset variable gives
  // NONE silently.
  const AddressCase cases[] = {
      {nullptr, "NONE:", false},
      {"SOCKET:otherhost:1234", "SOCKET:otherhost:1234", false},
      {"IPC:pipe?q", "IPC:pipe?q", false},
      {"17975", "SOCKET:localhost:17975", false},
      {"17975abc", "SOCKET:localhost:17975abc", false},
      {" -5", "SOCKET:localhost: -5", false},
      {"abc", "NONE:", true},
      {"", "NONE:", true},
      {"99999999999", "NONE:", true},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Each case runs in its own child, so the variable's value cannot reach the other cases.
    const auto outcome = RunInChild([&c] {
      testsupport::ScopedEnv address(kServerAddressVariable,
                                     c.value ? std::optional<std::string>(c.value) : std::nullopt);
      EXPECT_EQ(c.expected, ServerRegistry::GetUserServerAddress().ToString());
      return 0;
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    EXPECT_EQ(c.logged, outcome.err.find("Invalid address or port for server: ") != std::string::npos) << outcome.err;
  }
}

TEST(ServerRegistryTest, ServerAddressFallsBackFromEnvironmentToRegistryToDefault) {
  std::string err;
  InPrivateHome(
      [](const testsupport::ScopedTempHome&) {
        testsupport::ScopedEnv address(kServerAddressVariable, std::nullopt);
        testsupport::ScopedEnv name(kServerNameVariable, std::nullopt);
        // With both variables unset and the registry empty, the default localhost socket address
        // is chosen.
        EXPECT_EQ("SOCKET:localhost:17975", ServerRegistry::GetServerAddress().ToString());
        ServerRegistry& registry = ServerRegistry::Instance();
        EXPECT_EQ("QNYVRegistry", registry.GetName());
        // The shared instance reports an empty identity here.
        EXPECT_EQ("", registry.GetIdentity());
        // A line no reader parses hides no server from the choice.
        const std::string first = ServerRegistry::SerializeRegistry({Server("first", 100)});
        // The unparseable first line is written raw. "first" is still found after it.
        EXPECT_TRUE(registry.WriteRegistry("left by an editor\n" + first, kTimeoutMs));
        EXPECT_EQ("SOCKET:localhost:100", ServerRegistry::GetServerAddress().ToString());
        {
          testsupport::ScopedEnv named(kServerNameVariable, "first");
          EXPECT_EQ("SOCKET:localhost:100", ServerRegistry::GetServerAddress().ToString());
        }
        // Registering "first" again replaces its line by name, and the rewrite drops the editor's
        // line. This is why the syntax record appears once across the earlier reads.
        EXPECT_TRUE(registry.RegisterServer(Server("first", 100), kTimeoutMs));
        EXPECT_EQ("SOCKET:localhost:100", ServerRegistry::GetServerAddress().ToString());
        EXPECT_TRUE(registry.RegisterServer(Server("second", 200), kTimeoutMs));
        // With two servers and no name given, the first listed is chosen. This logs the "More than
        // one" record, which is counted once.
        EXPECT_EQ("SOCKET:localhost:100", ServerRegistry::GetServerAddress().ToString());
        {
          testsupport::ScopedEnv named(kServerNameVariable, "second");
          EXPECT_EQ("SOCKET:localhost:200", ServerRegistry::GetServerAddress().ToString());
        }
        {
          testsupport::ScopedEnv named(kServerNameVariable, "third");
          // A name that no entry has gives NONE and logs that no server has that name.
          EXPECT_EQ("NONE:", ServerRegistry::GetServerAddress().ToString());
        }
        {
          testsupport::ScopedEnv named(kServerNameVariable, "");
          testsupport::ScopedEnv given(kServerAddressVariable, "IPC:given");
          // An address from the variable wins even over an empty name variable.
          EXPECT_EQ("IPC:given", ServerRegistry::GetServerAddress().ToString());
        }
        // Unlike the tests that use home.ConfigDirectory() + "/", this joins the directory with no
        // added slash.
        EXPECT_TRUE(FileExists(GetUserConfigDirectory() + "QNYVRegistry.mutex"));
        EXPECT_TRUE(FileExists(GetUserConfigDirectory() + "QNYVRegistry.memory_" +
                               std::to_string(RoundUpToPageSize(ServerRegistry::kRegistrySize))));
        const auto test = ServerRegistry::InstanceForTest();
        // The test instance's name includes this process's pid, so separate processes each get a
        // registry of their own.
        EXPECT_EQ("testYVRegistry." + std::to_string(getpid()), test->GetName());
      },
      &err);
  EXPECT_EQ(1u, Count(err, "More than one Yavrin server is running: set QN_ZRP_NAME or QN_ZRP_ADDRESS to select one"));
  EXPECT_NE(std::string::npos, err.find("No running Yavrin server named 'third'"));
  EXPECT_EQ(1u, Count(err, "unexpected syntax in line")) << err;
}

}  // namespace
