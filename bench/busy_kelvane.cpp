// kelvane_busy: the monitor on a host that never waits, as the loop was first designed: the
// search lists the folder again and the watch loop polls the save's time again at once,
// with only an event pump in between. Built for the benchmark alone, as the peer that shows
// what waiting for a change saves.
#include <memory>
#include <utility>
#include <vector>

#include "host/host.h"
#include "monitor/startup.h"

namespace kelvane {
namespace {

// The native desktop with its event wait turned into a plain pump; the rest passes on.
class BusyDesktop final : public Desktop {
 public:
  explicit BusyDesktop(Desktop& native) : native_(native) {}

  void PumpEvents() override { native_.PumpEvents(); }
  // The difference: no wait for a change, the caller polls again at once.
  bool PumpEventsAndWait(int64_t) override {
    native_.PumpEvents();
    return true;
  }
  FolderSight CurrentDirectorySight() override { return native_.CurrentDirectorySight(); }
  void MessageBox(const std::string& text, const std::string& title, MessageStyle style) override {
    native_.MessageBox(text, title, style);
  }
  std::vector<WindowPlace> StatusWindowPlaces() override { return native_.StatusWindowPlaces(); }
  std::unique_ptr<NativeWindow> CreateWindow(const WindowDesign& design,
                                             std::function<void()> on_close) override {
    return native_.CreateWindow(design, std::move(on_close));
  }

 protected:
  void EndProcess(int status) override { native_.End(status); }

 private:
  Desktop& native_;
};

}  // namespace
}  // namespace kelvane

int main() {
  const std::unique_ptr<kelvane::Host> host = kelvane::MakeNativeHost();
  kelvane::BusyDesktop desktop(host->desktop);
  kelvane::RunKelvane(host->WithDesktop(desktop));
}
