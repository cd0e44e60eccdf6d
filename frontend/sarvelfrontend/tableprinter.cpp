#include "tableprinter.h"

#include <cstdio>
#include <numeric>

namespace {

// Columns are never shrunk below this many positions by the fit.
constexpr int64_t kMinimumFittedWidth = 5;
constexpr char kFormattingError[] = "Formatting Error: wrong table row entry count";

// One whole line per call, flushed, so that a listing piped into another program arrives
// line by line and never behind the log records around it.
void WriteLine(std::string line) {
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

// A negative width (a caller's mistake) draws nothing rather than asking for a huge string.
size_t Positions(int64_t width) { return width > 0 ? static_cast<size_t>(width) : 0; }

// Left-aligned in `width` positions, cut to them; a negative width writes the text whole.
void AppendCell(std::string& line, const std::string& text, int64_t width) {
  if (width < 0) {
    line += text;
    return;
  }
  const size_t positions = static_cast<size_t>(width);
  line.append(text, 0, positions);
  if (text.size() < positions) line.append(positions - text.size(), ' ');
}

}  // namespace

bool TablePrinter::SetTotalWidth(int32_t width) {
  totalWidth = width;
  FitColumnWidths();
  return true;
}

bool TablePrinter::SetColumnWidths(const std::vector<int32_t>& widths) {
  columnWidths = widths;
  FitColumnWidths();
  return true;
}

void TablePrinter::FitColumnWidths() {
  // With no columns there is nothing to shrink (and no share to divide by).
  if (columnWidths.empty()) return;
  // 64-bit sums: widths near the 32-bit limit must not wrap into a small excess.
  int64_t excess = std::accumulate(columnWidths.begin(), columnWidths.end(), int64_t{0}) - totalWidth;
  if (excess <= 0) return;
  int32_t& last = columnWidths.back();
  if (last - kMinimumFittedWidth > excess) {
    last = static_cast<int32_t>(last - excess);
    return;
  }
  const int64_t share = excess / static_cast<int64_t>(columnWidths.size());
  for (int32_t& width : columnWidths) {
    if (width > share) {
      width = static_cast<int32_t>(width - share);
      excess -= share;
    } else if (width > kMinimumFittedWidth) {
      excess -= width - kMinimumFittedWidth;
      width = static_cast<int32_t>(kMinimumFittedWidth);
    }
  }
  if (excess > 0 && last - kMinimumFittedWidth > excess) last = static_cast<int32_t>(last - excess);
}

void TablePrinter::PrintRule(char corner) const {
  if (!bordered) return;
  std::string line(1, corner);
  line.append(Positions(totalWidth), '-');
  line += corner;
  WriteLine(std::move(line));
}

void TablePrinter::PrintTopRule() const { PrintRule('.'); }

void TablePrinter::PrintBottomRule() const { PrintRule('`'); }

void TablePrinter::PrintSeparator() const { PrintRule('+'); }

void TablePrinter::PrintBlankLine() const {
  if (!bordered) return;
  std::string line = "|";
  line.append(Positions(totalWidth), ' ');
  line += '|';
  WriteLine(std::move(line));
}

bool TablePrinter::PrintRow(const std::vector<std::string>& cells) const {
  if (cells.size() != columnWidths.size()) {
    WriteLine(kFormattingError);
    return false;
  }
  std::string line;
  if (!bordered) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ", ";
      line += cells[i];
    }
    WriteLine(std::move(line));
    return true;
  }
  line = "|";
  // The last column takes whatever the earlier ones and their closing bars leave.
  int64_t used = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const bool isLast = i + 1 == cells.size();
    const int64_t width = isLast ? totalWidth - used : columnWidths[i];
    AppendCell(line, cells[i], width);
    line += '|';
    used += int64_t{columnWidths[i]} + 1;
  }
  WriteLine(std::move(line));
  return true;
}

void TablePrinter::PrintText(const std::string& text) const {
  for (const std::string& wrapped : WrapText(text, totalWidth)) {
    if (!bordered) {
      WriteLine(wrapped);
      continue;
    }
    // A line longer than the table (no blank to break at) is written whole.
    std::string line = "|";
    AppendCell(line, wrapped, wrapped.size() > Positions(totalWidth) ? -1 : totalWidth);
    line += '|';
    WriteLine(std::move(line));
  }
}

std::vector<std::string> TablePrinter::WrapText(const std::string& text, int32_t width) {
  std::vector<std::string> lines;
  size_t position = 0;
  // A negative width leaves no room for a break: the text stays one line.
  if (width >= 0) {
    const size_t window = static_cast<size_t>(width) + 1;
    while (text.size() - position >= window) {
      const size_t blank = text.find_last_of(' ', position + window - 1);
      if (blank == std::string::npos || blank < position) break;
      lines.push_back(text.substr(position, blank - position));
      position = blank + 1;
    }
  }
  if (position < text.size()) lines.push_back(text.substr(position));
  return lines;
}
