// The sandbox must exist before GIO or CUPS read the environment, so it is
// made here, ahead of every test.
#include "DesktopSandbox.h"

#include <gtest/gtest.h>

namespace {
const mildas::test::DesktopSandbox* sandbox = nullptr;
}

const mildas::test::DesktopSandbox& mildas::test::Sandbox() {
    return *sandbox;
}

int main(int argc, char** argv) {
    const mildas::test::DesktopSandbox desktop;
    sandbox = &desktop;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
