// Library version values and the formatted version of a storage file, read
// through the test driver's version getter (file names encode the version).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fake_driver.h"
#include "vandrel_impl.h"

namespace {

using vd_test::kFakeDriverName;

TEST(VersionTest, LibraryReportsItsOwnVersion) {
  EXPECT_STREQ("1.0a11", vd_Storage::version());
  EXPECT_EQ(1, vd_Storage::major_version());
  EXPECT_EQ(0, vd_Storage::minor_version());
  EXPECT_EQ(VD_RSALPHA, vd_Storage::release_status());
  EXPECT_EQ(11, vd_Storage::release_iteration());
}

struct FileVersionCase {
  const char* file;
  const char* printed;
};

// Printed in test names as its label, not as raw bytes (which hold addresses
// and change from build to build).
void PrintTo(const FileVersionCase& c, std::ostream* os) { *os << c.file; }

class StorageVersionTest : public ::testing::TestWithParam<FileVersionCase> {
 protected:
  void SetUp() override { vd_test::UseFakeDriver(); }
};

TEST_P(StorageVersionTest, FormatsTheRecordedVersion) {
  const char* printed = vd_Storage::storage_version(GetParam().file, kFakeDriverName);
  ASSERT_NE(nullptr, printed);
  EXPECT_STREQ(GetParam().printed, printed);
}

// A status outside "ab.p" comes from a damaged or foreign file; it prints
// as '?' instead of reading past the letters.
INSTANTIATE_TEST_SUITE_P(Cases, StorageVersionTest,
                         ::testing::Values(FileVersionCase{"version-1.0.0.11", "1.0a11"},
                                           FileVersionCase{"version-2.3.1.4", "2.3b4"},
                                           FileVersionCase{"version-1.4.2.0", "1.4.0"},
                                           FileVersionCase{"version-1.4.3.2", "1.4p2"},
                                           FileVersionCase{"version-1.0.4.1", "1.0?1"},
                                           FileVersionCase{"version-1.0.-1.1", "1.0?1"},
                                           FileVersionCase{"version-1.0.2147483647.1", "1.0?1"}));

TEST(StorageVersionBufferTest, NextCallOverwritesTheText) {
  vd_test::UseFakeDriver();
  const char* first = vd_Storage::storage_version("version-1.0.0.11", kFakeDriverName);
  ASSERT_NE(nullptr, first);
  // Copied into a string at once, because the next call writes over the buffer that first points
  // to.
  std::string kept = first;
  const char* second = vd_Storage::storage_version("version-9.9.1.9", kFakeDriverName);
  // On char pointers EXPECT_EQ compares addresses, so this shows that both calls return the same
  // buffer; the text itself is compared with EXPECT_STREQ below.
  EXPECT_EQ(first, second);
  EXPECT_STREQ("9.9b9", first);
  EXPECT_EQ("1.0a11", kept);
}

TEST(StorageVersionInfoTest, UnknownDriverOrFileLeavesOutputsUntouched) {
  vd_test::UseFakeDriver();
  int major = -7, minor = -7, iteration = -7;
  vd_ReleaseStatus status = VD_RSPATCH;
  EXPECT_FALSE(vd_Storage::storage_version_info("version-1.0.0.11", "no such driver", major, minor,
                                                status, iteration));
  EXPECT_EQ(-7, major);
  EXPECT_EQ(VD_RSPATCH, status);
  // The formatted form signals failure with a null pointer, both for a file name that holds no
  // version and for a null driver name.
  EXPECT_EQ(nullptr, vd_Storage::storage_version("not a version", kFakeDriverName));
  EXPECT_EQ(nullptr, vd_Storage::storage_version("version-1.0.0.11", nullptr));
  EXPECT_TRUE(vd_Storage::storage_version_info("version-1.2.1.3", kFakeDriverName, major, minor,
                                               status, iteration));
  EXPECT_EQ(1, major);
  EXPECT_EQ(2, minor);
  EXPECT_EQ(VD_RSBETA, status);
  EXPECT_EQ(3, iteration);
}

}  // namespace
