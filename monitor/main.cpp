// The program's entry: the monitor, or with options a scenario author's tool, on the host of
// the platform it was built for.
#include <string>
#include <vector>

#include "host/host.h"
#include "monitor/program.h"

int main(int argc, char** argv) {
  std::unique_ptr<kelvane::Host> host = kelvane::MakeNativeHost();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kelvane::RunKelvaneWithArguments(*host, arguments);
}
