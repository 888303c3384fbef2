/*
 * Checks that a start-up failure prints "what: detail" and a newline to standard error and ends
 * the process with the fixed failure code, 101.
 */
#include "base/start_up.h"

#include <gtest/gtest.h>

namespace quorvel::base {
namespace {

TEST(StartUpStop, SaysWhatFailedAndEndsWithItsCode) {
    EXPECT_EXIT(stop_start_up("unable to create thread", "Resource temporarily unavailable"),
                testing::ExitedWithCode(kStartUpFailureCode),
                "^unable to create thread: Resource temporarily unavailable\n$");
    EXPECT_EQ(kStartUpFailureCode, 101);
}

}  // namespace
}  // namespace quorvel::base
