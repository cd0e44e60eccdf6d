/*
 * Implements the shared schema checks. Each helper runs its cases under SCOPED_TRACE, so a failure
 * names the case. Encodings are compared as HexBytes strings, so a mismatch prints readable bytes.
 * ExpectWireBytes checks serialising, byte size and a parse round trip. ExpectEnumRanges probes a
 * validity function around every listed value.
 */
#include "schematest.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>

namespace schematest {

using testsupport::HexBytes;

void ExpectTypeNames(std::initializer_list<TypeNameCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fullName);
    EXPECT_EQ(c.message.GetTypeName(), c.fullName);
    // New() gives a separately allocated object of the same class, so the name is also checked on
    // a fresh instance and not only on the passed one.
    const std::unique_ptr<google::protobuf::MessageLite> fresh(c.message.New());
    EXPECT_EQ(fresh->GetTypeName(), c.fullName);
  }
}

void ExpectWireBytes(const google::protobuf::MessageLite& message, const std::string& expected) {
  EXPECT_EQ(HexBytes(message.SerializePartialAsString()), HexBytes(expected));
  EXPECT_EQ(message.ByteSizeLong(), expected.size());
  const std::unique_ptr<google::protobuf::MessageLite> parsed(message.New());
  ASSERT_TRUE(parsed->ParsePartialFromString(expected));
  EXPECT_EQ(HexBytes(parsed->SerializePartialAsString()), HexBytes(expected));
  EXPECT_EQ(parsed->IsInitialized(), message.IsInitialized());
}

std::vector<int> Values(int first, int last) {
  std::vector<int> values;
  for (int v = first; v <= last; ++v) values.push_back(v);
  return values;
}

void ExpectEnumRanges(std::initializer_list<EnumRangeCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<int> valid(c.valid.begin(), c.valid.end());
    std::set<int> probes = {0, -1, 1, INT_MIN, INT_MAX};
    for (int v : c.valid) {
      probes.insert(v);
      // Neighbours are skipped at the int limits, so v - 1 and v + 1 never overflow. For Values(0,
      // 6), the probes cover -1 to 7.
      if (v > INT_MIN) probes.insert(v - 1);
      if (v < INT_MAX) probes.insert(v + 1);
    }
    // Bits 0 to 30 give every positive power of two; INT_MIN is already a probe.
    for (int bit = 0; bit < 31; ++bit) probes.insert(1 << bit);
    for (int v : probes) {
      EXPECT_EQ(c.isValid(v), valid.count(v) == 1) << "value " << v;
    }
  }
}

}  // namespace schematest
