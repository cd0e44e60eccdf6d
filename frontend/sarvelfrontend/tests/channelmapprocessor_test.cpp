// Saving and loading channel-map files: what is saved loads back as the same pairs, and a
// name the file could not hold unchanged is refused without touching the file.
#include <gtest/gtest.h>

#include <string>

#include "channelmapprocessor.h"
#include "temphome.h"

namespace {

using testsupport::ReadFileText;
using testsupport::ScopedTempHome;
using testsupport::WriteFileText;
using MappingList = ChannelMapProcessor::MappingList;

class ChannelMapProcessorTest : public ::testing::Test {
 protected:
  ScopedTempHome home;
  const std::string path = home.path() + "/map.json";
};

TEST_F(ChannelMapProcessorTest, SavedPairsLoadBackUnchanged) {
  const MappingList cases[] = {
      {},
      {{"head/pose", "tracker"}, {"eyes", "cam0"}},
      {{"cam\xc3\xa9ra \xe2\x82\xac \xf0\x9f\x98\x80", "d\"ev\\ice"}},
      {{std::string("nul\0inside", 10), "\t\n"}},
  };
  for (const MappingList& pairs : cases) {
    ASSERT_TRUE(ChannelMapProcessor::SaveChannelMap(path, pairs));
    MappingList loaded;
    ASSERT_TRUE(ChannelMapProcessor::LoadChannelMap(path, loaded));
    EXPECT_EQ(pairs, loaded);
  }
}

TEST_F(ChannelMapProcessorTest, NameThatIsNotUtf8IsRefusedAndTheFileKept) {
  const std::string names[] = {
      "\xff\xfe",          // bytes no UTF-8 text holds
      "caf\xc3",           // a sequence cut short
      "\xc0\xaf",          // an overlong form
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
  };
  const MappingList kept = {{"kept", "device"}};
  ASSERT_TRUE(ChannelMapProcessor::SaveChannelMap(path, kept));
  const std::string before = ReadFileText(path);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ChannelMapProcessor::SaveChannelMap(path, {{"ok", "ok"}, {name, "device"}}));
    EXPECT_FALSE(ChannelMapProcessor::SaveChannelMap(path, {{"channel", name}}));
    EXPECT_EQ(before, ReadFileText(path));
  }
}

}  // namespace
