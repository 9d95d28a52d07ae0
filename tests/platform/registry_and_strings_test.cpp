/*
 * Runs the registry wrapper and the string loader against the platform's real storage and the
 * module's own strings. The registry test works in stages on one tree: it deletes what an earlier
 * broken run may have left, stores, reads back, then deletes again, and each stage needs the keys
 * of the one before. The string test shares nothing with it but the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/string_table.h"

namespace {

// Keys of this test only, so it can share a real registry with anything else.
const std::string kRoot = "KX4410.Test.RegistryAndStrings";

TEST(ClassesRegistry, StoresReadsAndRemovesWholeTrees) {
  ClassesRegistry::DeleteTree(kRoot);
  ASSERT_EQ(ClassesRegistry::SetString(kRoot + "\\Inner\\Leaf", "", "default"), S_OK);
  ASSERT_EQ(ClassesRegistry::SetString(kRoot + "\\Inner", "Named", "value"), S_OK);
  ASSERT_EQ(ClassesRegistry::SetString(kRoot + "Sibling", "", "kept"), S_OK);

  std::string value;
  EXPECT_EQ(ClassesRegistry::GetString(kRoot + "\\Inner\\Leaf", "", &value), S_OK);
  EXPECT_EQ(value, "default");
  EXPECT_EQ(ClassesRegistry::GetString(kRoot + "\\INNER", "named", &value), S_OK);  // names ignore case
  EXPECT_EQ(value, "value");
  // S_FALSE counts as success in COM, so SUCCEEDED() would not tell a missing value from a found
  // one.
  EXPECT_EQ(ClassesRegistry::GetString(kRoot + "\\Inner", "Missing", &value), S_FALSE);
  EXPECT_EQ(ClassesRegistry::GetString(kRoot + "\\Inner", "Named", nullptr), E_POINTER);
  EXPECT_TRUE(ClassesRegistry::KeyExists(kRoot));  // parents are created

  EXPECT_EQ(ClassesRegistry::DeleteTree(kRoot), S_OK);
  EXPECT_FALSE(ClassesRegistry::KeyExists(kRoot));
  EXPECT_FALSE(ClassesRegistry::KeyExists(kRoot + "\\Inner\\Leaf"));
  EXPECT_TRUE(ClassesRegistry::KeyExists(kRoot + "Sibling"));  // a prefix is not a parent
  EXPECT_EQ(ClassesRegistry::DeleteTree(kRoot), S_FALSE);
  ClassesRegistry::DeleteTree(kRoot + "Sibling");
}

TEST(StringTable, LoadsTheModulesStringsAlwaysTerminated) {
  char buffer[32];
  EXPECT_EQ(LoadResourceString(104, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "All Safe");
  EXPECT_EQ(LoadResourceString(111, buffer, sizeof buffer), 12);
  EXPECT_STREQ(buffer, "Close Window");

  std::memset(buffer, 'x', sizeof buffer);
  // Five bytes hold four characters and the terminator, so bytes 0 to 3 are "Send", byte 4 is zero
  // and byte 5 keeps its 'x'. A result of 14, above 4, shows the cut.
  EXPECT_EQ(LoadResourceString(107, buffer, 5), 14);  // the whole length, the text cut
  EXPECT_STREQ(buffer, "Send");
  EXPECT_EQ(buffer[5], 'x');
  EXPECT_EQ(LoadResourceString(9999, buffer, sizeof buffer), -1);
}

}  // namespace
