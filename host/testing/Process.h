// Child processes for the end-to-end tests of visasys: the test kit's one runner
// (foundation/testing/ChildProcess.h) under the names these tests know. Test support only.
#pragma once

#include "foundation/testing/ChildProcess.h"

namespace visasys::testing {

using Child = zu::testing::ChildProcess;
using ChildOptions = zu::testing::ChildOptions;
using Environment = zu::testing::Environment;
using RunResult = zu::testing::RunResult;
using zu::testing::Run;

}  // namespace visasys::testing
