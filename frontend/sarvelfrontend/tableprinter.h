#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The console table writer of every listing: bordered ASCII boxes of a fixed total width,
// or, in parsable mode, plain lines with the cells joined by ", " for scripts. Every line
// goes to standard output and is flushed at once, so tables interleave correctly with the
// always-shown log records written through stdio.
//
// Cells and titles carry text of servers, headsets and files, so they are written with their
// control characters as visible escapes ("\n", "\r", "\t", "\x1b", "\u009b") and with bytes
// that are not UTF-8 as "\xNN": no text can break a row or command the terminal. Widths count
// characters (code points; an escape takes its own length), and a cut never splits one.
class TablePrinter {
 public:
  static constexpr int32_t kDefaultTotalWidth = 75;

  TablePrinter() = default;
  explicit TablePrinter(int32_t totalWidth) : totalWidth(totalWidth) {}

  // Refits the stored column widths to the new width; fitting never widens a column.
  bool SetTotalWidth(int32_t width);
  void SetBordered(bool flag) { bordered = flag; }
  bool IsBordered() const { return bordered; }
  int32_t GetTotalWidth() const { return totalWidth; }
  // Stores a copy and shrinks it to fit the total width.
  bool SetColumnWidths(const std::vector<int32_t>& widths);
  const std::vector<int32_t>& GetColumnWidths() const { return columnWidths; }

  // The rules and the blank line write nothing in parsable mode.
  void PrintTopRule() const;
  void PrintBottomRule() const;
  void PrintSeparator() const;
  void PrintBlankLine() const;
  // False, with the formatting-error line in place of the row, when the number of cells
  // differs from the number of column widths. Bordered cells are cut and padded by characters.
  bool PrintRow(const std::vector<std::string>& cells) const;
  void PrintText(const std::string& text) const;

  // Breaks at the last blank that keeps a line within `width` characters (UTF-8 sequences
  // count one each, any other byte one); the last line holds the rest when no blank allows a
  // break. The text is taken as it is: PrintText escapes before it wraps.
  static std::vector<std::string> WrapText(const std::string& text, int32_t width);

 private:
  void PrintRule(char corner) const;
  void FitColumnWidths();

  bool bordered = true;
  int32_t totalWidth = kDefaultTotalWidth;
  std::vector<int32_t> columnWidths;
};
