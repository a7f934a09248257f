// Replays every seed of fuzz/corpus/<target>/ and every input that once found
// a fault, fuzz/regressions/<target>/, through the fuzz targets' property
// checks, without libFuzzer. (fuzz/pending/ holds inputs of faults not yet
// mended; it is not replayed.)
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"

namespace tessora {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Files_In(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes_Of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Names the target in test output instead of dumping its bytes.
void PrintTo(const Fuzz_Target& target, std::ostream* os) { *os << target.Name; }

namespace {

class Fuzz_Replay : public ::testing::TestWithParam<Fuzz_Target> {};

TEST_P(Fuzz_Replay, Corpus_And_Regressions_Keep_Their_Properties) {
  const Fuzz_Target& target = GetParam();
  const fs::path root = TESSORA_FUZZ_DIR;
  const std::vector<fs::path> corpus = Files_In(root / "corpus" / target.Name);
  EXPECT_FALSE(corpus.empty()) << "no seeds in " << (root / "corpus" / target.Name);
  std::vector<fs::path> inputs = corpus;
  for (const fs::path& f : Files_In(root / "regressions" / target.Name)) inputs.push_back(f);

  for (const fs::path& file : inputs) {
    const std::string bytes = Bytes_Of(file);
    try {
      target.Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const fuzz::Property_Failure& e) {
      ADD_FAILURE() << file << ": " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": unexpected exception: " << e.what();
    }
  }
}

// scripts/fuzz.sh can run every target that is replayed here.
TEST(Fuzz_Script, RunsEveryTarget) {
  const std::string script = Bytes_Of(fs::path(TESSORA_FUZZ_DIR) / ".." / "scripts" / "fuzz.sh");
  const size_t start = script.find("\nTARGETS=\"");
  ASSERT_NE(start, std::string::npos);
  const size_t begin = start + 10;
  const std::string targets = " " + script.substr(begin, script.find('"', begin) - begin) + " ";
  for (const Fuzz_Target& target : kFuzz_Targets)
    EXPECT_NE(targets.find(" " + std::string(target.Name) + " "), std::string::npos) << target.Name;
}

INSTANTIATE_TEST_SUITE_P(Targets, Fuzz_Replay, ::testing::ValuesIn(kFuzz_Targets),
                         [](const ::testing::TestParamInfo<Fuzz_Target>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tessora
