// A Windows program for the tests of Windows commands on Linux: records how it was started.
//
// Appends one record to the file that the environment variable KELVANE_PROBE_RECORD names:
//
//   cmdline <GetCommandLineA()>
//   cwd <the working folder, as Windows names it>
//   arg [<argv[1]>]          one line per argument after the program's own word, in order
//   end
//
// The record is written with one write, so that records of probes that run at once never mix.
// Built by the Linux build with the mingw-w64 cross compiler, against nothing but the C
// runtime, and run under Wine. Exit status: 0, or 1 when the record can't be written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("KELVANE_PROBE_RECORD");
  if (record == nullptr || *record == '\0') return 1;
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  std::string text = std::string("cmdline ") + GetCommandLineA() + "\ncwd " + folder + "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg [") + argv[i] + "]\n";
  text += "end\n";
  std::FILE* file = std::fopen(record, "ab");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
