// Micro benchmarks of the profile store and the number conversion: a value read from a
// settings file of a megabyte, the keys of a section of 10,000 keys, and text to turn number.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/private_profile/private_profile.h"
#include "host/runtime/number_conversion.h"
#include "host/runtime/run_time_error.h"
#include "profile/cinifile.h"
#include "tests/support/native_profile_services.h"
#include "tests/support/temp_folder.h"

namespace kelvane {
namespace {

constexpr int kKeysPerSection = 20;

// A settings file of at least a megabyte: sections "Section0000" on, each with 20 keys
// "Key00".."Key19" whose values are a line of text. Returns the number of sections.
int WriteLargeFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string value(40, 'v');
  int sections = 0;
  for (size_t size = 0; size < 1024 * 1024; ++sections) {
    char header[32];
    std::snprintf(header, sizeof header, "[Section%04d]\r\n", sections);
    std::string block = header;
    for (int key = 0; key < kKeysPerSection; ++key) {
      char line[96];
      std::snprintf(line, sizeof line, "Key%02d=%s %d\r\n", key, value.c_str(), key);
      block += line;
    }
    out << block;
    size += block.size();
  }
  return sections;
}

// One value read with GetPrivateProfileStringA, which reads and scans the whole file each
// time. Arguments: 0, a key in the first section; 1, the last key of the last section;
// 2, a key that is nowhere, so that the default comes back.
void BM_GetPrivateProfileStringFrom1MB(benchmark::State& state) {
  static TempFolder folder{"micro"};
  static const std::string path = folder.PathOf("large.ini");
  static const int sections = WriteLargeFile(path);
  char last_section[32];
  std::snprintf(last_section, sizeof last_section, "Section%04d", sections - 1);
  const char* section = state.range(0) == 0 ? "Section0000" : last_section;
  const char* key = state.range(0) == 2 ? "Missing" : "Key19";
  state.SetLabel(state.range(0) == 0   ? "first section"
                 : state.range(0) == 1 ? "last key of the last section"
                                       : "missing key");
  char buffer[255];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        GetPrivateProfileStringA(section, key, "none", buffer, sizeof buffer, path.c_str()));
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  state.counters["file_bytes"] = static_cast<double>(in.tellg());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.tellg()));
}
BENCHMARK(BM_GetPrivateProfileStringFrom1MB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The key names of a section of 10,000 keys. The list buffer holds 8192 characters, so the
// list is cut and only the keys that fit come back ("keys" counts them).
void BM_EnumerateCurrentSection10000Keys(benchmark::State& state) {
  static TempFolder folder{"micro"};
  static const std::string path = [] {
    const std::string file = folder.PathOf("turns.ini");
    std::ofstream out(file, std::ios::binary);
    out << "[Turns]\r\n";
    for (int turn = 1; turn <= 10000; ++turn) out << turn << "=tools\\report.exe $AUTOSAVE\r\n";
    return file;
  }();
  cInifile settings(NativeProfileServices());
  settings.Path(path);
  settings.Section("Turns");
  std::vector<std::string> keys;
  int32_t count = 0;
  for (auto _ : state) {
    settings.EnumerateCurrentSection(keys, count);
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["keys"] = count;
}
BENCHMARK(BM_EnumerateCurrentSection10000Keys)->Unit(benchmark::kMicrosecond);

// Text to a 16-bit turn number, with the format given (no locale lookup).
void BM_TextToInteger16(benchmark::State& state) {
  static const char* const kTexts[] = {"120", "  -1,234  ", "1.5E2", "(42)", "&HFFFF", "12abc"};
  const char* text = kTexts[state.range(0)];
  state.SetLabel(std::string("\"") + text + "\"");
  const NumberFormat format;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(TextToInteger16(text, format));
    } catch (const RunTimeError&) {
      // "12abc" is a type mismatch; the cost of saying so is what is measured.
    }
  }
}
BENCHMARK(BM_TextToInteger16)->DenseRange(0, 5);

// The same with the user's number format read for each conversion (the run time's CInt), which
// start-up avoids by reading it once for the whole section "Turns".
void BM_CInt(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(TextToInteger16("120", NativeProfileServices().UserNumberFormat()));
  }
}
BENCHMARK(BM_CInt);

}  // namespace
}  // namespace kelvane
