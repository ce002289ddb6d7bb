// Test main for tests that need widgets or GL: one application object for
// the whole binary, prepared the way the program prepares its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <optional>

#include "render/CGLContext.h"
#include "seams/LeakCheck.h"
#include "support/XServerWait.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    CGLContext::PrepareProcess();
    std::optional<QApplication> application;
    {
        const quellix::test::XServerHold server;
        const quellix::SystemAllocationScope systemAllocations;
        application.emplace(argc, argv);
    }
    return RUN_ALL_TESTS();
}
