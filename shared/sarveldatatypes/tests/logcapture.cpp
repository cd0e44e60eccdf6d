/*
 * Swaps the process-wide logger's level and filter for a recording filter while the object lives,
 * and restores both in the destructor, so the query methods only read copies taken in the
 * meantime.
 */
#include "logcapture.h"

LogCapture::LogCapture(int level) : oldLevel_(GetLogger().SetLevel(level)) {
  // The filter captures this, so it must be removed before the object dies; the destructor does
  // that by putting the old filter back.
  oldFilter_ = GetLogger().SetFilter([this](const LogRecord& record) {
    // A null function pointer becomes an empty string, because building a std::string from null is
    // undefined.
    records_.push_back({record.raw, record.level, record.function != nullptr ? record.function : "", record.message});
    return false;
  });
}

LogCapture::~LogCapture() {
  GetLogger().SetFilter(oldFilter_);
  GetLogger().SetLevel(oldLevel_);
}

std::vector<CapturedRecord> LogCapture::Problems() const {
  std::vector<CapturedRecord> problems;
  for (const CapturedRecord& record : records_) {
    if (record.level == LOG_ERROR || record.level == LOG_WARNING) problems.push_back(record);
  }
  return problems;
}

std::string LogCapture::ProblemText() const {
  std::string text;
  for (const CapturedRecord& record : Problems()) text += record.message + "\n";
  return text;
}

bool LogCapture::Has(const std::string& message) const {
  for (const CapturedRecord& record : records_) {
    if (record.message == message) return true;
  }
  return false;
}
