#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Placeholder until the table printer lands: bordered boxes of a fixed width, or plain
// comma-separated rows in parsable mode.
class TablePrinter {
 public:
  TablePrinter() = default;
  explicit TablePrinter(int32_t totalWidth) : totalWidth(totalWidth) {}
  bool SetTotalWidth(int32_t width) { totalWidth = width; return true; }
  void SetBordered(bool flag) { bordered = flag; }
  bool IsBordered() const { return bordered; }

 private:
  bool bordered = true;
  int32_t totalWidth = 75;
  std::vector<int32_t> columnWidths;
};
