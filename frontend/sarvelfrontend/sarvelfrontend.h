#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "messageaddress.h"
#include "process.h"
#include "serverdescriptor.h"
#include "tableprinter.h"

class AMessageContext;
class AMessagePipeRequestReply;
class EventDispatcher;
class EventMonitor;
class FileLogHandler;
class ServerRegistry;

// The client library of the server: one object per run, with one member function per
// command. Each group of commands lives in its own source file (sarvelfrontend_<group>.cpp).
class SarvelFrontend {
 public:
  static constexpr int kClientProtocolVersion = 12;
  static constexpr int kTableWidth = 120;

  SarvelFrontend();
  ~SarvelFrontend();
  SarvelFrontend(const SarvelFrontend&) = delete;
  SarvelFrontend& operator=(const SarvelFrontend&) = delete;

  // --- Server contact (sarvelfrontend.cpp) ---
  bool Init(AMessageContext* context, bool parsable);
  bool InitServerEvents(int64_t timeoutMs);
  std::unique_ptr<EventMonitor> CreateServerEventMonitor(const std::string& identity);
  bool IsServerStarted(int requiredProtocol);
  bool FindServerDescriptor(ServerDescriptor& descriptor);
  bool IsServerRunning();
  bool ValidateServerVersion(const std::string& commandName, int requiredProtocol);
  static int GetClientProtocolVersion() { return kClientProtocolVersion; }
  void SetParsableOutput(bool parsable);
  void Cleanup();

  // --- Log-file commands (sarvelfrontend_logs.cpp) ---
  bool RunOnFileLogHandler(const std::function<bool(FileLogHandler*)>& visitor);
  bool PurgeOldLogs();
  bool PurgeAllLogs();
  bool ListLogs();

 protected:
  TablePrinter& GetTablePrinter() { return tablePrinter; }

  ServerRegistry* registry;
  AMessageContext* context = nullptr;
  Process serverProcess;
  AMessagePipeRequestReply* requestReplyPipe = nullptr;
  MessageAddress serverEventAddress;
  std::string launchEnvironment;
  TablePrinter tablePrinter;
  bool incompatibleServerWarned = false;
  std::unique_ptr<EventMonitor> eventMonitor;
  std::unique_ptr<EventDispatcher> eventDispatcher;
};
