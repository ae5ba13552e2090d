// A test of a built program of src/apps: a fresh temporary directory for its files, removed
// afterwards, and the path of the program, which must have been built.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace support {

class BuiltProgramTest : public ::testing::Test {
 protected:
  explicit BuiltProgramTest(std::string program) : program_(std::move(program)) {}

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(Program())) << Program() << " is not built";
    std::string tmpl =
        (std::filesystem::path(::testing::TempDir()) / (program_ + "_XXXXXX")).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = std::filesystem::canonical(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path Program() const {
    return std::filesystem::path(WC_BINARY_DIR) / "src" / "apps" / program_;
  }
  static std::string Get(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;

 private:
  std::string program_;
};

}  // namespace support
