#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messageaddress.h"
#include "serverdescriptor.h"
#include "sharedmem.h"
#include "sharedmutex.h"

// The server address a client is told to use, in MessageAddress text form or as a bare port.
constexpr char kServerAddressVariable[] = "QN_ZRP_ADDRESS";
// The name of the registered server a client is told to use.
constexpr char kServerNameVariable[] = "QN_ZRP_NAME";

// The registry of running servers that every process of the user shares: one line per
// server in a 1024-byte block backed by a file in the user configuration folder, guarded by
// a named mutex. The servers write their own lines in the same format, so the text form is a
// protocol: seven tab-separated fields (name, address, pid, heartbeat address, memory-event
// address, protocol, minimum protocol), each line ended by a line feed, the text ended by a
// zero byte or the end of the block. A pid is a number from 0 to 2^31 - 1.
//
// Every operation that touches the block waits at most `timeoutMs` for the mutex; `timedOut`
// (when given) is cleared on entry and set only when that wait ran out.
class ServerRegistry {
 public:
  static constexpr char kRegistryName[] = "QNYVRegistry";
  static constexpr char kMemorySuffix[] = ".memory";
  static constexpr char kMutexSuffix[] = ".mutex";
  static constexpr char kTestRegistryPrefix[] = "testYVRegistry.";
  // The block holds every line and the terminating zero byte.
  static constexpr uint64_t kRegistrySize = 1024;
  // How long a client looks for its server in the registry.
  static constexpr int64_t kServerLookupTimeoutMs = 5000;
  static constexpr char kDefaultServerHost[] = "localhost:";
  static constexpr int kDefaultServerPort = 17975;

  // The process-wide registry "QNYVRegistry".
  static ServerRegistry& Instance();
  // A private registry named "testYVRegistry.<pid>".
  static std::shared_ptr<ServerRegistry> InstanceForTest();

  explicit ServerRegistry(const std::string& name);
  // Lets go of the mutex and the block; no line is removed and the backing file stays.
  ~ServerRegistry();
  ServerRegistry(const ServerRegistry&) = delete;
  ServerRegistry& operator=(const ServerRegistry&) = delete;

  void Initialize();
  void Uninitialize();
  // Closes and re-creates the mutex, dropping every lock level this object holds. True when
  // no other process holds the lock of that name now (one held on a lock file that was since
  // replaced no longer counts).
  bool Recover();

  // The raw text; empty when it could not be read.
  std::string ReadRegistry(int64_t timeoutMs, bool* timedOut = nullptr);
  // Replaces the whole text. A text that does not fit the block with its terminating zero
  // is refused whole: a line cut in two would be unreadable for every reader.
  bool WriteRegistry(const std::string& text, int64_t timeoutMs, bool* timedOut = nullptr);
  // False when the registry could not be read, or when a line does not parse; every line
  // that parses is in `servers` then, in registry order.
  bool GetServers(std::vector<ServerDescriptor>& servers, int64_t timeoutMs, bool* timedOut = nullptr);
  // Every line that parses, in registry order; a line that does not is reported (once per
  // object between writes) and passed over. False only when the text could not be read:
  // `error` (when given) then says why.
  bool ReadServers(std::vector<ServerDescriptor>& servers, int64_t timeoutMs, std::string* error = nullptr,
                   bool* timedOut = nullptr);
  static std::string SerializeRegistry(const std::vector<ServerDescriptor>& servers);
  bool DeserializeRegistry(const std::string& text, std::vector<ServerDescriptor>& servers);
  // Refuses the whole list when a server in it would not read back (a pid past 31 bits, a tab
  // or line feed in a field, an empty name or address).
  bool RewriteRegistry(const std::vector<ServerDescriptor>& servers, int64_t timeoutMs, bool* timedOut = nullptr);
  // The first listed server with that address or name; a line that does not parse hides
  // none of the lines that do.
  bool FindServerByAddress(const MessageAddress& address, ServerDescriptor& server, int64_t timeoutMs,
                           bool* timedOut = nullptr);
  bool FindServerByName(const std::string& serverName, ServerDescriptor& server, int64_t timeoutMs,
                        bool* timedOut = nullptr);
  // Replaces the line with the same name or address, else appends one. The mutex is held
  // from the read to the write, so registrations running at once never drop each other;
  // when the registry cannot be read nothing is written. Every other line that parses is
  // written back as it stands; the lines that do not (a piece cut at the block end
  // included) are dropped, each reported once.
  bool RegisterServer(const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut = nullptr);
  // Removes the line with the same name or address; false when there is none.
  bool RemoveServer(const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut = nullptr);
  // Removes every line of one of these servers (same name, address and pid), under one hold
  // of the mutex; every other line that parses stays as it stands. True also when none was
  // there any more.
  bool RemoveServers(const std::vector<ServerDescriptor>& servers, int64_t timeoutMs, bool* timedOut = nullptr);

  static bool ValidateAddress(const MessageAddress& address);
  // The reason of a read that waited `timeoutMs` for the lock while another process held it.
  static std::string DescribeHeldLock(int64_t timeoutMs);
  // QN_ZRP_ADDRESS as an address; NONE when it is unset or unusable.
  static MessageAddress GetUserServerAddress();
  // QN_ZRP_ADDRESS, else the server named by QN_ZRP_NAME, else the first registered server,
  // else localhost:17975.
  static MessageAddress GetServerAddress();

  const std::string& GetIdentity() const { return identity; }
  const std::string& GetName() const { return name; }

 private:
  // Initialised, with its block in place; says why not, and gives the reason in `reason`.
  bool IsUsable(std::string* reason = nullptr);
  // Keeps what stands in the way of the registry's files that are there but could not be opened.
  void NoteRefusedFiles();
  // One line of the text as it stands; `server` is set when it parses.
  struct RegistryLine {
    std::string text;
    bool parsed;
    ServerDescriptor server;
  };

  bool ReadRegistryText(std::string& text, int64_t timeoutMs, bool* timedOut, std::string* error = nullptr);
  // The one reading of the block that every reader goes through: each non-empty line, parsed
  // where it parses; a piece of a line cut at the block end never counts as parsed. False
  // only when the text could not be read.
  bool ReadLines(std::vector<RegistryLine>& lines, int64_t timeoutMs, bool* timedOut, std::string* error = nullptr);
  void ParseRegistryLines(const std::string& text, std::vector<RegistryLine>& lines);
  void ReportUnparsedLine(const std::string& lineText, bool syntax);
  // Appends the servers of the lines that parse; false when any line does not.
  static bool CollectServers(const std::vector<RegistryLine>& lines, std::vector<ServerDescriptor>& servers);
  // Reads, edits and writes back under one hold of the mutex; `edit` sees only the lines that
  // parse and returns false to leave the registry as it is.
  bool EditRegistry(const std::function<bool(std::vector<RegistryLine>&)>& edit, int64_t timeoutMs, bool* timedOut);

  std::string identity;
  std::string name;
  bool loggedParseError = false;
  // Why the lock file or the block's file, though there, could not be opened (another name, no
  // access, a read-only folder), with what the user can do about it; empty when nothing stands
  // in the way. Every read and write then fails with it, once Initialize has logged the details.
  std::string refusedFiles;
  std::mutex initMutex;
  std::atomic<bool> initialized{false};
  std::shared_ptr<SharedMemory> sharedMemory;
  SharedMutex sharedMutex;
};
