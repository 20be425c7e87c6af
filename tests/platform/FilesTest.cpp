/*
 * Checks the platform file helpers against a real temporary directory: where the running
 * executable lies, what copy, rename and delete report, and how the temporaries of an atomic write
 * are named. The last test watches the directory with inotify while two atomic writes run,
 * collects every created name and matches each against the expected pattern.
 */
#include "platform/Files.h"
#include "TestUtil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

TEST(Files, ExeDirIsTheDirectoryOfTheRunningProgram) {
    const std::string exe = platform::ExeFileName();
    // The test binary must be named platform_tests; under any other name this check fails.
    EXPECT_EQ(std::filesystem::path(exe).filename(), "platform_tests");
    EXPECT_EQ(platform::ExeDir(), std::filesystem::path(exe).parent_path().string());
}

TEST(Files, CopyRenameDelete) {
    TTempDir tmp;
    WriteWholeFile(tmp / "a", "one");
    WriteWholeFile(tmp / "b", "two");
    EXPECT_TRUE(platform::CopyFileAtomic(tmp / "a", tmp / "b"));
    EXPECT_EQ(ReadWholeFile(tmp / "b"), "one");
    // A failed copy leaves the destination untouched, so "b" still holds "one" from the first
    // copy.
    EXPECT_FALSE(platform::CopyFileAtomic(tmp / "missing", tmp / "b"));
    EXPECT_EQ(ReadWholeFile(tmp / "b"), "one");
    WriteWholeFile(tmp / "c", "three");
    EXPECT_TRUE(platform::RenameFile(tmp / "c", tmp / "a"));
    EXPECT_EQ(ReadWholeFile(tmp / "a"), "three");
    EXPECT_TRUE(platform::DeleteFile(tmp / "a"));
    // A second delete of the same file reports false, since nothing is left to delete.
    EXPECT_FALSE(platform::DeleteFile(tmp / "a"));
    EXPECT_FALSE(platform::WriteFileAtomic("C:\\x.txt", "x")); // names nothing here
}

// A temporary's name is one no person would choose: hidden, the file's name, our own tag, the writer's
// process id and six letters or digits; for a new file and for a replaced one, for the settings file,
// its backup and the registry store alike.
TEST(Files, TemporariesAreNamedWithOurTagAndTheWritersProcessId) {
    const std::string pid = std::to_string(::getpid());
    for (const std::string name : {"baza.set", "baza.set~", "user.reg", "z odstępem.set"}) {
        TTempDir tmp;
        // Non-blocking, so the read loop below ends once the queued events are drained instead of
        // waiting for more.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, tmp.Path().c_str(), IN_CREATE), 0);
        ASSERT_TRUE(platform::WriteFileAtomic(tmp / name, "first")) << name;
        ASSERT_TRUE(platform::WriteFileAtomic(tmp / name, "second")) << name;
        std::vector<std::string> created;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0)
                    created.emplace_back(event->name);
                // Events vary in length: each header is followed by len bytes of padded name, so
                // the cursor skips both.
                p += sizeof(inotify_event) + event->len;
            }
        ::close(watch);
        // Only IN_CREATE is watched, so two writes give exactly two names, one temporary each; the
        // target file never appears as created.
        ASSERT_EQ(created.size(), 2u) << name;
        // Each "." and "~" of the name gets a backslash, so "baza.set~" gives
        // \.baza\.set\~\.zelwan-<pid>-[A-Za-z0-9]{6}.
        const std::regex ours("\\." + std::regex_replace(name, std::regex(R"([.~])"), R"(\$&)") +
                              "\\.zelwan-" + pid + "-[A-Za-z0-9]{6}");
        for (const std::string& temporary : created) {
            EXPECT_TRUE(std::regex_match(temporary, ours)) << temporary;
            // The temporary must be gone once its write has returned.
            EXPECT_FALSE(std::filesystem::exists(tmp / temporary)) << temporary;
        }
        EXPECT_EQ(ReadWholeFile(tmp / name), "second");
    }
}
