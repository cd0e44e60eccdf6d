#pragma once

#include <ostream>
#include <sstream>

#include "logger.h"

// A string buffer that remembers where its record comes from and emits the record, through
// LogMessage with the format "%s", when it is destroyed.
class LogBuffer : public std::stringbuf {
 public:
  LogBuffer(int raw, const char* tag, const char* file, int line, const char* function, int level)
      : raw_(raw), tag_(tag), file_(file), line_(line), function_(function), level_(level) {}
  ~LogBuffer() override;

 private:
  int raw_;
  const char* tag_;
  const char* file_;
  int line_;
  const char* function_;
  int level_;
};

namespace logdetail {
// Holds the buffer so that it is built before, and destroyed after, the stream over it.
struct LogBufferHolder {
  LogBuffer buffer;
};
}  // namespace logdetail

// An output stream whose text becomes one record at the end of the statement that created it.
class LogStream : private logdetail::LogBufferHolder, public std::ostream {
 public:
  LogStream(int raw, const char* tag, const char* file, int line, const char* function, int level)
      : logdetail::LogBufferHolder{LogBuffer(raw, tag, file, line, function, level)}, std::ostream(&buffer) {}
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // An lvalue of the temporary, for the insertions of the macros below.
  LogStream& stream() { return *this; }
};

// The text a broken precondition's FATAL record begins with.
inline constexpr char kCheckFailedText[] = "**** CHECK FAILED (aborting) **** ";

namespace logdetail {
// Turns the stream expression of the macros into void, so it fits the conditional operator.
struct LogStreamVoidify {
  void operator&(std::ostream&) {}
};
}  // namespace logdetail

// QNLOG_STREAM(LOG_INFO) << "text " << value; formatted only when the level lets it through.
#define QNLOG_STREAM(level)                                                                 \
  (::GetLogger().GetLevel() < (level))                                                      \
      ? (void)0                                                                             \
      : ::logdetail::LogStreamVoidify() &                                                   \
            ::LogStream(false, "", __FILE__, __LINE__, QN_FUNCTION_NAME, (level)).stream()

// QNCHECK(pointer != nullptr) << "what was expected"; a false condition logs a FATAL record
// beginning "**** CHECK FAILED (aborting) **** " and ends the process, whatever the level.
#define QNCHECK(condition)                                                                  \
  (condition) ? (void)0                                                                     \
              : ::logdetail::LogStreamVoidify() &                                           \
                    ::LogStream(false, "", __FILE__, __LINE__, QN_FUNCTION_NAME, LOG_FATAL) \
                            .stream()                                                       \
                        << ::kCheckFailedText
