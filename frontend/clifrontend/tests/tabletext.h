#pragma once

#include <string>
#include <vector>

// The bordered text of a 120-wide table, built by hand so that the listings' expectations do
// not come from the printer under test.
class TableText {
 public:
  static constexpr int kWidth = 120;

  TableText& Top() { return Rule('.', '.'); }
  TableText& Bottom() { return Rule('`', '`'); }
  TableText& Separator() { return Rule('+', '+'); }
  TableText& Blank() { return Line(""); }
  TableText& Line(const std::string& content) {
    text_ += "|" + Padded(content, kWidth) + "|\n";
    return *this;
  }
  // Every column but the last is cut or padded to its width and closed by "|"; the last takes
  // the rest of the line.
  TableText& Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
    std::string line = "|";
    int used = 0;
    for (size_t index = 0; index < cells.size(); ++index) {
      const int width = index + 1 < cells.size() ? widths[index] : kWidth - used;
      line += Padded(cells[index].substr(0, static_cast<size_t>(width)), width) + "|";
      used += width + 1;
    }
    text_ += line + "\n";
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  TableText& Rule(char left, char right) {
    text_ += left + std::string(kWidth, '-') + right + "\n";
    return *this;
  }
  static std::string Padded(const std::string& text, int width) {
    return text.size() >= static_cast<size_t>(width) ? text : text + std::string(width - text.size(), ' ');
  }

  std::string text_;
};
