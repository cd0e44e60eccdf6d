#pragma once

#include <string>
#include <vector>

// The bordered text of a table (120 wide unless said otherwise), built by hand so that the
// expectations do not come from the printer under test.
class TableText {
 public:
  static constexpr int kWidth = 120;

  explicit TableText(int width = kWidth) : width_(width) {}
  TableText& Top() { return Rule('.', '.'); }
  TableText& Bottom() { return Rule('`', '`'); }
  TableText& Separator() { return Rule('+', '+'); }
  TableText& Blank() { return Line(""); }
  TableText& Line(const std::string& content) {
    text_ += "|" + Padded(content, width_) + "|\n";
    return *this;
  }
  // Every column but the last is cut or padded to its width and closed by "|"; the last takes
  // the rest of the line.
  TableText& Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
    std::string line = "|";
    int used = 0;
    for (size_t index = 0; index < cells.size(); ++index) {
      const int width = index + 1 < cells.size() ? widths[index] : width_ - used;
      line += Padded(Cut(cells[index], width), width) + "|";
      used += width + 1;
    }
    text_ += line + "\n";
    return *this;
  }
  TableText& Rows(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths) {
    for (const auto& row : rows) Row(row, widths);
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  TableText& Rule(char left, char right) {
    text_ += left + std::string(static_cast<size_t>(width_), '-') + right + "\n";
    return *this;
  }
  // Widths count characters: every byte but a UTF-8 continuation byte starts one. The texts
  // given here are valid UTF-8 without control characters (escapes are spelt out by the test).
  static bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }
  static size_t Characters(const std::string& text) {
    size_t count = 0;
    for (const char byte : text) count += StartsCharacter(byte) ? 1 : 0;
    return count;
  }
  static std::string Cut(const std::string& text, int width) {
    size_t kept = 0, end = 0;
    for (; end < text.size(); ++end) {
      if (StartsCharacter(text[end]) && kept++ == static_cast<size_t>(width)) break;
    }
    return text.substr(0, end);
  }
  static std::string Padded(const std::string& text, int width) {
    const size_t characters = Characters(text);
    return characters >= static_cast<size_t>(width) ? text : text + std::string(width - characters, ' ');
  }

  int width_;
  std::string text_;
};
