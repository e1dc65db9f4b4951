/*
 * Joins the process id and the running test's name into a folder under the system's temporary
 * directory, empties it before the test and deletes it afterwards, so tests running in parallel
 * processes do not share files.
 */
#pragma once

// A folder of its own for each test's files, and what the tests read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/file_size_limit.h"

namespace volmira::test {

class RecordingDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("volmira-recording-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the bytes unchanged; a file that cannot be opened gives an empty string, not an error.
  static std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

}  // namespace volmira::test
