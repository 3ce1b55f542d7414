// The program's entry: runs the monitor on the host of the platform it was built for.
#include "host/host.h"
#include "monitor/kelvane.h"

int main() {
  std::unique_ptr<kelvane::Host> host = kelvane::MakeNativeHost();
  kelvane::RunKelvane(*host);
}
