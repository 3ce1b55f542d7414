// The behaviour every host shows, checked on the scripted fake host, so that the monitor's
// tests run against a world that behaves like the real ones.
#include "tests/support/fake_host.h"
#include "tests/support/host_contract.h"

namespace kelvane {
namespace {

// A file of the fake world that its writer holds open.
class FakeOpenFile final : public OpenFile {
 public:
  FakeOpenFile(FakeHost& host, std::string name, bool for_writing)
      : host_(host), name_(std::move(name)), for_writing_(for_writing) {
    if (for_writing_) host_.WritePiece(name_, "");
  }
  ~FakeOpenFile() override {
    FakeHost::Entry* entry = host_.Find(name_);
    if (for_writing_ && entry != nullptr) entry->open_for_writing = false;
  }
  void Write(const std::string& bytes) override {
    host_.WritePiece(name_, host_.Find(name_)->bytes + bytes);
  }

 private:
  FakeHost& host_;
  std::string name_;
  bool for_writing_;
};

class FakeWorld : public HostWorld {
 public:
  HostServices GetHost() override { return host_; }
  std::string ExecutablePath() override { return "/nowhere/kelvane"; }
  std::string FolderPath(const std::string& name) override { return "/nowhere/" + name; }
  void AddFile(const std::string& name, const std::string& bytes, int64_t seconds,
               int64_t /*nanoseconds*/) override {
    host_.Write(name, bytes);
    SetTime(name, seconds);
  }
  void WriteNow(const std::string& name, const std::string& bytes) override {
    host_.Write(name, bytes);
  }
  void SetTime(const std::string& name, int64_t seconds) override {
    host_.Find(name)->modified = DateTime::FromSeconds(seconds);
  }
  void AddFolder(const std::string& name) override {
    host_.Write(name, "");
    host_.Find(name)->kind = FakeHost::Kind::kFolder;
  }
  std::string AddHiddenFile(const std::string& name) override {
    host_.Write(name, "");
    host_.Find(name)->kind = FakeHost::Kind::kHidden;
    return name;
  }
  std::unique_ptr<OpenFile> OpenForWriting(const std::string& name) override {
    return std::make_unique<FakeOpenFile>(host_, name, true);
  }
  std::unique_ptr<OpenFile> OpenForReading(const std::string& name) override {
    return std::make_unique<FakeOpenFile>(host_, name, false);
  }
  void Rename(const std::string& from, const std::string& to) override {
    TakeAway(from);
    host_.Remove(to);
    host_.Find(from)->name = to;
  }
  void Remove(const std::string& name) override { host_.Remove(name); }
  bool RemoveFolder(const std::string& name) override {
    TakeAway(name);
    host_.Remove(name);
    return true;
  }
  bool MoveFolder(const std::string& from, const std::string& to) override {
    Rename(from, to);
    return true;
  }
  std::string ProgramThatEnds() override { return "true"; }
  std::string MissingProgram() override {
    host_.missing_programs = {"lost"};
    return "lost";
  }

 private:
  // The current folder, taken away, is gone.
  void TakeAway(const std::string& name) {
    if (host_.current_place == FolderPath(name)) host_.current_place_gone = true;
  }

  FakeHost host_{"/nowhere"};
};

std::unique_ptr<HostWorld> MakeFakeWorld() { return std::make_unique<FakeWorld>(); }

INSTANTIATE_TEST_SUITE_P(Fake, HostContract, testing::Values(&MakeFakeWorld),
                         [](const auto&) { return std::string("Fake"); });
// The fake's waits take no real time: the native hosts alone run that suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NativeHostContract);

}  // namespace
}  // namespace kelvane
