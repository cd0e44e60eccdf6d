/*
 * Checks how MessageAddress reads its "TYPE:address?query" text form, prints it back, finds a
 * socket port, compares and copies. In the parsing test each case calls FromString while stderr is
 * captured. A rejected text must leave an "Invalid MessageAddress" record there, and an accepted
 * one must leave stderr empty. A separate test raises the logger level to show that the same
 * record can be silenced.
 */
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "logger.h"
#include "messageaddress.h"

namespace {

// One parsing case: the input text, the type, address and query expected back, and whether an
// error record must reach stderr.
struct AddressCase {
  std::string text;
  MessageAddress::Type type;
  const char* address;
  const char* query;
  bool logged;
};

TEST(MessageAddressTest, ParsesTextForm) {
  // The type name must match exactly in upper case, and the query starts at the first '?' after
  // the colon. For example, "IPC:name?a?b" gives "name" and "a?b", and in "SOCKET:host?q:1" the
  // ':' belongs to the query. Text with no ':' at all ("17975", "", "?") gives an empty NONE
  // address without a record; every logged case has a ':' but no known type before it. Bytes after
  // the colon pass through as they are: UTF-8, 0xff, and printf-style text.
  const AddressCase cases[] = {
      {"SOCKET:localhost:17975", MessageAddress::SOCKET, "localhost:17975", "", false},
      {"IPC:name?a?b", MessageAddress::IPC, "name", "a?b", false},
      {"LOOPBACK:inproc", MessageAddress::LOOPBACK, "inproc", "", false},
      {"NONE:", MessageAddress::NONE, "", "", false},
      {"NONE:leftover", MessageAddress::NONE, "leftover", "", false},
      {"SOCKET:", MessageAddress::SOCKET, "", "", false},
      {"SOCKET:?", MessageAddress::SOCKET, "", "", false},
      {"SOCKET:?q", MessageAddress::SOCKET, "", "q", false},
      {"SOCKET:host?q:1", MessageAddress::SOCKET, "host", "q:1", false},
      {"17975", MessageAddress::NONE, "", "", false},
      {"", MessageAddress::NONE, "", "", false},
      {"?", MessageAddress::NONE, "", "", false},
      {"localhost:17975", MessageAddress::NONE, "", "", true},
      {"socket:localhost:17975", MessageAddress::NONE, "", "", true},
      {"SOCKETS:x", MessageAddress::NONE, "", "", true},
      {"SOCK:x", MessageAddress::NONE, "", "", true},
      {":", MessageAddress::NONE, "", "", true},
      {"?SOCKET:x", MessageAddress::NONE, "", "", true},
      {std::string("SOCKET\0:x", 9), MessageAddress::NONE, "", "", true},
      {std::string("IPC:a\0b", 7), MessageAddress::IPC, "a", "", false},
      {"IPC:caf\xc3\xa9?\xff", MessageAddress::IPC, "caf\xc3\xa9", "\xff", false},
      {"SOCKET:%s%n%s", MessageAddress::SOCKET, "%s%n%s", "", false},
      {"%s%n%s:x", MessageAddress::NONE, "", "", true},
  };
  for (const auto& c : cases) {
    // PrintToString makes the trace show embedded NULs and high bytes as escapes.
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string err;
    MessageAddress a;
    {
      // The capture covers only FromString, so expectation failures print to the real stderr.
      testsupport::CapturedOutput capture(STDERR_FILENO);
      a = MessageAddress::FromString(c.text);
      err = capture.Text();
    }
    EXPECT_EQ(a.type, c.type);
    // Only the "IPC:a\0b" row gets here: its address keeps the byte after the NUL, and the row's
    // const char* "a" would stop at the NUL, so a 3-byte string is compared instead.
    if (c.text.find('\0') != std::string::npos && c.type == MessageAddress::IPC) {
      EXPECT_EQ(a.address, std::string("a\0b", 3));
    } else {
      EXPECT_EQ(a.address, c.address);
    }
    EXPECT_EQ(a.query, c.query);
    if (c.logged) {
      // The record is searched only up to the first NUL. For "SOCKET\0:x" the expected text is
      // "Invalid MessageAddress: SOCKET"; without a NUL, find gives npos and substr keeps the
      // whole text.
      EXPECT_NE(err.find("Invalid MessageAddress: " + c.text.substr(0, c.text.find('\0'))), std::string::npos)
          << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(MessageAddressTest, TextFormRoundTrips) {
  const char* texts[] = {"SOCKET:localhost:17975", "IPC:name?a?b", "LOOPBACK:x", "NONE:", "SOCKET:?q"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MessageAddress::FromString(text).ToString(), text);
  }
  EXPECT_EQ(MessageAddress().ToString(), "NONE:");
  // A type value outside the named ones prints as its decimal number. The '?' appears only when
  // the query is non-empty, as "7:x" and the default "NONE:" show.
  EXPECT_EQ(MessageAddress(static_cast<MessageAddress::Type>(7), "x", "").ToString(), "7:x");
  EXPECT_EQ(MessageAddress(static_cast<MessageAddress::Type>(-2), "x", "q").ToString(), "-2:x?q");
}

TEST(MessageAddressTest, ErrorRecordIsSilencedBelowErrorLevel) {
  // SetLevel returns the old level, which is put back before the final check so later tests log as
  // before.
  const int previous = GetLogger().SetLevel(LOG_FATAL);
  std::string err;
  {
    testsupport::CapturedOutput capture(STDERR_FILENO);
    EXPECT_EQ(MessageAddress::FromString("bogus:x").type, MessageAddress::NONE);
    err = capture.Text();
  }
  GetLogger().SetLevel(previous);
  EXPECT_EQ(err, "");
}

TEST(MessageAddressTest, PortOfConcreteSocketAddressesOnly) {
  // A port is given only for a SOCKET address with an empty query. The number after the last ':'
  // is read in the manner of atoi: "localhost: 42x" gives 42, no digits give 0, "[::1]:-5" gives
  // -5, and no ':' gives -1.
  const struct {
    MessageAddress address;
    int port;
  } cases[] = {
      {{MessageAddress::SOCKET, "localhost:17975", ""}, 17975},
      {{MessageAddress::SOCKET, "localhost:17975", "q"}, -1},
      {{MessageAddress::SOCKET, "localhost", ""}, -1},
      {{MessageAddress::SOCKET, "localhost:abc", ""}, 0},
      {{MessageAddress::SOCKET, "localhost:", ""}, 0},
      {{MessageAddress::SOCKET, "localhost: 42x", ""}, 42},
      {{MessageAddress::SOCKET, "[::1]:-5", ""}, -5},
      {{MessageAddress::SOCKET, "a:b:99", ""}, 99},
      // Past 32 bits there is no port (atoi would be undefined here).
      {{MessageAddress::SOCKET, "h:99999999999999999999", ""}, -1},
      {{MessageAddress::SOCKET, "h:4294967297", ""}, -1},
      {{MessageAddress::IPC, "name:17975", ""}, -1},
      {{MessageAddress::NONE, "localhost:17975", ""}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.ToString());
    EXPECT_EQ(c.address.GetPort(), c.port);
  }
}

TEST(MessageAddressTest, EqualityIsByteExactOverAllFields) {
  // Equality compares type, address and query byte for byte; "LocalHost" differs from "localhost".
  const MessageAddress a(MessageAddress::SOCKET, "localhost:1", "");
  EXPECT_TRUE(a == MessageAddress(MessageAddress::SOCKET, "localhost:1", ""));
  EXPECT_FALSE(a == MessageAddress(MessageAddress::SOCKET, "LocalHost:1", ""));
  EXPECT_FALSE(a == MessageAddress(MessageAddress::IPC, "localhost:1", ""));
  EXPECT_FALSE(a == MessageAddress(MessageAddress::SOCKET, "localhost:1", "q"));
  // "17975" has no colon, so it parses to the same value as a default-constructed address.
  EXPECT_TRUE(MessageAddress() == MessageAddress::FromString("17975"));
}

TEST(MessageAddressTest, CopiesAndMoves) {
  MessageAddress original(MessageAddress::IPC, "pipe", "query");
  MessageAddress copy = original;
  EXPECT_TRUE(copy == original);
  // The checks below expect a moved-from address to be left with empty address and query.
  MessageAddress moved = std::move(original);
  EXPECT_TRUE(moved == copy);
  EXPECT_EQ(original.address, "");
  EXPECT_EQ(original.query, "");
  MessageAddress assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(assigned == copy);
  EXPECT_EQ(moved.address, "");
}

}  // namespace
