/*
 * Checks the JSON helpers end to end: loading a file whose "Includes" lists are merged in, finding
 * include targets in the data folder, and failing on cycles, bad includes, malformed text,
 * non-regular files and oversized reads. It also checks reading typed fields. File tests run on
 * fixtures under PELLIX_JSON_FIXTURES, with the data folder variable pointed at its data
 * subfolder. StderrOf captures what the helpers log, while the errors stream passed in collects
 * include problems line by line. Tests that might hang or exhaust memory run in a forked child
 * with a deadline.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "forkedchild.h"
#include "jsonutils.h"
#include "logger.h"
#include "temphome.h"

namespace {

using testsupport::ScopedEnv;

// Names are appended straight onto this prefix, so the expectations below, such as kFixtures +
// "data/fromdata.json", assume it ends with a path separator.
const std::string kFixtures = PELLIX_JSON_FIXTURES;

std::string Fixture(const std::string& name) { return kFixtures + name; }

// What the body logged to standard error (errors and warnings go there).
std::string StderrOf(const std::function<void()>& body) {
  // The capture must exist before body runs and still be alive when Text is read, so everything
  // written to standard error in between is returned.
  testsupport::CapturedOutput capture(STDERR_FILENO);
  body();
  return capture.Text();
}

// The data folder variable is a member, so it is already set when each test body built from this
// fixture starts loading.
class JsonFileTest : public testing::Test {
 protected:
  // Includes fall back on the data folder; the fixtures carry one.
  ScopedEnv data_{"QN_ZRP_DATA", kFixtures + "data"};
};

// main.json pulls in other files, one of them found only through the data folder, and the merged
// result must contain both sides.
TEST_F(JsonFileTest, IncludesMergeWithTheDocumentWinning) {
  Json::Value root;
  std::ostringstream errors;
  // The errors text is streamed into the assertion message, so a failed load shows why it failed.
  ASSERT_TRUE(LoadJsonFile(Fixture("main.json"), root, errors)) << errors.str();
  EXPECT_EQ(errors.str(), "");
  // The "Includes" key is consumed by merging and does not survive into the result.
  EXPECT_FALSE(root.isMember("Includes"));
  // Value is 1 here because the loaded document's own member wins over the same member from an
  // include.
  EXPECT_EQ(root["Value"].asInt(), 1);
  EXPECT_TRUE(root["OnlyBase"].asBool());
  EXPECT_EQ(root["FromData"].asString(), "found in the data folder");
  // Arrays from the document and its includes are concatenated rather than replaced, giving three
  // entries in this order.
  ASSERT_EQ(root["List"].size(), 3u);
  EXPECT_EQ(root["List"][0].asInt(), 1);
  EXPECT_EQ(root["List"][1].asInt(), 2);
  EXPECT_EQ(root["List"][2].asInt(), 3);
  // Nested includes merge into their own object only.
  EXPECT_FALSE(root["Nested"].isMember("Includes"));
  EXPECT_EQ(root["Nested"]["x"].asInt(), 1);
  EXPECT_EQ(root["Nested"]["y"].asInt(), 2);
  EXPECT_EQ(root["Nested"]["fromBase"].asString(), "b");
  // The nested include's y lands only in Nested, and includes inside array items merge into that
  // item, so nothing leaks up to the root.
  EXPECT_FALSE(root.isMember("y"));
  EXPECT_EQ(root["Items"][0]["y"].asInt(), 2);
  EXPECT_EQ(root["Items"][0]["z"].asInt(), 3);
}

// databasename.json names its include by a path that exists only as a bare file name in the data
// folder.
TEST_F(JsonFileTest, DataFolderIsSearchedByFullNameThenFileName) {
  Json::Value root;
  std::ostringstream errors;
  EXPECT_TRUE(LoadJsonFile(Fixture("databasename.json"), root, errors)) << errors.str();
  EXPECT_TRUE(root["ByBaseName"].asBool());

  // The lookup tries the folder first, then the data folder with the full name, then the data
  // folder with only the last path part, and gives an empty string when all three miss.
  EXPECT_EQ(FindJsonDataFile(kFixtures, "base.json"), Fixture("base.json"));
  EXPECT_EQ(FindJsonDataFile(kFixtures, "fromdata.json"), kFixtures + "data/fromdata.json");
  // The x/y/ prefix matches nothing, so only the file-name fallback finds data/bybasename.json.
  EXPECT_EQ(FindJsonDataFile(kFixtures, "x/y/bybasename.json"), kFixtures + "data/bybasename.json");
  EXPECT_EQ(FindJsonDataFile(kFixtures, "missing.json"), "");
}

// A document that includes itself makes the load return false, but only that one include is
// dropped.
TEST_F(JsonFileTest, SelfIncludeFailsThatIncludeAndKeepsTheRest) {
  const std::string path = Fixture("self.json");
  Json::Value root;
  std::ostringstream errors;
  EXPECT_FALSE(LoadJsonFile(path, root, errors));
  // The message names the included path and then the including file, which are the same file here.
  EXPECT_EQ(errors.str(), "Circular include of '" + path + "' for \"Includes\" key in " + path + "\n");
  EXPECT_EQ(root["Kept"].asInt(), 1);
  // Kept comes from the document and y from another include, so both survive the failed
  // self-include.
  EXPECT_EQ(root["y"].asInt(), 2);
}

// GetJsonRootOfFile takes no errors stream, so both the inner cycle report and the outer load
// failure are checked in the captured standard error.
TEST_F(JsonFileTest, IncludeCycleThroughAnotherFileEnds) {
  Json::Value root;
  std::string logged;
  bool loaded = true;
  logged = StderrOf([&] { loaded = GetJsonRootOfFile(Fixture("cyclea.json"), root); });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(root["A"].asInt(), 1);
  // B stays absent because cycleb.json fails as a whole once its own include closes the circle.
  EXPECT_FALSE(root.isMember("B"));
  // The inner file reports the include that closes the circle, naming the file.
  EXPECT_NE(logged.find("Circular include of '" + kFixtures + "./cyclea.json'"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Failed to load '" + Fixture("cycleb.json") + "'"), std::string::npos) << logged;
}

// Each case mixes a bad include with good content: the load returns false, the errors text lists
// every problem in order, and the good members still merge.
TEST_F(JsonFileTest, IncludeProblemsAreCollectedAndGoodIncludesStillMerge) {
  const struct {
    const char* file;
    std::string errors;
    const char* keptMember;
  } cases[] = {
      {"includesstring.json", "Expected string array for \"Includes\" key in " + Fixture("includesstring.json") + "\n",
       "k"},
      {"includesmixed.json",
       "Expected string for \"Includes\" key in " + Fixture("includesmixed.json") + ", got 42\n" +
           "Could not locate 'missing.json' for \"Includes\" key in " + Fixture("includesmixed.json") + "\n" +
           "Expected string for \"Includes\" key in " + Fixture("includesmixed.json") + ", got [\n\t\"base.json\"\n]\n",
       "OnlyBase"},
      {"mismatch.json",
       Fixture("mismatch.json") + ": mismatched content (including '[\n\t1,\n\t2\n]', existing '{\n\t\"k\" : 1\n}')\n",
       "k"},
      {"includesbroken.json", "Failed to load '" + Fixture("truncated.json") + "'\n", "y"},
      // A member after "Includes" ("z") is still looked up in an object.
      {"includesscalar.json",
       Fixture("includesscalar.json") + ": included document '" + Fixture("numberroot.json") +
           "' is not an object (got '3')\n" + Fixture("includesscalar.json") + ": included document '" +
           Fixture("textroot.json") + "' is not an object (got '\"text\"')\n" + Fixture("includesscalar.json") +
           ": included document '" + Fixture("boolroot.json") + "' is not an object (got 'true')\n" +
           Fixture("includesscalar.json") + ": included document '" + Fixture("nullroot.json") +
           "' is not an object (got 'null')\n",
       "y"},
  };
  // The includesmixed case shows that non-string entries are reported with their styled JSON text,
  // and that later good entries are not skipped after an earlier failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Json::Value root;
    std::ostringstream errors;
    std::string logged = StderrOf([&] { EXPECT_FALSE(LoadJsonFile(Fixture(c.file), root, errors)); });
    EXPECT_EQ(errors.str(), c.errors);
    // Whatever went wrong, the root is still an object holding the kept member and no leftover
    // "Includes" key.
    ASSERT_TRUE(root.isObject());
    EXPECT_TRUE(root.isMember(c.keptMember));
    EXPECT_FALSE(root.isMember("Includes"));
  }
}

// Each malformed or unopenable file makes GetJsonRootOfFile return false and log a header naming
// the file, followed by the reader's own message.
TEST_F(JsonFileTest, MalformedDocumentsGiveFalseAndTheParseRecord) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"truncated.json", "* Line 1, Column 12\n  Missing ',' or ']' in array declaration"},
      {"trailingcomma.json", "* Line 1, Column 9\n  Missing '}' or object member name"},
      {"deep.json", "Exceeded stackLimit in readValue()."},
      {"empty.json", ""},
      {"missing.json", "Failed to open " PELLIX_JSON_FIXTURES "missing.json"},
      {"data", "Failed to open " PELLIX_JSON_FIXTURES "data"},
  };
  // The empty file's message is an empty string, which any log contains, so that case only checks
  // the header. A directory ("data") fails to open just as a missing file does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Json::Value root;
    // loaded starts true so a call that silently returned true would fail the check below.
    bool loaded = true;
    const std::string logged = StderrOf([&] { loaded = GetJsonRootOfFile(Fixture(c.file), root); });
    EXPECT_FALSE(loaded);
    EXPECT_NE(logged.find("Failed to parse JSON file '" + Fixture(c.file) + "'\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
  }
}

// Files that never end or never start: an include may name only a regular file, and no read
// takes more than the size cap. Run in a child with a deadline, so a hang fails the test.
TEST_F(JsonFileTest, OnlyRegularFilesAreIncludedAndNoReadIsUnbounded) {
  // The child gets 60 seconds; a read that blocks or never ends shows up as a signal or a nonzero
  // exit instead of hanging the whole suite.
  const auto outcome = testsupport::RunInChild(
      [] {
        testsupport::ScopedTempDir dir;
        const std::string folder = dir.path() + "/";
        // Opening a FIFO for reading blocks until a writer appears, so the loader must refuse it
        // before opening it for reading.
        EXPECT_EQ(0, mkfifo((folder + "fifo").c_str(), 0600));
        // The include reaches /dev/zero through a symlink, and is still rejected as not a regular
        // file.
        EXPECT_EQ(0, symlink("/dev/zero", (folder + "zero").c_str()));
        EXPECT_TRUE(testsupport::WriteFileText(folder + "part.json", "{\"y\": 2}"));
        EXPECT_TRUE(testsupport::WriteFileText(folder + "doc.json",
                                               "{\"Includes\": [\"fifo\", \"zero\", \"part.json\"], \"k\": 1}"));
        Json::Value root;
        std::ostringstream errors;
        std::string logged = StderrOf([&] { EXPECT_FALSE(LoadJsonFile(folder + "doc.json", root, errors)); });
        // Only the two bad includes are reported, in include order; part.json after them still
        // merges, giving y = 2.
        EXPECT_EQ("Failed to load '" + folder + "fifo'\nFailed to load '" + folder + "zero'\n", errors.str());
        EXPECT_NE(logged.find("'" + folder + "fifo' is not a regular file"), std::string::npos) << logged;
        EXPECT_NE(logged.find("'" + folder + "zero' is not a regular file"), std::string::npos) << logged;
        EXPECT_EQ(1, root["k"].asInt());
        EXPECT_EQ(2, root["y"].asInt());

        // The document the caller names may be a pipe or a device, but not one without end.
        logged = StderrOf([&] { EXPECT_FALSE(GetJsonRootOfFile("/dev/zero", root)); });
        EXPECT_NE(logged.find("'/dev/zero' is larger than 16777216 bytes"), std::string::npos) << logged;
        // JsonFileToString shares the same cap and reports it as an open failure with an empty
        // result.
        logged = StderrOf([&] { EXPECT_EQ("", JsonFileToString("/dev/zero")); });
        EXPECT_NE(logged.find("Failed to open /dev/zero: '/dev/zero' is larger than"), std::string::npos) << logged;
        return 0;
      },
      60);
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// A file named by many includes is read once per document; what the mentions merge in is
// still bounded, since mentions of mentions multiply level by level.
TEST_F(JsonFileTest, EachIncludedFileIsLoadedOnceAndTheMergedTotalIsBounded) {
  // The child gets 120 seconds because the loads below merge tens of thousands of values.
  const auto outcome = testsupport::RunInChild(
      [] {
        testsupport::ScopedTempDir dir;
        const std::string folder = dir.path() + "/";
        // Forty mentions of `name` in a document that adds `own` after them.
        const auto fortyOf = [](const std::string& name, const std::string& own) {
          std::string includes;
          // Only entries after the first get a leading comma, giving ["n", "n", ...] with exactly
          // forty names.
          for (int i = 0; i < 40; ++i) includes += (i ? ", \"" : "\"") + name + "\"";
          return "{\"Includes\": [" + includes + "], " + own + "}";
        };
        EXPECT_TRUE(testsupport::WriteFileText(folder + "level0.json", "{\"List\": [1]}"));
        // Each level names the one below it forty times and adds its own Level, so level0's single
        // list value is multiplied by forty per level.
        for (int level = 1; level <= 4; ++level) {
          EXPECT_TRUE(testsupport::WriteFileText(folder + "level" + std::to_string(level) + ".json",
                                                 fortyOf("level" + std::to_string(level - 1) + ".json",
                                                         "\"Level\": " + std::to_string(level))));
        }
        Json::Value root;
        std::ostringstream errors;
        EXPECT_TRUE(LoadJsonFile(folder + "level3.json", root, errors)) << errors.str();
        // 40 × 40 × 40 = 64000 copies of level0's one value. Level is 3 because the document's own
        // member beats the included ones.
        EXPECT_EQ(64000u, root["List"].size());
        EXPECT_EQ(3, root["Level"].asInt());

        // One level more would merge 2,560,000 values.
        std::ostringstream tooMany;
        // Level 4 would reach 40^4 = 2,560,000 values, past the 1048576 cap. The load fails at the
        // include that crosses the cap, but the document's own members are still set.
        EXPECT_FALSE(LoadJsonFile(folder + "level4.json", root, tooMany));
        EXPECT_NE(tooMany.str().find("Including '" + folder + "level3.json' in " + folder +
                                     "level4.json passes the limit of 1048576 included values for one document\n"),
                  std::string::npos);
        EXPECT_EQ(4, root["Level"].asInt());
        // Merging stops before the cap, so the list stays below 1048576 entries.
        EXPECT_LT(root["List"].size(), 1048576u);

        // A broken file is read, and reported, once however often it is named.
        EXPECT_TRUE(testsupport::WriteFileText(folder + "broken.json", "{\"a\": [1, 2"));
        EXPECT_TRUE(testsupport::WriteFileText(
            folder + "often.json",
            "{\"Includes\": [\"broken.json\", \"broken.json\"], \"In\": {\"Includes\": [\"broken.json\"]}}"));
        std::ostringstream brokenErrors;
        const std::string logged =
            StderrOf([&] { EXPECT_FALSE(LoadJsonFile(folder + "often.json", root, brokenErrors)); });
        // Counts parse-failure headers in the log; exactly one means broken.json was read and
        // parsed once for the whole document, including the nested object's include.
        size_t records = 0;
        for (size_t at = logged.find("Failed to parse JSON file"); at != std::string::npos;
             at = logged.find("Failed to parse JSON file", at + 1)) {
          ++records;
        }
        EXPECT_EQ(1u, records) << logged;
        const std::string failed = "Failed to load '" + folder + "broken.json'\n";
        // Each of the three mentions still adds its own "Failed to load" line, even though the
        // file was parsed once.
        EXPECT_EQ(failed + failed + failed, brokenErrors.str());
        return 0;
      },
      120);
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// String parsing accepts comments and any root kind, such as a bare string, and appends reader
// messages to the given stream.
TEST(JsonStringTest, ParsesWithCommentsAndReportsReaderMessages) {
  Json::Value root;
  std::ostringstream errors;
  EXPECT_TRUE(GetJsonRootOfString("// lead\n{\"a\": /* inline */ 1}", root, errors));
  EXPECT_EQ(root["a"].asInt(), 1);
  EXPECT_TRUE(GetJsonRootOfString("\"just text\"", root, errors));
  // Two successful parses left the stream empty, so the next failure's text can be compared
  // exactly.
  EXPECT_EQ(errors.str(), "");
  EXPECT_FALSE(GetJsonRootOfString("{\"a\": }", root, errors));
  EXPECT_EQ(errors.str(), "* Line 1, Column 7\n  Syntax error: value, object or array expected.\n");
  std::ostringstream deepErrors;
  // A hundred thousand open braces must fail with some message rather than recurse without bound.
  EXPECT_FALSE(GetJsonRootOfString(std::string(100000, '{'), root, deepErrors));
  EXPECT_NE(deepErrors.str(), "");
}

class JsonFieldTest : public testing::Test {
 protected:
  // The ASSERT stops the test if fields.json cannot be parsed, so the field checks never run on an
  // empty root.
  void SetUp() override {
    std::ostringstream errors;
    ASSERT_TRUE(GetJsonRootOfString(testsupport::ReadFileText(Fixture("fields.json")), fields_, errors));
  }
  // Looking up a name that fields.json lacks gives a null value, which is how the "absent" cases
  // are built.
  const Json::Value& Field(const char* name) const { return fields_[name]; }

  Json::Value fields_;
};

// Each case checks the pointer form's result, value and log, and then checks that the defaulting
// form returns the value on success or the default on failure.
TEST_F(JsonFieldTest, IntFieldsConvertOnlyWhatFitsIn32Bits) {
  const struct {
    const char* field;
    bool ok;
    int32_t value;
    const char* logged;
  } cases[] = {
      {"three", true, 3, ""},
      {"max", true, 2147483647, ""},
      {"min", true, -2147483647 - 1, ""},
      {"text42", true, 42, ""},
      {"textReal", true, 2, ""},
      {"nothing", false, 0, ""},
      {"absent", false, 0, ""},
      {"threeAndHalf", false, 0,
       "threeAndHalf field contains a double instead of an int, value will not convert without truncation"},
      {"pastMax", false, 0, "pastMax field contains a double instead of an int, value will not convert"},
      {"pastMin", false, 0, "pastMin field contains a double instead of an int, value will not convert"},
      {"int64", false, 0, "int64 field contains a double instead of an int, value will not convert"},
      {"huge", false, 0, "huge field contains a double instead of an int, value will not convert"},
      {"hugeReal", false, 0, "hugeReal field contains a double instead of an int, value will not convert"},
      {"textWord", false, 0, "textWord field string does not contain an int"},
      {"textHuge", false, 0, "textHuge field string does not contain an int"},
      {"flag", false, 0, "flag field is not an int"},
      {"list", false, 0, "list field is not an int"},
      {"object", false, 0, "object field is not an int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // out and ok start at values no case expects, so every call must write both; a failed
    // conversion writes 0.
    int32_t out = -7;
    bool ok = !c.ok;
    const std::string logged = StderrOf([&] { ok = TryGetIntField(Field(c.field), c.field, &out); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.value);
    if (*c.logged == '\0') {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    // Its log is captured only to keep the output quiet; the defaulting form gives -5 whenever the
    // pointer form fails.
    StderrOf([&] { EXPECT_EQ(GetIntField(Field(c.field), c.field, -5), c.ok ? c.value : -5); });
  }
  // The pointer form of GetIntField, unlike TryGetIntField, logs a missing field and zeroes the
  // output.
  int32_t out = 9;
  const std::string logged = StderrOf([&] { EXPECT_FALSE(GetIntField(Field("absent"), "absent", &out)); });
  EXPECT_EQ(out, 0);
  EXPECT_NE(logged.find("absent field does not exist"), std::string::npos) << logged;
}

TEST_F(JsonFieldTest, DoubleFieldsTakeNumbersAndNumericText) {
  const struct {
    const char* field;
    bool ok;
    double value;
    const char* logged;
  } cases[] = {
      {"threeAndHalf", true, 3.5, ""},
      {"int64", true, 5000000000.0, ""},
      {"huge", true, 1e20, ""},
      {"textReal", true, 25.0, ""},
      {"nothing", false, 0, ""},
      {"textWord", false, 0, "textWord field string does not contain a double"},
      {"flag", false, 0, "flag field is not a double"},
      {"object", false, 0, "object field is not a double"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    double out = -7;
    bool ok = !c.ok;
    const std::string logged = StderrOf([&] { ok = TryGetDoubleField(Field(c.field), c.field, &out); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_DOUBLE_EQ(out, c.value);
    if (*c.logged == '\0') {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    StderrOf([&] { EXPECT_DOUBLE_EQ(GetDoubleField(Field(c.field), c.field, -0.5), c.ok ? c.value : -0.5); });
  }
}

// The pointer form of GetBoolField logs "does not exist" even for a field that is present but
// holds a string.
TEST_F(JsonFieldTest, BoolFields) {
  bool out = false;
  EXPECT_TRUE(GetBoolField(Field("flag"), "flag", &out));
  EXPECT_TRUE(out);
  const std::string logged = StderrOf([&] { EXPECT_FALSE(GetBoolField(Field("text42"), "text42", &out)); });
  EXPECT_FALSE(out);
  EXPECT_NE(logged.find("text42 field does not exist"), std::string::npos) << logged;
  // The defaulting form returns the default for a non-bool field and the stored value when it is a
  // bool: flag gives true despite the false default.
  EXPECT_TRUE(GetBoolField(Field("list"), "list", true));
  EXPECT_TRUE(GetBoolField(Field("flag"), "flag", false));
  out = true;
  // TryGetBoolField fails silently and resets out to false.
  EXPECT_EQ(StderrOf([&] { EXPECT_FALSE(TryGetBoolField(Field("object"), "object", &out)); }), "");
  EXPECT_FALSE(out);
}

// Both overloads check that the value is a string before reading it, and log the dotted name they
// are given when it is not.
TEST_F(JsonFieldTest, StringFieldsCheckTheKindBeforeReading) {
  std::string out = "before";
  EXPECT_TRUE(TryGetStringField("doc.text42", Field("text42"), &out));
  EXPECT_EQ(out, "42");
  std::string logged = StderrOf([&] { EXPECT_FALSE(TryGetStringField("doc.list", Field("list"), &out)); });
  // A failed read clears out rather than leaving "before" or the last value.
  EXPECT_EQ(out, "");
  EXPECT_NE(logged.find("expected string for doc.list field"), std::string::npos) << logged;

  const struct {
    const Json::Value* parent;
    const char* member;
    bool optional;
    bool ok;
    const char* value;
    bool logged;
  } cases[] = {
      {&fields_, "textWord", false, true, "abc", false},
      {&fields_, "absent", true, true, "default", false},
      {&fields_, "absent", false, false, "default", true},
      {&fields_, "flag", true, false, "default", true},
      {&fields_, "object", false, false, "default", true},
      // A parent that is no object has no members, and asking it must not throw.
      {&fields_["list"], "member", true, true, "default", false},
      {&fields_["list"], "member", false, false, "default", true},
      {&fields_["textWord"], "member", false, false, "default", true},
      {&fields_["nothing"], "member", true, true, "default", false},
  };
  // out carries over between cases on purpose, since every case except textWord expects "default",
  // so failures must also write the default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    bool ok = !c.ok;
    // The "Parent" name given here shows up as the prefix of the logged field name.
    logged = StderrOf([&] { ok = TryGetStringField("Parent", *c.parent, c.member, &out, c.optional, "default"); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.value);
    if (c.logged) {
      EXPECT_NE(logged.find(std::string("expected string for Parent.") + c.member + " field"), std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

}  // namespace
