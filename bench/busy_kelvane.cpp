// kelvane_busy: the monitor on a host that never waits, as the loop was first designed: the
// search lists the folder again and the watch loop polls the save's time again at once,
// with only an event pump in between. Built for the benchmark alone, as the peer that shows
// what waiting for a change saves.
#include <memory>
#include <utility>

#include "host/host.h"
#include "monitor/kelvane.h"

namespace kelvane {
namespace {

// The native host with its event wait turned into a plain pump; everything else passes on.
class BusyHost final : public Host {
 public:
  explicit BusyHost(std::unique_ptr<Host> native) : native_(std::move(native)) {}

  std::string ProgramFolder() override { return native_->ProgramFolder(); }
  std::string ProgramBaseName() override { return native_->ProgramBaseName(); }
  std::string Title() override { return native_->Title(); }
  char PathSeparator() override { return native_->PathSeparator(); }
  void SetCurrentPlace(const std::string& folder) override { native_->SetCurrentPlace(folder); }
  std::unique_ptr<DirectoryListing> ListCurrentDirectory() override {
    return native_->ListCurrentDirectory();
  }
  DateTime FileModified(const std::string& name) override { return native_->FileModified(name); }
  DateTime Now() override { return native_->Now(); }
  std::unique_ptr<BinaryFile> OpenBinary(const std::string& name) override {
    return native_->OpenBinary(name);
  }
  void StartProcess(const std::string& command_line) override {
    native_->StartProcess(command_line);
  }
  void PumpEvents() override { native_->PumpEvents(); }
  // The difference: no wait for a change, the caller polls again at once.
  void PumpEventsAndWait() override { native_->PumpEvents(); }
  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    native_->MessageBox(text, title, style);
  }
  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return native_->CreateWindow(design, std::move(on_close));
  }

 protected:
  void EndProcess(int status) override { native_->End(status); }

 private:
  std::unique_ptr<Host> native_;
};

}  // namespace
}  // namespace kelvane

int main() {
  kelvane::BusyHost host(kelvane::MakeNativeHost());
  kelvane::RunKelvane(host);
}
