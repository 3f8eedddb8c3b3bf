// The kit's VISA loader on real shared objects: a path with nothing there, and a library
// that loads but has no VISA functions; and the status texts without a library's help.
#include <gtest/gtest.h>

#include "kit/DefaultPluginPath.h"
#include "kit/VisaLibrary.h"

namespace kit {
namespace {

TEST(VisaLibraryTest, SaysWhatCouldNotBeLoadedOrFound) {
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"/nonexistent/libzuVISAsys.so", "cannot load the plug-in /nonexistent/libzuVISAsys.so"},
      {"libm.so.6", "the VISA library of the plug-in libm.so.6 has no viOpenDefaultRM"},
  };
  for (const Case& c : cases) {
    try {
      VisaLibrary visa(c.path, {"viOpenDefaultRM", "viOpen"});
      ADD_FAILURE() << c.path << " loaded";
    } catch (const PluginLoadError& failure) {
      EXPECT_EQ(failure.message(), c.message);
      EXPECT_FALSE(failure.reason().empty()) << c.path;
      EXPECT_EQ(std::string(failure.what()), failure.message() + ": " + failure.reason());
    }
  }
}

TEST(VisaLibraryTest, UnknownCodesAreNumbersAndThePluginIsLookedForBesideTheProgram) {
  EXPECT_EQ(VisaStatusNumber(static_cast<ViStatus>(0xBFFF0015u)), "0xBFFF0015");
  EXPECT_EQ(VisaStatusNumber(0x3FFF0005), "0x3FFF0005");
  const std::string path = DefaultPluginPath();
  EXPECT_EQ(path.substr(path.rfind('/')), "/libzuVISAsys.so");
}

}  // namespace
}  // namespace kit
