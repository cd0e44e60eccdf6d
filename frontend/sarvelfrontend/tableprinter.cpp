#include "tableprinter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "standardoutput.h"

namespace {

// Columns are never shrunk below this many positions by the fit.
constexpr int64_t kMinimumFittedWidth = 5;
constexpr char kFormattingError[] = "Formatting Error: wrong table row entry count";

// One whole line per call, flushed, so that a listing piped into another program arrives
// line by line and never behind the log records around it. A line that does not arrive is
// noted for the end of the run.
void WriteLine(std::string line) {
  line += '\n';
  WriteConsoleStream(stdout, line);
}

// A negative width (a caller's mistake) draws nothing rather than asking for a huge string.
size_t Positions(int64_t width) { return width > 0 ? static_cast<size_t>(width) : 0; }

// The length of the well-formed UTF-8 sequence that starts at `position`, 0 when the byte
// starts none: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off tail.
size_t Utf8SequenceLength(std::string_view text, size_t position, uint32_t& codePoint) {
  const auto byteAt = [&text, position](size_t index) { return static_cast<unsigned char>(text[position + index]); };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  // The range of the second byte; the lead byte alone rules out overlong forms and surrogates.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - position < length) return 0;
  codePoint = lead & (0x7Fu >> length);
  for (size_t index = 1; index < length; ++index) {
    const unsigned char next = byteAt(index);
    if (next < (index == 1 ? low : 0x80) || next > (index == 1 ? high : 0xBF)) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return length;
}

// One character of a text as a table writes it. Names, labels and texts come from servers,
// headsets and files: a control character written raw would break a row in two (a forged row
// in parsable output) or drive the terminal, and a stray byte could be half of something.
struct ShownCharacter {
  size_t length;     // the bytes of the text it stands for
  std::string form;  // what is written
  size_t positions;  // the columns it takes: one per character, an escape its own length
};

std::string HexEscape(const char* prefix, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string escape = prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) escape += kDigits[(value >> shift) & 0xF];
  return escape;
}

// Control characters (below 0x20, 0x7F, and U+0080 to U+009F, which some terminals obey as
// commands) become visible escapes; a byte that starts no UTF-8 sequence becomes "\xNN". A
// backslash of the text stays as it is, so text without control characters prints unchanged.
ShownCharacter ReadShown(std::string_view text, size_t position) {
  uint32_t codePoint = 0;
  const size_t length = Utf8SequenceLength(text, position, codePoint);
  std::string form;
  if (length == 0) {
    form = HexEscape("\\x", static_cast<unsigned char>(text[position]), 2);
    return {1, form, form.size()};
  }
  if (codePoint == '\n') {
    form = "\\n";
  } else if (codePoint == '\r') {
    form = "\\r";
  } else if (codePoint == '\t') {
    form = "\\t";
  } else if (codePoint < 0x20 || codePoint == 0x7F) {
    form = HexEscape("\\x", codePoint, 2);
  } else if (codePoint >= 0x80 && codePoint <= 0x9F) {
    form = HexEscape("\\u", codePoint, 4);
  } else {
    return {length, std::string(text.substr(position, length)), 1};
  }
  return {length, form, form.size()};
}

// The whole text as a table writes it.
std::string Shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t position = 0; position < text.size();) {
    const ShownCharacter character = ReadShown(text, position);
    shown += character.form;
    position += character.length;
  }
  return shown;
}

// The characters of a text that Shown has written, in positions.
size_t CountPositions(std::string_view shown) {
  size_t positions = 0;
  for (size_t position = 0; position < shown.size(); ++positions) position += ReadShown(shown, position).length;
  return positions;
}

// Left-aligned in `width` positions, cut to them by whole characters (an escape is never cut
// in two, the rest is padded); a negative width writes the text whole.
void AppendCell(std::string& line, std::string_view text, int64_t width) {
  size_t used = 0;
  for (size_t position = 0; position < text.size();) {
    const ShownCharacter character = ReadShown(text, position);
    if (width >= 0 && used + character.positions > static_cast<size_t>(width)) break;
    line += character.form;
    used += character.positions;
    position += character.length;
  }
  if (width >= 0 && used < static_cast<size_t>(width)) line.append(static_cast<size_t>(width) - used, ' ');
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
      line += Shown(cells[i]);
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
  for (const std::string& wrapped : WrapText(Shown(text), totalWidth)) {
    if (!bordered) {
      WriteLine(wrapped);
      continue;
    }
    // A line longer than the table (no blank to break at) is written whole.
    std::string line = "|";
    AppendCell(line, wrapped, CountPositions(wrapped) > Positions(totalWidth) ? -1 : totalWidth);
    line += '|';
    WriteLine(std::move(line));
  }
}

std::vector<std::string> TablePrinter::WrapText(const std::string& text, int32_t width) {
  // Widths count characters, not bytes: where each one starts (a byte that starts no UTF-8
  // sequence is a character of its own), and the end of the text.
  std::vector<size_t> starts;
  for (size_t position = 0; position < text.size();) {
    starts.push_back(position);
    uint32_t codePoint = 0;
    position += std::max<size_t>(Utf8SequenceLength(text, position, codePoint), 1);
  }
  const size_t count = starts.size();
  starts.push_back(text.size());
  std::vector<std::string> lines;
  size_t first = 0;  // the character the next line starts with
  // A negative width leaves no room for a break: the text stays one line.
  if (width >= 0) {
    const size_t window = static_cast<size_t>(width) + 1;
    while (count - first >= window) {
      size_t blank = first + window;
      while (blank > first && text[starts[blank - 1]] != ' ') --blank;
      if (blank == first) break;
      --blank;
      lines.push_back(text.substr(starts[first], starts[blank] - starts[first]));
      first = blank + 1;
    }
  }
  if (first < count) lines.push_back(text.substr(starts[first]));
  return lines;
}
