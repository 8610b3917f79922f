/*
 * Sends files through PrintFile to a cupsd that each test starts for itself, with or without a
 * default destination, and checks the result and, for accepted text, what the server put out.
 */
#include "CupsServer.h"
#include "DesktopSandbox.h"

#include "platform/desktop/print.h"

#include <gtest/gtest.h>

#include <string>

using namespace mildas::desktop;
using mildas::test::CupsServer;
using mildas::test::DesktopSandbox;
using mildas::test::Sandbox;

TEST(PrintFile, textIsPrinted_refusedTypeAndMissingFileFail) {
    const CupsServer server(true);
    ASSERT_TRUE(server.running()) << "cupsd did not start";
    const std::string text = Sandbox().path("letter.txt");
    DesktopSandbox::Write(text, "MILDAS print test\n");
    const std::string png = Sandbox().path("picture.png");
    // The explicit 16 keeps the NULs: 8 signature bytes, 4 length bytes and the 4 letters of IHDR.
    // Without it the string would end after the signature.
    DesktopSandbox::Write(png, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

    EXPECT_EQ(PrintFile(text), Result::Ok);
    EXPECT_EQ(server.WaitForOutput("MILDAS print test\n"), "MILDAS print test\n");

    EXPECT_EQ(PrintFile(png), Result::Refused);
    EXPECT_EQ(PrintFile(Sandbox().path("nowhere.txt")), Result::NoFile);
}

TEST(PrintFile, withoutDefaultDestination_fails) {
    const CupsServer server(false);
    ASSERT_TRUE(server.running()) << "cupsd did not start";
    const std::string text = Sandbox().path("letter.txt");
    DesktopSandbox::Write(text, "MILDAS print test\n");

    EXPECT_EQ(PrintFile(text), Result::NoDestination);
}
