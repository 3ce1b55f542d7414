// A stand-in for the game: writes an autosave with a rising turn at a steady pace, the way
// the game does (the file is truncated, then written in two pieces), so that Kelvane can be
// seen at work without the game.
//
// Usage: kelvane_gamesim FOLDER [FIRST_TURN [COUNT [SECONDS_BETWEEN [NAME]]]]
// Defaults: turn 1, 10 saves, 2 seconds apart, "ab_auto.sav".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A save in the newer layout: version word 49 at offset 10, the turn word at offset 668.
std::string SaveWithTurn(int turn) {
  std::string bytes(2048, '\0');
  bytes[10] = 49;
  bytes[668] = static_cast<char>(turn & 0xff);
  bytes[669] = static_cast<char>((turn >> 8) & 0xff);
  return bytes;
}

bool WriteLikeTheGame(const std::string& path, const std::string& bytes) {
  std::ofstream save(path, std::ios::binary | std::ios::trunc);
  if (!save) return false;
  save.write(bytes.data(), 512);
  save.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  save.write(bytes.data() + 512, static_cast<std::streamsize>(bytes.size() - 512));
  return static_cast<bool>(save.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [FIRST_TURN [COUNT [SECONDS_BETWEEN [NAME]]]]\n",
                 argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int first_turn = argc > 2 ? std::atoi(argv[2]) : 1;
  const int count = argc > 3 ? std::atoi(argv[3]) : 10;
  const double seconds_between = argc > 4 ? std::atof(argv[4]) : 2.0;
  const std::string name = argc > 5 ? argv[5] : "ab_auto.sav";

  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds_between));
    }
    const int turn = first_turn + i;
    if (!WriteLikeTheGame(folder + "/" + name, SaveWithTurn(turn))) {
      std::fprintf(stderr, "game: can't write %s/%s\n", folder.c_str(), name.c_str());
      return 1;
    }
    std::fprintf(stderr, "game: autosaved turn %d\n", turn);
  }
  return 0;
}
