// Replays every seed and every kept regression input of every fuzz target through the
// target's check function, so the normal build (any compiler) keeps the fuzzers' findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"

namespace zufuzz {
namespace {

namespace fs = std::filesystem;

struct PropertyFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void ThrowFailure(const char* file, int line, const std::string& message) {
  throw PropertyFailure(std::string(file) + ":" + std::to_string(line) + ": " + message);
}

std::vector<fs::path> InputsOf(const std::string& target,
                               std::initializer_list<const char*> kinds) {
  std::vector<fs::path> files;
  for (const char* kind : kinds) {
    const fs::path folder = fs::path(ZU_FUZZ_SOURCE_DIR) / kind / target;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

namespace {

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override { previous_ = SetFailureHandler(ThrowFailure); }
  void TearDown() override {
    SetFailureHandler(previous_);
    SetToleratingOpenFaults(true);
  }
  void Replay(const std::vector<fs::path>& files);
  FailureHandler previous_ = nullptr;
};

TEST_P(FuzzRegressionTest, EveryKeptInputHoldsTheProperties) {
  const std::vector<fs::path> files = InputsOf(GetParam().name, {"corpus", "regressions", "open"});
  EXPECT_FALSE(files.empty()) << "no seed corpus for " << GetParam().name;
  Replay(files);
}

// The inputs of faults still open, with every property enforced: fails until they are
// mended (then move the files to fuzz/regressions). Run with --gtest_also_run_disabled_tests.
TEST_P(FuzzRegressionTest, DISABLED_OpenFaultsAreMended) {
  SetToleratingOpenFaults(false);
  Replay(InputsOf(GetParam().name, {"open"}));
}

void FuzzRegressionTest::Replay(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      GetParam().check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const PropertyFailure& failure) {
      ADD_FAILURE() << file.string() << ": " << failure.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zufuzz
