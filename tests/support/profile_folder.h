// A fresh temporary folder per test, for the tests of cInifile on real profile files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "profile/cinifile.h"

namespace kelvane {

// A fresh folder per test, removed afterwards.
class ProfileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ =
        std::filesystem::temp_directory_path() / ("kelvane-cinifile-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string FilePath(const std::string& name) const { return (folder_ / name).string(); }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(folder_ / name, std::ios::binary);
    out << bytes;
    return FilePath(name);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // An object pointed at a file and a section.
  static cInifile At(const std::string& path, const std::string& section) {
    cInifile ini;
    ini.Path(path);
    ini.Section(section);
    return ini;
  }

  std::filesystem::path folder_;
};

}  // namespace kelvane
