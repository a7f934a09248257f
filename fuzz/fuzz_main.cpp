// The libFuzzer entry of one target, chosen at compile time with
// -DTESSORA_FUZZ_NAME="<name>" (a name of kFuzz_Targets). A broken property
// is printed and ends the run as a crash, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"

namespace {
auto Target() {
  for (const tessora::Fuzz_Target& t : tessora::kFuzz_Targets)
    if (std::string_view(t.Name) == TESSORA_FUZZ_NAME) return t.Run;
  std::fprintf(stderr, "no fuzz target \"%s\"\n", TESSORA_FUZZ_NAME);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto run = Target();
  try {
    return run(data, size);
  } catch (const tessora::fuzz::Property_Failure& e) {
    std::fprintf(stderr, "\n*** property broken: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
}
