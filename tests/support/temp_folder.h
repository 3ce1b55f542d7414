// A temporary folder, removed with everything in it when it goes: the one maker of scratch
// folders for the tests, the benchmarks and the fuzz targets, on both builds.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

namespace kelvane {

class TempFolder {
 public:
  // A new folder "kelvane-KIND-N" in base (the system's temporary folder by default). The
  // first name not yet taken is made, so that parallel runs never share a folder.
  explicit TempFolder(const std::string& kind = "test",
                      const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    const std::string stem =
        "kelvane-" + kind + "-" + std::to_string(std::hash<const void*>()(this) % 100000) + "-";
    for (int i = 0;; ++i) {
      path_ = base / (stem + std::to_string(i));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) break;
      if (error) throw std::filesystem::filesystem_error("can't make a folder", path_, error);
    }
    // The real path, so that it compares equal with what the system reports (/tmp may be a link).
    path_ = std::filesystem::canonical(path_);
  }
  // A test may leave locked folders or, on Windows, read-only files behind, which would
  // stop the removal: each entry is given back to its owner first (links are passed over, so
  // that nothing outside the folder changes).
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::recursive_directory_iterator entry(path_, error), end; !error && entry != end;
         entry.increment(error)) {
      std::error_code ignored;
      if (!entry->is_symlink(ignored)) {
        fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path() const { return path_.string(); }
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
  std::string operator/(const std::string& name) const { return PathOf(name); }

  // Writes a file with exactly these bytes.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvane
