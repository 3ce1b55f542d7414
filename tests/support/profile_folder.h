// A fresh temporary folder per test, for the tests of cInifile on real profile files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "profile/cinifile.h"
#include "tests/support/native_profile_services.h"
#include "tests/support/temp_folder.h"

namespace kelvane {

// A fresh folder per test, removed afterwards.
class ProfileFolder : public ::testing::Test {
 protected:
  std::string FilePath(const std::string& name) const { return folder_.PathOf(name); }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    folder_.Write(name, bytes);
    return FilePath(name);
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // An object pointed at a file and a section.
  static cInifile At(const std::string& path, const std::string& section) {
    cInifile ini(NativeProfileServices());
    ini.Path(path);
    ini.Section(section);
    return ini;
  }

  TempFolder folder_{"cinifile"};
};

}  // namespace kelvane
