// The fuzzer executables: one per target of targets.h, named "<target>_fuzzer", all built from
// this file; the name says which target an executable feeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/targets.h"

namespace {
fuzzing::Target target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  std::string_view program = (*argv)[0];
  program.remove_prefix(program.find_last_of('/') + 1);
  for (const auto& named : fuzzing::kTargets) {
    if (program == std::string(named.name) + "_fuzzer") target = named.run;
  }
  if (target == nullptr) {
    std::fprintf(stderr, "no fuzz target is named after %.*s\n", static_cast<int>(program.size()),
                 program.data());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  target(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
