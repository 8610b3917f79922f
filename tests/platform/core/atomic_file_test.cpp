#include "platform/atomic_file.h"
#include "support/FailingSysCalls.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using mildas::test::FailingSysCalls;
namespace files = mildas::files;

TEST(AtomicFile, write_createsDirectoryAndReplacesContent) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("a/b/file.dat");
    ASSERT_TRUE(files::WriteFileAtomically(path, "first"));
    ASSERT_TRUE(files::WriteFileAtomically(path, "second, longer"));
    EXPECT_EQ(mildas::test::ReadBytes(path), "second, longer");
    EXPECT_FALSE(std::filesystem::exists(files::TempPathFor(path)));
}

TEST(AtomicFile, shortWritesAreCompleted) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("f");
    FailingSysCalls sys;
    sys.SetShortWrites(3);
    ASSERT_TRUE(files::WriteFileAtomically(path, "0123456789", sys));
    EXPECT_EQ(mildas::test::ReadBytes(path), "0123456789");
}

TEST(AtomicFile, staleTemporaryIsRemoved) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("f");
    mildas::test::WriteBytes(files::TempPathFor(path), "left by a killed write");
    files::RemoveStaleTemp(path);
    EXPECT_FALSE(std::filesystem::exists(files::TempPathFor(path)));
}

TEST(AtomicFile, readFile_limitsAndMissing) {
    mildas::test::TempDir dir;
    const std::string path = dir.file("f");
    mildas::test::WriteBytes(path, std::string(10000, 'x'));
    EXPECT_EQ(files::ReadFile(path, 20000)->size(), 10000u);
    EXPECT_EQ(files::ReadFile(path, 7)->size(), 7u);
    EXPECT_FALSE(files::ReadFile(dir.file("missing"), 10).has_value());
}
