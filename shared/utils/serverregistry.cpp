/*
 * Keeps the list of running servers as tab-separated text lines in a fixed-size shared memory
 * block, guarded by a named mutex that other processes open too. Every read takes the lock, copies
 * the block up to its first zero byte and parses each line into a RegistryLine that also keeps its
 * raw text. Registering and removing go through EditRegistry, which holds the lock from the read
 * to the write, drops the lines that do not parse, lets a callback change the list and writes the
 * whole text back. RegisterServer and RewriteRegistry refuse a server whose line does not read
 * back as the same bytes. The address lookups at the end choose a server from environment
 * variables first, then from the process-wide registry, then from fixed defaults.
 */
#include "serverregistry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "logger.h"
#include "osutils.h"

namespace {

constexpr char kFieldSeparator = '\t';
constexpr char kLineEnd = '\n';
// Name, address, pid, heartbeat address, memory event address, protocol and minimum protocol:
// SerializeLine writes them in this order and ParseLine reads them back in it; a line with more
// fields still parses.
constexpr size_t kFieldCount = 7;

// A leading decimal number: white space and a sign first, anything after the digits
// ignored; no digits, or a value outside 32 bits, is no number.
bool ParseDecimalInt32(const std::string& text, int32_t& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // Cleared first because strtol sets errno only on failure, so an ERANGE left over from earlier
  // would otherwise reject a good number.
  errno = 0;
  const long parsed = std::strtol(start, &end, 10);
  // Where long is 64 bits, a value past 32 bits parses without ERANGE, so the range test is
  // needed: "4294967295" is read but exceeds INT32_MAX. An empty or "abc" text leaves end at
  // start.
  if (end == start || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// The fields of a line: an empty piece between two tabs is a field, one after a final tab is not.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  // An empty line yields no field at all; "a\t\tb" yields three fields and "a\tb\t" only two.
  std::istringstream stream(line);
  std::string field;
  while (std::getline(stream, field, kFieldSeparator)) fields.push_back(field);
  return fields;
}

std::string SerializeLine(const ServerDescriptor& server) {
  // Nothing escapes a tab, a line end or a zero byte inside the name or an address, which is why
  // IsStorable checks the finished line.
  std::ostringstream line;
  line << server.name << kFieldSeparator << server.address.ToString() << kFieldSeparator << server.pid
       << kFieldSeparator << server.heartbeatAddress.ToString() << kFieldSeparator
       << server.memoryEventAddress.ToString() << kFieldSeparator << server.protocol << kFieldSeparator
       << server.minimumProtocol << kLineEnd;
  return line.str();
}

// SYNTAX means fewer than seven fields; UNPARSEABLE means enough fields but an empty name, an
// address with no type, or a number that does not read.
enum class LineParse { OK, SYNTAX, UNPARSEABLE };

LineParse ParseLine(const std::string& line, ServerDescriptor& server) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() < kFieldCount) return LineParse::SYNTAX;
  int32_t pid = 0;
  // The descriptor is filled in as parsing goes, so after a failure it holds partial values; the
  // callers here use it only on OK.
  server.name = fields[0];
  server.address = MessageAddress::FromString(fields[1]);
  server.heartbeatAddress = MessageAddress::FromString(fields[3]);
  server.memoryEventAddress = MessageAddress::FromString(fields[4]);
  // A pid is written unsigned and read signed: only the range both share reads back as it was
  // written. A negative one would come back as a number past 32 signed bits, which no reader takes.
  if (server.name.empty() || server.address.type == MessageAddress::NONE ||
      server.heartbeatAddress.type == MessageAddress::NONE || server.memoryEventAddress.type == MessageAddress::NONE ||
      !ParseDecimalInt32(fields[2], pid) || pid < 0 || !ParseDecimalInt32(fields[5], server.protocol) ||
      !ParseDecimalInt32(fields[6], server.minimumProtocol)) {
    return LineParse::UNPARSEABLE;
  }
  // pid is known to be non-negative at this point, so the conversion keeps its value.
  server.pid = static_cast<uint32_t>(pid);
  return LineParse::OK;
}

// A line that every reader can read back: exactly its seven fields and one line end, and
// values that parse. Anything else would make the whole registry unreadable for everyone.
bool IsStorable(const ServerDescriptor& server) {
  // Serializes, parses the result back and serializes again. A zero byte would cut the text in the
  // block, and a tab or line end inside a field would shift fields or split the line. The last
  // comparison rejects any value that does not survive the round trip unchanged.
  const std::string line = SerializeLine(server);
  ServerDescriptor parsed;
  return line.find('\0') == std::string::npos &&
         std::count(line.begin(), line.end(), kFieldSeparator) == static_cast<long>(kFieldCount - 1) &&
         std::count(line.begin(), line.end(), kLineEnd) == 1 &&
         ParseLine(line.substr(0, line.size() - 1), parsed) == LineParse::OK && SerializeLine(parsed) == line;
}

// A match on either the name or the address counts, so a server restarted under its old name but
// on a new address takes over its old line.
bool SameServer(const ServerDescriptor& a, const ServerDescriptor& b) {
  return a.name == b.name || a.address == b.address;
}

// The non-empty lines of a registry text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text) {
  // Runs of line ends produce no empty entries. A last line without a line end is still returned.
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line, kLineEnd)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

ServerRegistry& ServerRegistry::Instance() {
  // A single object per process, built on first use; its constructor runs Initialize.
  static ServerRegistry registry(kRegistryName);
  return registry;
}

std::shared_ptr<ServerRegistry> ServerRegistry::InstanceForTest() {
  // A fresh object on each call, named with this process's pid, so tests in different processes
  // never share a block.
  return std::make_shared<ServerRegistry>(kTestRegistryPrefix + std::to_string(GetCurrentPid()));
}

// The mutex name is derived from the registry name; Initialize then opens or creates both shared
// objects.
ServerRegistry::ServerRegistry(const std::string& name) : name(name), sharedMutex(name + kMutexSuffix) { Initialize(); }

ServerRegistry::~ServerRegistry() { Uninitialize(); }

void ServerRegistry::Initialize() {
  // initMutex keeps Initialize and Uninitialize from running at the same time in this process; the
  // flag makes a repeated call do nothing.
  std::lock_guard<std::mutex> lock(initMutex);
  if (initialized) return;
  // Opened where another process already made it, created otherwise; a failure is only logged.
  if (sharedMutex.Exists()) {
    if (!sharedMutex.Open()) QNLOG_ERROR("Failed to open Yavrin Server mutex");
  } else if (!sharedMutex.Create()) {
    QNLOG_ERROR("Failed to create Yavrin Server mutex");
  }
  // kRegistrySize bounds the text together with its terminating zero, as WriteRegistry enforces.
  sharedMemory = MakeSharedMemory(name + kMemorySuffix, kRegistrySize, SharedMemory::FILE);
  if (sharedMemory->Exists()) {
    if (!sharedMemory->Open()) QNLOG_ERROR("Failed to access Yavrin Server registry");
  } else if (!sharedMemory->Create()) {
    QNLOG_ERROR("Failed to remember sarvel servers");
  }
  // Runs after both open attempts, so a failure of either file is recorded.
  NoteRefusedFiles();
  // Set even after a failure: later operations fail in the mutex or the memory and say so.
  initialized = true;
}

void ServerRegistry::NoteRefusedFiles() {
  // IsUsable refuses every read and write while this text is not empty. With no memory object, a
  // default OwnFileFailure is passed for the block's file.
  refusedFiles = DescribeOwnFileFailures({{"its lock file", sharedMutex.GetOpenFailure()},
                                          {"its file", sharedMemory ? sharedMemory->GetOpenFailure() : OwnFileFailure{}}});
}

void ServerRegistry::Uninitialize() {
  std::lock_guard<std::mutex> lock(initMutex);
  if (!initialized) return;
  // Both handles are closed, and the refusal text is cleared, so a later Initialize starts afresh.
  sharedMutex.Close();
  if (sharedMemory) sharedMemory->Close();
  sharedMemory.reset();
  refusedFiles.clear();
  initialized = false;
}

bool ServerRegistry::Recover() {
  if (!initialized) return false;
  // The result says whether the delete worked, even when the re-creation after it fails; that
  // failure is only logged.
  sharedMutex.Close();
  const bool released = sharedMutex.Delete();
  if (released) QNLOG_VERBOSE("Deleted server registry mutex");
  if (!sharedMutex.Create()) QNLOG_ERROR("Failed to recreate server registry mutex");
  // Refreshed so that a mutex that now opens lifts IsUsable's refusal, or a new failure shows up
  // in it.
  NoteRefusedFiles();
  return released;
}

std::string ServerRegistry::DescribeHeldLock(int64_t timeoutMs) {
  // For example, 500 gives "its lock was held by another process for 500 ms", which completes a
  // reason about the registry.
  return "its lock was held by another process for " + std::to_string(timeoutMs) + " ms";
}

bool ServerRegistry::IsUsable(std::string* reason) {
  const char* problem = nullptr;
  // Checked in this order: an object that is not initialized, a refused file (returned at once,
  // without a log), then a block that no longer exists.
  if (!initialized || !sharedMemory) {
    problem = "is not initialized";
  } else if (!refusedFiles.empty()) {
    // Logged with the details when the files were opened; each read need not say it again.
    if (reason) *reason = refusedFiles;
    return false;
  } else if (!sharedMemory->Exists()) {
    problem = "does not exist";
  }
  if (problem == nullptr) return true;
  QNLOG_ERROR("Yavrin Server registry %s %s", name.c_str(), problem);
  if (reason) *reason = std::string("the registry ") + problem;
  return false;
}

bool ServerRegistry::ReadRegistryText(std::string& text, int64_t timeoutMs, bool* timedOut, std::string* error) {
  // Both outputs are reset first: after a failure the text is empty, and the flag is set only by a
  // lock that timed out.
  if (timedOut) *timedOut = false;
  text.clear();
  if (!IsUsable(error)) return false;
  bool lockTimedOut = false;
  if (!sharedMutex.Lock(timeoutMs, &lockTimedOut)) {
    if (timedOut) *timedOut = lockTimedOut;
    if (error) {
      *error = lockTimedOut ? DescribeHeldLock(timeoutMs)
                            : sharedMutex.IsOpen() ? "its lock " + sharedMutex.GetName() + " could not be taken"
                                                   : "its lock file " + sharedMutex.GetName() + " could not be opened";
    }
    return false;
  }
  const char* block = static_cast<const char*>(sharedMemory->Attach(SharedMemory::Read));
  if (block) {
    // strnlen stops at the first zero or at kRegistrySize, so a block with no zero anywhere gives
    // exactly kRegistrySize bytes, which ReadLines treats as cut.
    text.assign(block, strnlen(block, kRegistrySize));
    sharedMemory->Detach();
  } else {
    QNLOG_ERROR("Failed to map Yavrin Server registry %s", name.c_str());
    if (error) *error = "its block could not be mapped";
  }
  // The lock is released even after a failed map; the result reports only whether the block was
  // mapped, not whether the unlock worked.
  sharedMutex.Unlock();
  return block != nullptr;
}

std::string ServerRegistry::ReadRegistry(int64_t timeoutMs, bool* timedOut) {
  std::string text;
  // Errors are dropped, so an empty result means either a failed read or an empty registry.
  ReadRegistryText(text, timeoutMs, timedOut);
  return text;
}

bool ServerRegistry::WriteRegistry(const std::string& text, int64_t timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  // A write resets the once-per-object parse log, so a bad line read after it is reported again.
  loggedParseError = false;
  // One byte is kept for the terminating zero: were the block 4096 bytes, text of up to 4095 bytes
  // would pass.
  if (text.size() + 1 > kRegistrySize) {
    QNLOG_ERROR("refusing to truncate Yavrin Server registry (allocated = %ld; needed = %ld)",
                static_cast<long>(kRegistrySize), static_cast<long>(text.size() + 1));
    return false;
  }
  if (!IsUsable()) return false;
  // Unlike ReadRegistryText, the caller's flag goes straight to the lock, and no reason text is
  // made.
  if (!sharedMutex.Lock(timeoutMs, timedOut)) return false;
  char* block = static_cast<char*>(sharedMemory->Attach(SharedMemory::Write));
  if (block) {
    std::memcpy(block, text.data(), text.size());
    // The rest of the block is zeroed, so a shorter text leaves no tail of the old one and readers
    // find its zero right after it.
    std::memset(block + text.size(), 0, kRegistrySize - text.size());
    sharedMemory->Detach();
  } else {
    QNLOG_ERROR("Failed to map Yavrin Server registry %s", name.c_str());
  }
  const bool unlocked = sharedMutex.Unlock();
  // Fails when either the map or the unlock failed.
  return block != nullptr && unlocked;
}

bool ServerRegistry::ReadLines(std::vector<RegistryLine>& lines, int64_t timeoutMs, bool* timedOut,
                               std::string* error) {
  lines.clear();
  std::string text;
  if (!ReadRegistryText(text, timeoutMs, timedOut, error)) return false;
  // A text without its terminating zero was cut at the block end: its last line is a piece of
  // a line, which no reader can trust, even where it happens to parse.
  std::string cutPiece;
  if (text.size() >= kRegistrySize) {
    const size_t lastLineEnd = text.rfind(kLineEnd);
    // With no line end at all, the whole text is the piece and nothing is left to parse.
    const size_t pieceStart = lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1;
    cutPiece = text.substr(pieceStart);
    text.erase(pieceStart);
  }
  ParseRegistryLines(text, lines);
  if (!cutPiece.empty()) {
    ServerDescriptor unused;
    // Reported through the same once-per-object log, as a syntax or parse error depending on its
    // field count; the parsed values are thrown away.
    ReportUnparsedLine(cutPiece, ParseLine(cutPiece, unused) == LineParse::SYNTAX);
    // Added as unparsed, so EditRegistry drops it and GetServers reports the read as incomplete.
    lines.push_back(RegistryLine{cutPiece, false, {}});
  }
  return true;
}

bool ServerRegistry::GetServers(std::vector<ServerDescriptor>& servers, int64_t timeoutMs, bool* timedOut) {
  servers.clear();
  std::vector<RegistryLine> lines;
  // False both when the read fails and when any line did not parse; in the second case servers
  // still holds every line that did parse.
  if (!ReadLines(lines, timeoutMs, timedOut)) return false;
  return CollectServers(lines, servers);
}

// Unlike GetServers, true whenever the block was read, and the error text reaches the caller.
bool ServerRegistry::ReadServers(std::vector<ServerDescriptor>& servers, int64_t timeoutMs, std::string* error,
                                 bool* timedOut) {
  servers.clear();
  std::vector<RegistryLine> lines;
  if (!ReadLines(lines, timeoutMs, timedOut, error)) return false;
  // A line this build cannot read (cut, torn, or written by a newer server) hides no other.
  CollectServers(lines, servers);
  return true;
}

std::string ServerRegistry::SerializeRegistry(const std::vector<ServerDescriptor>& servers) {
  std::string text;
  // One serialized line per server, each with its line end; an empty list gives an empty text.
  for (const ServerDescriptor& server : servers) text += SerializeLine(server);
  return text;
}

bool ServerRegistry::DeserializeRegistry(const std::string& text, std::vector<ServerDescriptor>& servers) {
  std::vector<RegistryLine> lines;
  // Parses the same way a read does, including the once-per-object log. servers is appended to,
  // not cleared, and the result is false if any line failed to parse.
  ParseRegistryLines(text, lines);
  return CollectServers(lines, servers);
}

void ServerRegistry::ParseRegistryLines(const std::string& text, std::vector<RegistryLine>& lines) {
  for (const std::string& lineText : SplitLines(text)) {
    // Every non-empty line is kept with its raw text, parsed or not, so an edit can write back the
    // lines it leaves alone byte for byte.
    RegistryLine line{lineText, false, {}};
    const LineParse parse = ParseLine(lineText, line.server);
    line.parsed = parse == LineParse::OK;
    if (!line.parsed) ReportUnparsedLine(lineText, parse == LineParse::SYNTAX);
    lines.push_back(std::move(line));
  }
}

void ServerRegistry::ReportUnparsedLine(const std::string& lineText, bool syntax) {
  // Once per object between writes: every read of a bad block fails the same way.
  if (loggedParseError) return;
  loggedParseError = true;
  if (syntax) {
    QNLOG_ERROR("unexpected syntax in line (expected seven or more entries separated by tabs), ignoring: '%s'",
                lineText.c_str());
  } else {
    QNLOG_ERROR("unparseable line, ignoring: '%s'", lineText.c_str());
  }
}

bool ServerRegistry::CollectServers(const std::vector<RegistryLine>& lines, std::vector<ServerDescriptor>& servers) {
  // Appends without clearing servers; every caller here clears it first.
  bool allParsed = true;
  for (const RegistryLine& line : lines) {
    if (line.parsed) {
      servers.push_back(line.server);
    } else {
      allParsed = false;
    }
  }
  return allParsed;
}

bool ServerRegistry::RewriteRegistry(const std::vector<ServerDescriptor>& servers, int64_t timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  // Every server is checked before anything is written, so a single unstorable entry leaves the
  // block untouched. Unlike EditRegistry, this replaces the whole text without reading it,
  // dropping every line it was not given.
  for (const ServerDescriptor& server : servers) {
    if (!IsStorable(server)) {
      QNLOG_ERROR("ServerRegistry: refusing to write a server that readers could not parse: '%s'",
                  SerializeLine(server).c_str());
      return false;
    }
  }
  const bool written = WriteRegistry(SerializeRegistry(servers), timeoutMs, timedOut);
  if (!written) QNLOG_ERROR("ServerRegistry: failed to rewrite registry");
  return written;
}

bool ServerRegistry::FindServerByAddress(const MessageAddress& address, ServerDescriptor& server, int64_t timeoutMs,
                                         bool* timedOut) {
  if (timedOut) *timedOut = false;
  // An empty or unresolved address is refused, with a log, before the registry is read.
  if (!ValidateAddress(address)) return false;
  std::vector<ServerDescriptor> servers;
  if (!ReadServers(servers, timeoutMs, nullptr, timedOut)) return false;
  // The first line with an equal address wins; false also when none matches, with the flag left
  // false.
  for (const ServerDescriptor& candidate : servers) {
    if (candidate.address == address) {
      server = candidate;
      return true;
    }
  }
  return false;
}

bool ServerRegistry::FindServerByName(const std::string& serverName, ServerDescriptor& server, int64_t timeoutMs,
                                      bool* timedOut) {
  std::vector<ServerDescriptor> servers;
  if (!ReadServers(servers, timeoutMs, nullptr, timedOut)) return false;
  // The first line with that name wins. An empty name never matches, because ParseLine rejects
  // lines with an empty name.
  for (const ServerDescriptor& candidate : servers) {
    if (candidate.name == serverName) {
      server = candidate;
      return true;
    }
  }
  return false;
}

bool ServerRegistry::EditRegistry(const std::function<bool(std::vector<RegistryLine>&)>& edit, int64_t timeoutMs,
                                  bool* timedOut) {
  // Held from the read to the write; the nested locks of the read and the write are this
  // object's own and pass at once.
  // A time-out is told by the result and the flag, never by a record, also when the caller
  // passed no flag.
  bool lockTimedOut = false;
  if (!sharedMutex.Lock(timeoutMs, &lockTimedOut)) {
    if (timedOut) *timedOut = lockTimedOut;
    if (!lockTimedOut) QNLOG_ERROR("ServerRegistry: refusing to rewrite registry that we couldn't read");
    return false;
  }
  std::vector<RegistryLine> lines;
  if (!ReadLines(lines, timeoutMs, nullptr)) {
    QNLOG_ERROR("ServerRegistry: refusing to rewrite registry that we couldn't read");
    // Released on this return as well; otherwise the lock would stay held after a failed read.
    sharedMutex.Unlock();
    return false;
  }
  // A rewrite keeps every line that parses, byte for byte (a newer server's extra fields
  // included), and drops the rest: kept for good, lines nobody can read would fill the block
  // until no server could register.
  std::vector<std::string> dropped;
  for (const RegistryLine& line : lines) {
    if (!line.parsed) dropped.push_back(line.text);
  }
  // Unparsed lines are removed before the edit, so the callback sees only parsed lines and
  // SameServer never compares a partly filled descriptor.
  std::erase_if(lines, [](const RegistryLine& line) { return !line.parsed; });
  // A callback that returns false means nothing to write: the block stays as it was, unparsed
  // lines included, and the function returns false.
  bool written = edit(lines);
  if (written) {
    std::string edited;
    // Each kept line's raw text plus one line end; an empty list gives an empty text, which clears
    // the block.
    for (const RegistryLine& line : lines) edited += line.text + kLineEnd;
    written = WriteRegistry(edited, timeoutMs, nullptr);
    if (!written) QNLOG_ERROR("ServerRegistry: failed to rewrite registry");
  }
  const bool unlocked = sharedMutex.Unlock();
  // The dropped lines are logged only once the write has taken effect, after the lock is released.
  if (written) {
    for (const std::string& line : dropped) {
      QNLOG_WARNING("ServerRegistry: dropped a line that does not parse: '%s'", line.c_str());
    }
  }
  return written && unlocked;
}

bool ServerRegistry::RegisterServer(const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  // Only the request and heartbeat addresses are validated here; the memory event address still
  // needs a type to pass IsStorable.
  if (!ValidateAddress(server.address) || !ValidateAddress(server.heartbeatAddress)) return false;
  if (!IsStorable(server)) {
    QNLOG_ERROR("ServerRegistry: refusing to register a server that readers could not parse: '%s'",
                SerializeLine(server).c_str());
    return false;
  }
  return EditRegistry(
      [&server](std::vector<RegistryLine>& lines) {
        RegistryLine replacement{SerializeLine(server), true, server};
        // SerializeLine's text without its line end, because EditRegistry adds one line end per
        // line.
        replacement.text.pop_back();
        // Only the first line that shares the name or the address is replaced. With lines A at
        // address 1 and B at address 2, registering A at address 2 replaces line A and leaves B.
        const auto found = std::find_if(lines.begin(), lines.end(), [&server](const RegistryLine& line) {
          return SameServer(line.server, server);
        });
        if (found != lines.end()) {
          *found = std::move(replacement);
        } else {
          lines.push_back(std::move(replacement));
        }
        return true;
      },
      timeoutMs, timedOut);
}

bool ServerRegistry::RemoveServer(const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  return EditRegistry(
      [&server](std::vector<RegistryLine>& lines) {
        const auto found = std::find_if(lines.begin(), lines.end(), [&server](const RegistryLine& line) {
          return SameServer(line.server, server);
        });
        // Only the first line that shares the name or the address is removed. When none is found,
        // the edit returns false and nothing is written.
        if (found == lines.end()) return false;
        lines.erase(found);
        return true;
      },
      timeoutMs, timedOut);
}

bool ServerRegistry::RemoveServers(const std::vector<ServerDescriptor>& servers, int64_t timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  return EditRegistry(
      [&servers](std::vector<RegistryLine>& lines) {
        std::erase_if(lines, [&servers](const RegistryLine& line) {
          return std::any_of(servers.begin(), servers.end(), [&line](const ServerDescriptor& server) {
                   // A stricter match than SameServer: name, address and pid must all be equal, so
                   // a server registered again under a new pid is kept. The edit writes even when
                   // nothing matched.
                   return line.server.name == server.name && line.server.address == server.address &&
                          line.server.pid == server.pid;
                 });
        });
        return true;
      },
      timeoutMs, timedOut);
}

bool ServerRegistry::ValidateAddress(const MessageAddress& address) {
  if (address.type == MessageAddress::NONE) {
    QNLOG_ERROR("Failed to use empty MessageAddress");
    return false;
  }
  // A non-empty query marks a logical address that has not been resolved yet.
  if (!address.query.empty()) {
    QNLOG_ERROR("Failed to use logical MessageAddresses, must use AMessagePipeProvider::Resolve first on %s",
                address.ToString().c_str());
    return false;
  }
  return true;
}

MessageAddress ServerRegistry::GetUserServerAddress() {
  const char* value = std::getenv(kServerAddressVariable);
  if (!value) return MessageAddress();
  // A value that reads as a full address is used as it is; otherwise it may be a bare port.
  const MessageAddress address = MessageAddress::FromString(value);
  if (address.type != MessageAddress::NONE) return address;
  int32_t port = 0;
  // "7000" gives the default host followed by 7000, while "abc" logs an error and yields an empty
  // address.
  if (!ParseDecimalInt32(value, port)) {
    QNLOG_ERROR("Invalid address or port for server: %s", value);
    return MessageAddress();
  }
  // The whole value, as given: a port with trailing text is the user's to get right.
  return MessageAddress(MessageAddress::SOCKET, kDefaultServerHost + std::string(value), "");
}

MessageAddress ServerRegistry::GetServerAddress() {
  const MessageAddress userAddress = GetUserServerAddress();
  // The address variable wins over the name variable, which wins over the registry.
  if (userAddress.type != MessageAddress::NONE) return userAddress;
  const char* serverName = std::getenv(kServerNameVariable);
  // An empty name counts as unset.
  if (serverName && *serverName) {
    ServerDescriptor server;
    // A name that is set but not found gives an empty address instead of falling back to another
    // server.
    if (Instance().FindServerByName(serverName, server, kServerLookupTimeoutMs)) return server.address;
    QNLOG_ERROR("No running Yavrin server named '%s'", serverName);
    return MessageAddress();
  }
  std::vector<ServerDescriptor> servers;
  // ReadServers succeeds despite unparsed lines, so any parsed server is usable; with several, the
  // one on the first line of the block is taken.
  if (Instance().ReadServers(servers, kServerLookupTimeoutMs) && !servers.empty()) {
    if (servers.size() > 1) {
      QNLOG_WARNING("More than one Yavrin server is running: set QN_ZRP_NAME or QN_ZRP_ADDRESS to select one");
    }
    return servers.front().address;
  }
  // No variable and no readable server: the default host and port are used.
  return MessageAddress(MessageAddress::SOCKET, kDefaultServerHost + std::to_string(kDefaultServerPort), "");
}
