// The console on POSIX: the standard streams, which are always there to take a report.
#include <unistd.h>

#include <memory>
#include <string>

#include "host/posix/services_posix.h"
#include "host/posix/write_all.h"

namespace kelvane {
namespace {

class PosixConsole final : public Console {
 public:
  void WriteOutput(const std::string& text) override { WriteAll(STDOUT_FILENO, text); }
  void WriteError(const std::string& text) override { WriteAll(STDERR_FILENO, text); }
  void FinishReport(const std::string&, bool) override {}
};

}  // namespace

std::unique_ptr<Console> MakePosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace kelvane
