/*
 * Checks how TablePrinter fits column widths to a total width, wraps text at blanks, and writes
 * rules, rows and titles to standard output, both bordered and as parsable comma-separated text.
 * Each case catches what the printer writes on the standard-output descriptor with CapturedOutput
 * and compares it exactly. Widths count characters, not bytes. Control characters and bytes that
 * are not valid UTF-8 are written as escapes, and an escape counts with its full written length.
 */
#include "tableprinter.h"

#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"

namespace {

// Repeats a single byte, so it suits ASCII only; the string overload further down repeats
// multi-byte characters.
std::string Repeat(char c, int count) { return std::string(static_cast<size_t>(count), c); }

// A cell as a bordered row shows it: the text cut or padded to `width` positions.
std::string Cell(const std::string& text, int width) {
  // Cuts and pads by bytes, which matches the printer's character counts only for ASCII text; for
  // example, Cell("b", 45) is "b" followed by 44 blanks.
  return text.substr(0, static_cast<size_t>(width)) + Repeat(' ', width - static_cast<int>(std::min<size_t>(text.size(), width)));
}

struct FitCase {
  int32_t totalWidth;
  std::vector<int32_t> widths;
  std::vector<int32_t> fitted;
};

TEST(TablePrinterTest, FitsColumnWidthsToTheTotalWidth) {
  const FitCase cases[] = {
      // Excess 40, share 13, then the last column gives up the remaining 1.
      {75, {45, 45, 25}, {32, 32, 11}},
      {120, {60, 58}, {60, 58}},
      {120, {45, 45, 25}, {45, 45, 25}},
      // The last column alone absorbs an excess it can give while keeping more than 5.
      {100, {40, 40, 30}, {40, 40, 20}},
      // A column no wider than the share drops to 5; the last cannot take the rest.
      {10, {8, 30, 30}, {5, 11, 11}},
      // Nothing more to take: the sum stays above the total.
      {10, {5, 5, 5}, {4, 4, 4}},
      {20, {3, 30, 4}, {3, 25, 4}},
      // Sums past 32 bits are worked out without wrapping.
      {120, {INT32_MAX, INT32_MAX}, {60, 60}},
      {-5, {}, {}},
  };
  // Every case must be accepted, including an empty list under a negative total, which stays
  // empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.widths) + " in " + std::to_string(c.totalWidth));
    TablePrinter printer(c.totalWidth);
    EXPECT_TRUE(printer.SetColumnWidths(c.widths));
    EXPECT_EQ(printer.GetColumnWidths(), c.fitted);
  }
}

// Widths already fitted to the default 75 stay at 32, 32 and 11 when the total grows to 120.
// Shrinking 120 to 100 takes the whole excess of 18 from the last column, 58 down to 40.
TEST(TablePrinterTest, SetTotalWidthRefitsButNeverWidens) {
  TablePrinter printer;
  EXPECT_EQ(printer.GetTotalWidth(), 75);
  EXPECT_TRUE(printer.IsBordered());
  printer.SetColumnWidths({45, 45, 25});
  EXPECT_TRUE(printer.SetTotalWidth(120));
  EXPECT_EQ(printer.GetColumnWidths(), (std::vector<int32_t>{32, 32, 11}));
  TablePrinter wide(120);
  wide.SetColumnWidths({60, 58});
  EXPECT_TRUE(wide.SetTotalWidth(100));
  EXPECT_EQ(wide.GetColumnWidths(), (std::vector<int32_t>{60, 40}));
}

struct WrapCase {
  const char* text;
  int32_t width;
  std::vector<std::string> lines;
};

TEST(TablePrinterTest, WrapsTextAtTheLastBlankThatFits) {
  // An empty text gives no lines. At width 1, "a  b" breaks at its first blank and leaves " b",
  // whose leading blank is the next break and yields an empty line. Widths of 0 or below leave the
  // text whole.
  const WrapCase cases[] = {
      {"", 5, {}},
      {"abcde", 5, {"abcde"}},
      {"abc def", 5, {"abc", "def"}},
      {"a b c d", 3, {"a b", "c d"}},
      {"the quick brown fox jumps", 10, {"the quick", "brown fox", "jumps"}},
      // No blank among the first width + 1 characters: the rest stays whole, later blanks too.
      {"abcdefgh ij", 5, {"abcdefgh ij"}},
      // The blank it breaks at goes; any other blank stays.
      {"abcde ", 5, {"abcde"}},
      {"a  b", 1, {"a", "", "b"}},
      {"ab cd", 0, {"ab cd"}},
      {"ab cd", -1, {"ab cd"}},
      {"ab cd", INT32_MAX, {"ab cd"}},
      // Widths count characters: two-byte "é" and four-byte "😀" are one each.
      {"\u00e9\u00e9\u00e9 \u00e9\u00e9", 3, {"\u00e9\u00e9\u00e9", "\u00e9\u00e9"}},
      {"\U0001F600\U0001F600 ab", 2, {"\U0001F600\U0001F600", "ab"}},
      // A stray byte is a character of its own.
      {"\xff\xfe ab", 2, {"\xff\xfe", "ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" at " + std::to_string(c.width));
    EXPECT_EQ(TablePrinter::WrapText(c.text, c.width), c.lines);
  }
}

struct PrintCase {
  const char* name;
  bool bordered;
  int32_t totalWidth;
  std::vector<int32_t> widths;
  std::function<bool(const TablePrinter&)> print;  // the calls; their combined result
  std::string expected;
  bool result;
};

TEST(TablePrinterTest, WritesExactLines) {
  // Fifty characters are wider than any column below, so these cells show the cut.
  const std::string a50 = Repeat('a', 50);
  const std::string title200 = Repeat('t', 200);
  const std::string exact = Repeat('x', 20) + " " + Repeat('y', 54);  // 75 characters
  const auto rules = [](const TablePrinter& p) {
    p.PrintTopRule();
    p.PrintSeparator();
    p.PrintBlankLine();
    p.PrintBottomRule();
    return true;
  };
  // A bordered row gives its last column the total, less the earlier widths, less one position per
  // inner separator: 120-45-45-2 = 28, 75-32-32-2 = 9, 4-3-3-2 = -4. A rule puts the total width
  // in dashes between two corners, and no dashes when the width is negative. A wrong cell count
  // writes the error to standard output and returns false.
  const PrintCase cases[] = {
      {"rules", true, 10, {}, rules, ".----------.\n+----------+\n|          |\n`----------`\n", true},
      {"rules of a negative width", true, -3, {}, rules, "..\n++\n||\n``\n", true},
      {"parsable rules write nothing", false, 10, {}, rules, "", true},
      {"cells cut and padded; the last takes what is left", true, 120, {45, 45, 25},
       [&](const TablePrinter& p) { return p.PrintRow({a50, "b", "c"}); },
       "|" + Repeat('a', 45) + "|" + Cell("b", 45) + "|" + Cell("c", 28) + "|\n", true},
      {"fitted widths", true, 75, {45, 45, 25},
       [&](const TablePrinter& p) { return p.PrintRow({a50, a50, a50}); },
       "|" + Repeat('a', 32) + "|" + Repeat('a', 32) + "|" + Repeat('a', 9) + "|\n", true},
      // Widths 3, 3, 1 after the fit leave the last column -4 positions: written whole.
      {"earlier columns wider than the table", true, 4, {5, 5, 1},
       [](const TablePrinter& p) { return p.PrintRow({"abcdef", "xy", "tail"}); }, "|abc|xy |tail|\n", true},
      {"parsable row", false, 10, {1, 1, 1},
       [&](const TablePrinter& p) { return p.PrintRow({"a", "b", a50}); }, "a, b, " + a50 + "\n", true},
      {"empty row", true, 10, {}, [](const TablePrinter& p) { return p.PrintRow({}); }, "|\n", true},
      {"parsable empty row", false, 10, {}, [](const TablePrinter& p) { return p.PrintRow({}); }, "\n", true},
      {"too few cells", true, 75, {45, 45, 25},
       [](const TablePrinter& p) { return p.PrintRow({"a", "b"}); },
       "Formatting Error: wrong table row entry count\n", false},
      {"too many cells, parsable", false, 75, {10},
       [](const TablePrinter& p) { return p.PrintRow({"a", "b"}); },
       "Formatting Error: wrong table row entry count\n", false},
      {"wrapped title", true, 10, {},
       [](const TablePrinter& p) {
         p.PrintText("the quick brown fox jumps");
         return true;
       },
       "|the quick |\n|brown fox |\n|jumps     |\n", true},
      {"parsable title", false, 10, {},
       [](const TablePrinter& p) {
         p.PrintText("the quick brown fox jumps");
         return true;
       },
       "the quick\nbrown fox\njumps\n", true},
      {"empty text", true, 10, {},
       [](const TablePrinter& p) {
         p.PrintText("");
         return true;
       },
       "", true},
      {"title without a blank, longer than the rules", true, 75, {},
       [&](const TablePrinter& p) {
         // A 200-character text with no blank is written whole on one bordered line, longer than
         // the 77-character rules.
         p.PrintText(title200);
         return true;
       },
       "|" + title200 + "|\n", true},
      {"text of exactly the total width", true, 75, {},
       [&](const TablePrinter& p) {
         p.PrintText(exact);
         return true;
       },
       "|" + exact + "|\n", true},
      {"one character more breaks at the blank", true, 75, {},
       [&](const TablePrinter& p) {
         // At 76 characters the text breaks at its only blank, and each part is padded to 75.
         p.PrintText(exact + "z");
         return true;
       },
       "|" + Cell(Repeat('x', 20), 75) + "|\n|" + Cell(Repeat('y', 54) + "z", 75) + "|\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture starts after set-up, so the expected text holds only what the case's own calls
    // write.
    TablePrinter printer(c.totalWidth);
    printer.SetBordered(c.bordered);
    printer.SetColumnWidths(c.widths);
    testsupport::CapturedOutput out(STDOUT_FILENO);
    const bool result = c.print(printer);
    const std::string text = out.Text();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text, c.expected);
  }
}

// Repeats a whole string, so it can repeat multi-byte characters such as "é" that the char
// overload cannot take.
std::string Repeat(const std::string& text, int count) {
  std::string repeated;
  for (int index = 0; index < count; ++index) repeated += text;
  return repeated;
}

// What the calls wrote on standard output; a failed expectation reports after the capture.
std::string Printed(const std::function<void()>& calls) {
  testsupport::CapturedOutput out(STDOUT_FILENO);
  calls();
  return out.Text();
}

struct ShownCase {
  const char* name;
  std::string text;
  std::string shown;  // the cell in a parsable row
};

// What a cell from a server, a headset or a file can hold, and what a row writes for it.
TEST(TablePrinterTest, ControlCharactersAndStrayBytesAreWrittenAsEscapes) {
  const ShownCase cases[] = {
      {"a line feed would forge a row", "nl\nline", "nl\\nline"},
      {"carriage return and tab", "over\rwrite\tx", "over\\rwrite\\tx"},
      {"colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"window title and bell", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"other controls and delete", std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      {"a C1 control, the one-character escape of some terminals", "a\u009b31mb", "a\\u009b31mb"},
      {"bytes that are not UTF-8", "\xff|\x80|\xc3|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80",
       "\\xff|\\x80|\\xc3|\\xc0\\xaf|\\xed\\xa0\\x80|\\xf4\\x90\\x80\\x80"},
      {"a sequence cut off at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"UTF-8 text stays", "caf\u00e9 \u20ac \U0001F600 \u00a0", "caf\u00e9 \u20ac \U0001F600 \u00a0"},
      {"a backslash stays", "C:\\data\\x1b", "C:\\data\\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TablePrinter printer(40);
    // Parsable output, so no cell is cut, and both the row and the title show each escape in full.
    printer.SetBordered(false);
    printer.SetColumnWidths({20, 20});
    EXPECT_EQ(Printed([&] {
                printer.PrintRow({c.text, "next"});
                printer.PrintText(c.text);
              }),
              c.shown + ", next\n" + c.shown + "\n");
  }
}

struct CutCase {
  const char* name;
  std::vector<int32_t> widths;  // total width 20
  std::vector<std::string> cells;
  std::string line;
};

TEST(TablePrinterTest, BorderedCellsAreCutAndPaddedByCharacters) {
  const std::string e = "\u00e9";
  // With two columns the last gets 20 less the first width less 1, so 14 after a first column of
  // 5. "a\nb" escapes to 4 characters of the 8 positions. An escape that does not fit is dropped
  // whole, not cut: "ab\x1b" would need 6 of 5 positions, so the cell shows "ab" and three blanks.
  const CutCase cases[] = {
      {"cut after five characters, not five bytes", {5, 15}, {Repeat(e, 8), Repeat(e, 3)},
       "|" + Repeat(e, 5) + "|" + Repeat(e, 3) + Repeat(' ', 11) + "|"},
      {"four-byte characters", {3, 17}, {"\U0001F600\U0001F600\U0001F600\U0001F600", "x"},
       "|\U0001F600\U0001F600\U0001F600|x" + Repeat(' ', 15) + "|"},
      {"an escape counts its own length", {8, 12}, {"a\nb", "\x1b[1m"}, "|a\\nb    |\\x1b[1m    |"},
      {"an escape is never cut in two", {5, 15}, {"ab\x1b", "c"}, "|ab   |c" + Repeat(' ', 13) + "|"},
      {"nor is a stray byte's", {4, 16}, {"a\xff", "c"}, "|a   |c" + Repeat(' ', 14) + "|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TablePrinter printer(20);
    printer.SetColumnWidths(c.widths);
    EXPECT_EQ(Printed([&] { printer.PrintRow(c.cells); }), c.line + "\n");
  }
}

TEST(TablePrinterTest, TitlesArePaddedByCharacters) {
  // Each wrapped line is padded to 10 characters, not bytes: "héllo" takes 5 and gets 5 blanks.
  // The line feed becomes a 4-character escape before padding.
  TablePrinter printer(10);
  EXPECT_EQ(Printed([&] {
              printer.PrintText("h\u00e9llo w\u00f6rld!");
              printer.PrintText("a\nb");
            }),
            "|h\u00e9llo     |\n|w\u00f6rld!    |\n|a\\nb      |\n");
}

// A label of 50 "é" in a 45-position column of a 120-wide table.
TEST(TablePrinterTest, AWideTableCutsALongLabelWithoutSplittingACharacter) {
  // The 45 "é" kept are 90 bytes, since the cut falls after the 45th character; the last column
  // gets 120-45-45-2 = 28.
  TablePrinter printer(120);
  printer.SetColumnWidths({45, 45, 25});
  EXPECT_EQ(Printed([&] { printer.PrintRow({"Head", Repeat("\u00e9", 50), "Pose"}); }),
            "|" + Cell("Head", 45) + "|" + Repeat("\u00e9", 45) + "|" + Cell("Pose", 28) + "|\n");
}

TEST(TablePrinterTest, BorderedLinesAreTwoLongerThanTheTotalWidth) {
  TablePrinter printer(120);
  printer.SetColumnWidths({45, 45, 25});
  testsupport::CapturedOutput out(STDOUT_FILENO);
  printer.PrintTopRule();
  printer.PrintText("Title");
  printer.PrintRow({"a", "b", "c"});
  printer.PrintBottomRule();
  const std::string text = out.Text();
  // Every line (rules, title and row) must be 122 characters, the 120 positions plus two borders;
  // the final check shows the text ends with a newline.
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    EXPECT_EQ(end - start, 122u) << text.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(start, text.size());
}

}  // namespace
