// A GoogleTest fixture base for tests on real storage files: each test runs in
// a fresh temporary directory, made current so that storage names may be
// relative, and removed with everything in it afterwards.
#ifndef VD_TESTS_SCRATCH_DIRECTORY_H
#define VD_TESTS_SCRATCH_DIRECTORY_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace vd_test {

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "vd-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    std::filesystem::current_path(directory);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }

  std::filesystem::path directory;
  std::filesystem::path previous;
};

}  // namespace vd_test

#endif  // VD_TESTS_SCRATCH_DIRECTORY_H
