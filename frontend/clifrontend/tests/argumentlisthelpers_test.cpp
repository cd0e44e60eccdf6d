/*
 * Tests the argument-list helpers on hand-built argv arrays in which optind and optarg are set as
 * getopt_long would leave them after an option. Each table row gives a vector, a starting optind,
 * and the expected return value, output and optind afterwards. This pins down how far each helper
 * moves the scan and when it leaves the scan alone. The RemoveArg tests instead check the shrunken
 * vector, and check that argv[argc] is still the null entry.
 */
#include "argumentlisthelpers.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An argument vector with its own storage and the terminating null entry, positioned as if
// getopt_long had just handled an option: optind at `index`, optarg at `argument`.
class Arguments {
 public:
  // pointers_ holds the buffers of texts_, which is never resized afterwards, so the pointers stay
  // valid for the object's life; optind and optarg are the getopt.h globals that the helpers read.
  Arguments(std::vector<std::string> elements, int index, const char* argument = nullptr)
      : texts_(std::move(elements)) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    // The trailing null copies a real argv's layout, so the removal tests can check argv[argc]
    // after elements shift down.
    pointers_.push_back(nullptr);
    optind = index;
    // optarg is a non-const char* global, so the const argument from a case table needs a cast.
    optarg = const_cast<char*>(argument);
  }
  // Clears optarg so that no later case sees this object's argument; optind is left as the helpers
  // set it, and the tests read it afterwards.
  ~Arguments() { optarg = nullptr; }

  // Counts only the strings, not the null entry, matching the usual argc.
  int argc() const { return static_cast<int>(texts_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// A leading dash makes an option, including "-", "--" and "-x5", unless a digit follows it: "-7"
// and "-0.5" count as arguments. Null and empty texts are not options.
TEST(ArgumentListHelpersTest, IsOptionTellsOptionsFromArguments) {
  const struct {
    const char* text;
    bool option;
  } cases[] = {
      {"-c", true},   {"--list", true}, {"-", true},     {"--", true}, {"-x5", true}, {"-7", false},
      {"-0.5", false}, {"name", false}, {"", false},     {"a-b", false}, {nullptr, false},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE cannot take a null text, so a placeholder is printed.
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    EXPECT_EQ(IsOption(c.text), c.option);
  }
}

// GetNextArg takes argv[optind] only when it exists and is not an option, moving optind on by one:
// {"pellix","-G","rec"} at 2 gives "rec" and optind 3. When the index is at or past the end (2 or
// 5 of 3), or the element is an option, it returns false and changes nothing.
TEST(ArgumentListHelpersTest, GetNextArgTakesOneArgumentOrLeavesEverything) {
  const struct {
    std::vector<std::string> elements;
    int index;
    bool taken;
    const char* text;  // the output afterwards; it starts as "unchanged"
    int indexAfter;
  } cases[] = {
      {{"pellix", "-G", "rec"}, 2, true, "rec", 3},
      {{"pellix", "-G", "-7"}, 2, true, "-7", 3},
      {{"pellix", "-G"}, 2, false, "unchanged", 2},
      {{"pellix", "-G", "-c"}, 2, false, "unchanged", 2},
      {{"pellix", "-G", "-"}, 2, false, "unchanged", 2},
      {{"pellix", "-G", "a"}, 5, false, "unchanged", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.elements));
    Arguments arguments(c.elements, c.index);
    // Seeded so that a write on a refusal would show.
    std::string text = "unchanged";
    EXPECT_EQ(GetNextArg(arguments.argv(), arguments.argc(), text), c.taken);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(optind, c.indexAfter);
  }
}

// With the flag, optarg, when it is set, comes first; then elements are taken from optind up to
// the next option or the end, and optind stops on that element. For "-pa","b","-","c" at 2, the
// list is "a","b" and optind is 3.
TEST(ArgumentListHelpersTest, GetArgListCollectsUpToTheNextOption) {
  const struct {
    std::vector<std::string> elements;
    int index;
    const char* argument;
    bool include;
    std::vector<std::string> list;
    int indexAfter;
  } cases[] = {
      {{"pellix", "-p", "a", "b", "-l"}, 3, "a", true, {"a", "b"}, 4},
      {{"pellix", "-p", "a", "-7", "c"}, 3, "a", true, {"a", "-7", "c"}, 5},
      {{"pellix", "-pa", "b", "-", "c"}, 2, "a", true, {"a", "b"}, 3},
      // An option without an argument: only the following elements.
      {{"pellix", "--list-channel-data", "x", "y"}, 2, nullptr, true, {"x", "y"}, 4},
      // Without the flag the option's argument is left out.
      {{"pellix", "--reset-device-config", "dev", "s1"}, 3, "dev", false, {"s1"}, 4},
      {{"pellix", "-o", "a"}, 3, "a", false, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.elements));
    Arguments arguments(c.elements, c.index, c.argument);
    std::vector<std::string> list;
    EXPECT_TRUE(GetArgList(c.include, arguments.argv(), arguments.argc(), list));
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(optind, c.indexAfter);
  }
}

// With the flag, the scan starts one back, at optind-1, where a separate option argument sits.
// "-M","c1" at 3 reads "c1" at 2 and then hits the end, giving false and optind 2. A leftover
// single element gives false and leaves optind on it, and earlier pairs are kept. Reading no pair
// at all also gives false.
TEST(ArgumentListHelpersTest, GetArgPairsReadsCompletePairs) {
  const struct {
    std::vector<std::string> elements;
    int index;
    bool include;
    bool result;
    Pairs pairs;
    int indexAfter;
  } cases[] = {
      {{"pellix", "-M", "c1", "d1", "c2", "d2"}, 3, true, true, {{"c1", "d1"}, {"c2", "d2"}}, 6},
      // Two arguments and an option: one pair, the scan stops on the option.
      {{"pellix", "-M", "c1", "d1", "-l"}, 3, true, true, {{"c1", "d1"}}, 4},
      // Three arguments and the end: the first pair stays, the result is false.
      {{"pellix", "-M", "c1", "d1", "c2"}, 3, true, false, {{"c1", "d1"}}, 4},
      {{"pellix", "-M", "c1", "d1", "c2", "-l"}, 3, true, false, {{"c1", "d1"}}, 4},
      {{"pellix", "-M", "c1"}, 3, true, false, {}, 2},
      {{"pellix", "-M", "-5", "-7"}, 3, true, true, {{"-5", "-7"}}, 4},
      // The argument attached to the option: the element read again is the option itself.
      {{"pellix", "-Mc1", "d1"}, 2, true, false, {}, 1},
      // Without the flag the pairs start at the scan index.
      {{"pellix", "-C", "dev", "n1", "v1"}, 3, false, true, {{"n1", "v1"}}, 5},
      {{"pellix", "-C", "dev"}, 3, false, false, {}, 3},
      {{"pellix", "-C", "dev", "-c"}, 3, false, false, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.elements));
    Arguments arguments(c.elements, c.index);
    Pairs pairs;
    EXPECT_EQ(GetArgPairs(c.include, arguments.argv(), arguments.argc(), pairs), c.result);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(optind, c.indexAfter);
  }
}

// Pairs are appended, never replacing what the vector already held.
TEST(ArgumentListHelpersTest, GetArgPairsAppendsToEarlierPairs) {
  Arguments arguments({"pellix", "-M", "c2", "d2"}, 3);
  Pairs pairs{{"c1", "d1"}};
  EXPECT_TRUE(GetArgPairs(true, arguments.argv(), arguments.argc(), pairs));
  EXPECT_EQ(pairs, (Pairs{{"c1", "d1"}, {"c2", "d2"}}));
}

// Copies only argv[0..argc-1]; the null entry is checked on its own.
std::vector<std::string> Remaining(int argc, char** argv) {
  std::vector<std::string> texts;
  for (int index = 0; index < argc; ++index) texts.emplace_back(argv[index]);
  return texts;
}

// Matching is by prefix: "--log" removes "--logfile" and "-V" removes "-V4". Only the first match
// goes, and a name longer than the element ("-cc" against "-c") misses. argc is taken by reference
// and drops by one.
TEST(ArgumentListHelpersTest, RemoveArgRemovesTheFirstPrefixMatchAndKeepsTheNullEntry) {
  const struct {
    std::vector<std::string> elements;
    std::string name;
    bool removed;
    std::vector<std::string> after;
  } cases[] = {
      {{"pellix", "--logfile", "-c"}, "--log", true, {"pellix", "-c"}},
      {{"pellix", "-c", "-V4"}, "-V", true, {"pellix", "-c"}},
      {{"pellix", "-x", "-x"}, "-x", true, {"pellix", "-x"}},
      {{"pellix", "-c"}, "-d", false, {"pellix", "-c"}},
      {{"pellix", "-c"}, "-cc", false, {"pellix", "-c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arguments arguments(c.elements, 1);
    int argc = arguments.argc();
    char** argv = arguments.argv();
    EXPECT_EQ(RemoveArg(argc, argv, c.name), c.removed);
    EXPECT_EQ(Remaining(argc, argv), c.after);
    EXPECT_EQ(argv[argc], nullptr);
  }
}

// Every name that matches is removed even when another misses: "-d" goes although "-x" is not
// found, and the miss alone makes the result false.
TEST(ArgumentListHelpersTest, RemoveArgsRemovesWhatMatchesAndReportsAMiss) {
  Arguments arguments({"pellix", "-V4", "-c", "--logfile", "-d"}, 1);
  int argc = arguments.argc();
  char** argv = arguments.argv();
  EXPECT_TRUE(RemoveArgs(argc, argv, {"-V", "--logfile"}));
  EXPECT_EQ(Remaining(argc, argv), (std::vector<std::string>{"pellix", "-c", "-d"}));
  EXPECT_EQ(argv[argc], nullptr);

  EXPECT_FALSE(RemoveArgs(argc, argv, {"-x", "-d"}));
  EXPECT_EQ(Remaining(argc, argv), (std::vector<std::string>{"pellix", "-c"}));
  EXPECT_EQ(argv[argc], nullptr);
}

}  // namespace
