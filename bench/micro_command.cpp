// Micro benchmark of the lookup that comes between a save's write and its command's start:
// what ResolveCommand costs for a POSIX program beside the settings file, in a game folder
// with few and with many other files (the Windows lookup, which ignores letter case, may
// have to list the folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/posix/command_resolution.h"
#include "tests/support/temp_folder.h"

namespace kelvane {
namespace {

void MakeFile(const std::string& path, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("can't write " + path);
  close(fd);
}

void BM_ResolveCommandBesideSettings(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  TempFolder folder("micro-command");
  for (int i = 0; i < others; ++i)
    MakeFile(folder.PathOf("file_" + std::to_string(i) + ".dat"), 0644);
  MakeFile(folder.PathOf("stamp"), 0755);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResolveCommand("stamp $AUTOSAVE 5", std::string("ab_auto.sav")));
  }
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ResolveCommandBesideSettings)->Arg(10)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane
