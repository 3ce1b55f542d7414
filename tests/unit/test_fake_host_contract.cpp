// The behaviour every host shows, checked on the scripted fake host, so that the monitor's
// tests run against a world that behaves like the real ones.
#include "tests/support/fake_host.h"
#include "tests/support/host_contract.h"

namespace kelvane {
namespace {

class FakeWorld : public HostWorld {
 public:
  HostServices GetHost() override { return host_; }
  void AddFile(const std::string& name, const std::string& bytes, int64_t seconds) override {
    host_.Write(name, bytes);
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
  std::string ProgramThatEnds() override { return "true"; }
  std::string MissingProgram() override {
    host_.missing_programs = {"lost"};
    return "lost";
  }

 private:
  FakeHost host_{"/nowhere"};
};

std::unique_ptr<HostWorld> MakeFakeWorld() { return std::make_unique<FakeWorld>(); }

INSTANTIATE_TEST_SUITE_P(Fake, HostContract, testing::Values(&MakeFakeWorld),
                         [](const auto&) { return std::string("Fake"); });

}  // namespace
}  // namespace kelvane
