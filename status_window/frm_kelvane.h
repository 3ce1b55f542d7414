// The status window: the tool's only window, topmost, cut down to its title bar near the
// top right of the screen. Its caption tells what the monitor is doing; closing it ends
// the program.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/desktop.h"
#include "host/program_facts.h"
#include "profile/placed_window.h"

namespace kelvane {

class frmKelvane : public PlacedWindow {
 public:
  // widest_captions: the captions that the window will be given after its design's, each in
  // its widest form (see WindowDesign::later_captions).
  explicit frmKelvane(Desktop& desktop, std::vector<std::string> widest_captions = {})
      : desktop_(desktop), widest_captions_(std::move(widest_captions)) {}

  // The game folder that the window watches, which the desktop names beside the caption (see
  // WindowDesign::watched_folder); set before Load.
  void WatchedFolder(std::string folder) { watched_folder_ = std::move(folder); }
  // Makes the window from its design and runs the Load handler, which places and shows it:
  // one inch in from the screen's right edge at the design's top, or just below the status
  // windows of other Kelvanes that stand there. Errors of the services pass to the caller.
  void Load();
  // Runs when the user closes the window: ends the program at once, with kClosedByUser.
  [[noreturn]] void Unload();
  // Sets the caption whole.
  void Caption(const std::string& caption);

  // The window's place, for cInifile's placement methods (see profile/placed_window.h); twips.
  double Left() override;
  double Top() override;
  double Width() override;
  double Height() override;
  int32_t WindowState() override;
  void SetWindowState(int32_t state) override;
  void Move(double left, double top, double width, double height) override;
  ScreenMetrics Screen() override;

 private:
  void Form_Load();
  NativeWindow& Window();

  Desktop& desktop_;
  std::vector<std::string> widest_captions_;
  std::string watched_folder_;
  std::unique_ptr<NativeWindow> window_;
};

}  // namespace kelvane
