// Micro benchmarks of the autosave search on the real POSIX host (the console desktop, no
// display) in a game folder crowded with other files, a tenth of them old autosaves.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "host/host.h"
#include "monitor/autosave_names.h"
#include "monitor/kelvane.h"
#include "monitor/wildcard_listing.h"
#include "tests/support/temp_folder.h"

namespace kelvane {
namespace {

// Far from the clock either way: old saves never qualify, the fresh one always does.
constexpr int64_t kOldSave = 1000000000;      // 2001
constexpr int64_t kFreshSave = 4000000000;    // 2096
constexpr char kFreshName[] = "~~_auto.sav";  // a name no old save has

void WriteFile(const std::string& path, int64_t modified) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("can't write " + path);
  const char bytes[16] = {};
  const bool written = write(fd, bytes, sizeof bytes) == sizeof bytes;
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
  futimens(fd, times);
  close(fd);
  if (!written) throw std::runtime_error("can't write " + path);
}

// A game folder with `others` files in it: every tenth an autosave of long ago (two
// characters and "_auto.sav"), the rest other files of the game.
const TempFolder& CrowdedFolder(int others) {
  static std::map<int, std::unique_ptr<TempFolder>> folders;
  std::unique_ptr<TempFolder>& folder = folders[others];
  if (!folder) {
    folder = std::make_unique<TempFolder>("micro");
    static const char kCharacters[] =
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int kCount = sizeof kCharacters - 1;
    for (int i = 0; i < others; ++i) {
      const int save = i / 10;
      const std::string name = i % 10 == 0 ? std::string{kCharacters[save / kCount % kCount],
                                                         kCharacters[save % kCount]} +
                                                 "_auto.sav"
                                           : "scenario_file_" + std::to_string(i) + ".dat";
      WriteFile(folder->PathOf(name), kOldSave);
    }
  }
  return *folder;
}

// The native host as the program gets it without a display, working in the folder.
std::unique_ptr<Host> HostIn(const TempFolder& folder) {
  unsetenv("DISPLAY");
  std::unique_ptr<Host> host = MakeNativeHost();
  host->files.SetCurrentPlace(folder.Path());
  return host;
}

// The status line goes to standard error; while a benchmark runs, there is /dev/null.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStandardError() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

// Entries of the folder in its listing, and the place of a name among them (from 1).
std::pair<int, int> ListingPlace(Files& files, const std::string& name) {
  int entries = 0;
  int place = 0;
  std::unique_ptr<DirectoryListing> listing = files.ListCurrentDirectory();
  while (auto entry = listing->Next()) {
    ++entries;
    if (*entry == name) place = entries;
  }
  return {entries, place};
}

// One pass of the search over the folder when no save qualifies, as FindNewAutosave makes
// it again and again while it waits: every entry listed and matched, the time of every
// autosave read, an event pump after each, one more at the end.
void BM_SearchPassFindingNothing(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const TempFolder& folder = CrowdedFolder(others);
  std::unique_ptr<Host> host = HostIn(folder);
  const DateTime search_start = host->clock.Now();
  WildcardListing listing(host->files);
  int64_t times_read = 0;
  for (auto _ : state) {
    for (std::string name = listing.First(kAutosaveNamePatterns); !name.empty();
         name = listing.Next()) {
      ++times_read;
      if (search_start < host->files.FileModified(name)) state.SkipWithError("a save qualified");
      host->desktop.PumpEvents();
    }
    host->desktop.PumpEvents();
  }
  const int entries = ListingPlace(host->files, "").first;
  state.counters["entries"] = entries;
  state.counters["saves"] =
      static_cast<double>(times_read) / static_cast<double>(state.iterations());
  state.counters["per_entry"] = benchmark::Counter(
      entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchPassFindingNothing)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

// A whole call of FindNewAutosave when one save in the crowded folder qualifies: the
// captions, the walk up to that save in the folder's own order, and the walk's end.
void BM_FindNewAutosaveFindingOne(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const TempFolder& folder = CrowdedFolder(others);
  WriteFile(folder.PathOf(kFreshName), kFreshSave);
  std::unique_ptr<Host> host = HostIn(folder);
  const auto [entries, place] = ListingPlace(host->files, kFreshName);
  {
    QuietStandardError quiet;
    modKelvane monitor(*host);
    monitor.ShowStatusWindow();
    for (auto _ : state) {
      benchmark::DoNotOptimize(monitor.FindNewAutosave());
    }
  }
  unlink(folder.PathOf(kFreshName).c_str());
  state.counters["entries"] = entries;
  state.counters["found_at"] = place;
}
BENCHMARK(BM_FindNewAutosaveFindingOne)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane
