/*
 * Table-driven tests of the string helpers: ASCII lower-casing, line and separator splitting,
 * replacement, prefix stripping, shell-like word splitting and UTF-8 validation. Each row runs
 * under SCOPED_TRACE so a failure names its input. HugeInputs checks that large inputs still give
 * the right counts from a single call each.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stringutils.h"

namespace {

using Lines = std::vector<std::string>;

TEST(StringUtilsTest, LowerCasesAsciiAndLeavesOtherBytes) {
  EXPECT_EQ(ToLower("SOCKET:LocalHost"), "socket:localhost");
  EXPECT_EQ(ToLower(""), "");
  // UTF-8 and Latin-1 bytes are above 127: they must pass through untouched.
  EXPECT_EQ(ToLower("\xc3\x89T\xc3\x89 \xff\x80"), "\xc3\x89t\xc3\x89 \xff\x80");
  // A one-megabyte input makes a size limit or per-character quadratic work show up.
  const std::string huge(1 << 20, 'Q');
  EXPECT_EQ(ToLower(huge), std::string(1 << 20, 'q'));
}

TEST(StringUtilsTest, SplitsLines) {
  const struct {
    std::string text;
    bool keep;
    Lines lines;
  } cases[] = {
      {"a\r\nb", false, {"a", "b"}},
      {"a\r\nb", true, {"a\r\n", "b"}},
      {"", false, {}},
      {"\n", false, {""}},
      {"a\n\nb\n", false, {"a", "", "b"}},
      {"a\n\nb\n", true, {"a\n", "\n", "b\n"}},
      {"a\r\r\n", false, {"a\r"}},
      {"\r\n", false, {""}},
      {"no line end", false, {"no line end"}},
      {"caf\xc3\xa9\nna\xc3\xafve", false, {"caf\xc3\xa9", "na\xc3\xafve"}},
  };
  // A trailing line end makes no extra empty line ("a\n\nb\n" gives three lines), and "\r\n"
  // counts as one end. A lone "\r" before it stays in the line ("a\r\r\n" gives "a\r"). With keep
  // set, each line keeps its own end.
  for (const auto& c : cases) {
    // PrintToString escapes control bytes, so the trace shows line ends readably.
    SCOPED_TRACE(testing::PrintToString(c.text) + (c.keep ? " keep" : ""));
    EXPECT_EQ(SplitLines(c.text, c.keep), c.lines);
  }
}

TEST(StringUtilsTest, SplitsAtSeparators) {
  const struct {
    std::string text;
    std::string separator;
    bool keepEmpty;
    Lines pieces;
  } cases[] = {
      {"a;;b;", ";", true, {"a", "", "b", ""}},
      {"a;;b;", ";", false, {"a", "b"}},
      {"", ";", true, {}},
      {";", ";", true, {"", ""}},
      {";", ";", false, {}},
      {"a::b", "::", true, {"a", "b"}},
      {"a:::b", "::", true, {"a", ":b"}},
      {"abc", ";", true, {"abc"}},
      // An empty separator cannot cut: the text is one piece, never an endless loop.
      {"abc", "", true, {"abc"}},
  };
  // With keepEmpty, n separators give n+1 pieces (";" gives two empties), except empty text, which
  // gives none. Matching runs left to right without overlap, so "a:::b" split at "::" gives "a"
  // and ":b".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + c.separator);
    EXPECT_EQ(SplitString(c.text, c.separator, c.keepEmpty), c.pieces);
  }
}

TEST(StringUtilsTest, ReplacesAllOccurrencesWithoutRescanningInsertions) {
  const struct {
    std::string text;
    std::string from;
    std::string to;
    std::string all;
    std::string first;
    bool found;
  } cases[] = {
      {"a.b.c", ".", "/", "a/b/c", "a/b.c", true},
      {"aaa", "a", "aa", "aaaaaa", "aaaa", true},
      {"xyz", "q", "r", "xyz", "xyz", false},
      {"", "a", "b", "", "", false},
      {"abc", "", "x", "abc", "abc", false},
      {"abab", "ab", "", "", "ab", true},
  };
  // Replaced text is skipped past, not rescanned: "aaa" with "a" to "aa" gives six a's.
  // ReplaceFirst returns whether it found a match, and an empty "from" finds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + ": " + c.from + " -> " + c.to);
    std::string all = c.text;
    ReplaceAll(all, c.from, c.to);
    EXPECT_EQ(all, c.all);
    std::string first = c.text;
    EXPECT_EQ(ReplaceFirst(first, c.from, c.to), c.found);
    EXPECT_EQ(first, c.first);
  }
}

TEST(StringUtilsTest, StripsAPrefixOnlyWhenSomethingIsLeft) {
  const struct {
    std::string text;
    std::string prefix;
    bool stripped;
    std::string rest;
  } cases[] = {
      {"qn.zrp.Hello", "qn.zrp.", true, "Hello"},
      {"qn.zrp.", "qn.zrp.", false, "qn.zrp."},
      {"qn", "qn.zrp.", false, "qn"},
      {"other", "qn", false, "other"},
      {"x", "", true, "x"},
      {"", "", false, ""},
  };
  // A prefix equal to the whole text is kept because nothing would be left. An empty prefix
  // "strips" non-empty text and returns true.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " - " + c.prefix);
    std::string text = c.text;
    EXPECT_EQ(StripPrefix(text, c.prefix), c.stripped);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(StringUtilsTest, SplitsCommandWords) {
  const struct {
    std::string text;
    Lines words;
  } cases[] = {
      {"shell getprop ro.serialno", {"shell", "getprop", "ro.serialno"}},
      {"   leading  and   repeated  ", {"leading", "and", "repeated"}},
      {"\"quoted words\" next", {"quoted words", "next"}},
      {"cmd \"a b\" c", {"cmd", "a b", "c"}},
      {"cmd \"tail\t\r\n\"", {"cmd", "tail"}},
      {"cmd \"keeps space \"", {"cmd", "keeps space "}},
      {"cmd \"esc\\ aped\"", {"cmd", "esc aped"}},
      {"Program\\ Files\\ X/bin run", {"Program Files X/bin", "run"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"\" x", {"x"}},
      {"", {}},
      {"   ", {}},
      {"caf\xc3\xa9 \"na\xc3\xafve x\"", {"caf\xc3\xa9", "na\xc3\xafve x"}},
  };
  // Quotes group words and are dropped, and a backslash makes the next character literal inside or
  // outside quotes. A tab, carriage return and line feed at the end of a quoted word are trimmed
  // ("tail\t\r\n" gives "tail"), while a trailing space is kept. An empty quoted word is dropped,
  // and an unterminated quote runs to the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SplitCommandWords(c.text), c.words);
  }
}

TEST(StringUtilsTest, AcceptsOnlyWellFormedUtf8) {
  const struct {
    std::string text;
    bool utf8;
  } kCases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},  // two, three and four bytes
      {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf", true},          // the edges of each length
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},                    // U+10000 and U+10FFFF
      {"\xc0\xaf", false},                                          // overlong '/'
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},                                     // overlong three bytes
      {"\xf0\x8f\xbf\xbf", false},                                 // overlong four bytes
      {"\xed\xa0\x80", false},                                     // a surrogate
      {"\xf4\x90\x80\x80", false},                                 // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xf8\x88\x80\x80\x80", false},                             // five-byte form
      {"\x80", false},                                             // stray continuation
      {"a\xc3", false},                                            // cut off at the end
      {"\xe2\x82", false},
      {"\xc3(", false},                                            // lead without continuation
      {"\xff", false},
      {std::string("a\0b", 3), true},
  };
  // The embedded NUL row is valid, so the check must go by the string's size rather than stop at
  // the first zero byte.
  for (const auto& testCase : kCases) EXPECT_EQ(IsUtf8(testCase.text), testCase.utf8) << testCase.text;
}

TEST(StringUtilsTest, HugeInputs) {
  std::string text;
  // 100000 lines of six bytes each make 600000 bytes.
  for (int i = 0; i < 100000; ++i) text += "line\r\n";
  EXPECT_EQ(SplitLines(text, false).size(), 100000u);
  EXPECT_EQ(SplitString(text, "\r\n", false).size(), 100000u);
  ReplaceAll(text, "\r\n", "\n");
  // Each "\r\n" becomes "\n", one byte fewer per line: 600000 - 100000 = 500000.
  EXPECT_EQ(text.size(), 500000u);
  // A megabyte of leading blanks must be skipped to yield the single word.
  EXPECT_EQ(SplitCommandWords(std::string(1 << 20, ' ') + "x"), Lines{"x"});
}

}  // namespace
