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
      line += Padded(cells[index].substr(0, static_cast<size_t>(width)), width) + "|";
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
  static std::string Padded(const std::string& text, int width) {
    return text.size() >= static_cast<size_t>(width) ? text : text + std::string(width - text.size(), ' ');
  }

  int width_;
  std::string text_;
};
