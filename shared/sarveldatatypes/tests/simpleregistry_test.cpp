/*
 * Checks SimpleRegistry, a map from key to entry pointer: Register returns the entry it displaced
 * or null, Find compares keys byte for byte, GetAll lists each stored entry once, and destroying
 * the registry leaves entries to their owners. A subclass can steer duplicates through the
 * KeepExisting and OnAdded hooks.
 */
#include "simpleregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

struct Entry {
  std::string text;
};

using EntryRegistry = SimpleRegistry<std::string, Entry>;

// Keeps whatever was registered first and counts the entries it stored.
class FirstWinsRegistry : public EntryRegistry {
 public:
  int added = 0;

 protected:
  // Returning true makes Register keep the stored entry and drop the new one.
  bool KeepExisting(Entry*, Entry*) override { return true; }
  void OnAdded(Entry*) override { ++added; }
};

TEST(SimpleRegistryTest, LaterRegistrationReplacesAndHandsBackTheEarlierEntry) {
  Entry a{"a"};
  Entry b{"b"};
  EntryRegistry registry;
  EXPECT_EQ(nullptr, registry.Register("gain", &a));
  // The replaced pointer is handed back to the caller while the key still maps to a single entry.
  EXPECT_EQ(&a, registry.Register("gain", &b));
  EXPECT_EQ(&b, registry.Find("gain"));
  EXPECT_EQ("a", a.text);  // handed back untouched
  EXPECT_EQ(1u, registry.GetAll().size());
}

TEST(SimpleRegistryTest, RegisteringTheSameEntryTwiceReturnsIt) {
  Entry a{"a"};
  EntryRegistry registry;
  EXPECT_EQ(nullptr, registry.Register("gain", &a));
  // The same pointer comes back although it stays registered.
  EXPECT_EQ(&a, registry.Register("gain", &a));
  EXPECT_EQ(&a, registry.Find("gain"));
}

TEST(SimpleRegistryTest, KeepExistingDropsTheNewRegistrationWithoutOnAdded) {
  Entry a{"a"};
  Entry b{"b"};
  FirstWinsRegistry registry;
  EXPECT_EQ(nullptr, registry.Register("gain", &a));
  EXPECT_EQ(1, registry.added);
  // A dropped registration returns null, not the rejected entry, and OnAdded is not called again.
  EXPECT_EQ(nullptr, registry.Register("gain", &b));
  EXPECT_EQ(1, registry.added);
  EXPECT_EQ(&a, registry.Find("gain"));
}

TEST(SimpleRegistryTest, NamesCompareByteForByte) {
  Entry a{"a"};
  EntryRegistry registry;
  registry.Register("Gain", &a);
  EXPECT_EQ(nullptr, registry.Find("gain"));
  EXPECT_EQ(nullptr, registry.Find("Gain "));
  // Six bytes with an embedded NUL after Gain must not match the four-byte key.
  EXPECT_EQ(nullptr, registry.Find(std::string("Gain\0x", 6)));
  EXPECT_EQ(&a, registry.Find("Gain"));
}

TEST(SimpleRegistryTest, GetAllListsEveryEntryOnce) {
  EntryRegistry registry;
  EXPECT_TRUE(registry.GetAll().empty());
  Entry entries[5];
  for (int i = 0; i < 5; ++i) registry.Register("name" + std::to_string(i), &entries[i]);
  const std::vector<Entry*> all = registry.GetAll();
  EXPECT_EQ(5u, all.size());
  // Putting the pointers in a set proves the five entries are distinct.
  EXPECT_EQ(5u, std::set<Entry*>(all.begin(), all.end()).size());
}

TEST(SimpleRegistryTest, DestroyingTheRegistryLeavesEntriesAlone) {
  // The entry is owned here, outside the registry, and outlives it.
  auto entry = std::make_unique<Entry>(Entry{"kept"});
  {
    auto registry = std::make_unique<EntryRegistry>();
    registry->Register("gain", entry.get());
  }
  // Under AddressSanitizer a delete of the entry would make this read fail.
  EXPECT_EQ("kept", entry->text);
}

}  // namespace
