/*
 * Loads libm from four threads at once and checks that all of them get the same object from a
 * single resolve, then asks twice for a symbol that does not exist and twice for a library that
 * does not. Each failing result must carry its library's name in the error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/Loaded_Symbol.h"

using namespace tessora;

namespace {

struct Math_Functions {
  double (*cos)(double) = nullptr;
};
struct Missing_Functions {
  void (*none)() = nullptr;
};

int failures_heard = 0;
void Hear_Failure(const std::string&) { ++failures_heard; }

}  // namespace

// One load per library name, shared by every caller and every thread; a
// failure names the library and is reported once.
TEST(Load_Library_Once, LoadsEachLibraryOnceAndNamesItInItsFailure) {
  int resolves = 0;
  const auto resolve = [&](void* h, Math_Functions& f, std::string& e) {
    ++resolves;
    Resolve_Symbol(h, "cos", f.cos, e);
  };
  // Sized before the threads start, so each one writes its own element and nothing moves
  // underneath it.
  std::vector<const Loaded_Api<Math_Functions>*> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&] { s = &Load_Library_Once<Math_Functions>("libm.so.6", resolve); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(resolves, 1);
  ASSERT_TRUE(seen[0]->error.empty()) << seen[0]->error;
  EXPECT_DOUBLE_EQ(seen[0]->api.cos(0.0), 1.0);

  const auto missing = [](void* h, Missing_Functions& f, std::string& e) {
    Resolve_Symbol(h, "tessora_no_such_function", f.none, e);
  };
  for (int i = 0; i < 2; ++i) {
    // libm.so.6 has already been loaded for Math_Functions; asking with another struct still runs
    // that struct's own resolver.
    const auto& m = Load_Library_Once<Missing_Functions>("libm.so.6", missing, Hear_Failure);
    EXPECT_EQ(m.error, "libm.so.6: symbol tessora_no_such_function missing");
    const auto& gone = Load_Library_Once<Missing_Functions>("libtessora-not-there.so.1", missing, Hear_Failure);
    EXPECT_NE(gone.error.find("libtessora-not-there.so.1"), std::string::npos) << gone.error;
  }
  // Four failing calls, but only two distinct library names.
  EXPECT_EQ(failures_heard, 2);
}
