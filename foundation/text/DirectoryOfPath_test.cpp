#include "foundation/text/DirectoryOfPath.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(DirectoryOfPathTest, TheDirectoryThatHoldsTheFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"a//b", "a"},  // the run of separators goes with them
      {"a/b", "a"},
      {"/a", "/"},
      {"//a", "/"},
      {"/", "/"},
      {"a", "."},
      {"", "."},
      {"a/", "a"},  // an empty last component
      {"a//", "a"},
      {"/var/lib/visa/rsrcid.xml", "/var/lib/visa"},
      {"/var//lib///rsrcid.xml", "/var//lib"},  // separators inside stay as written
      {"conf/rsrcid.xml", "conf"},
      {"../up/visaconf.ini", "../up"},
  };
  for (const auto& [path, directory] : cases) {
    EXPECT_EQ(zu::text::DirectoryOfPath(path), directory) << path;
  }
}

}  // namespace
