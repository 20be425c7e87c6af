/*
 * Tests process lookup and spawning. FindProcessByName runs against fake /proc trees built in
 * temporary directories, one directory and stat line per process, while ProcessRunning is checked
 * against the real /proc whatever ZELWAN_PROC_ROOT says. SpawnProcess starts a renamed copy of
 * /bin/sleep that must be seen until killed. Failed spawns must return -1 with an error made of
 * the path, a colon and the system's reason.
 */
#include "platform/Processes.h"
#include "TestUtil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A tree laid out like /proc: a directory per process holding its stat line (none: a process that
// has just ended).
void AddProcess(const TTempDir& root, const std::string& pid, const char* stat) {
    // The directory is made even when stat is null, so the entry exists but has no stat file to
    // read.
    fs::create_directories(root / pid);
    if (stat)
        WriteWholeFile(root / (pid + "/stat"), stat);
}

// Polls up to 500 times 10 ms apart, about five seconds, and returns true as soon as the condition
// holds.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

TEST(Processes, FindsALiveProcessByTheNameTheKernelKeeps) {
    // Each case adds one entry beside an init and a bash process. States S and D count as alive, Z
    // and X do not. The name is the text between the first "(" and the last ")". A sought name
    // longer than 15 bytes matches on its first 15, as with "fb_smp_server_longer" and
    // "fb_smp_server_l".
    const struct {
        const char* name;
        const char* entry;
        const char* stat;
        const char* sought;
        bool found;
    } cases[] = {
        {"running", "17", "17 (firebird) S 1 17 17 0 -1", "firebird", true},
        {"diskSleepIsAlive", "17", "17 (ibserver) D 1", "ibserver", true},
        {"anotherProgram", "17", "17 (fbguard) S 1", "firebird", false},
        {"aLongerNameIsAnother", "17", "17 (firebird2) S 1", "firebird", false},
        {"zombie", "17", "17 (firebird) Z 1", "firebird", false},
        {"dead", "17", "17 (firebird) X 1", "firebird", false},
        {"blanksAndParenthesesInTheName", "17", "17 (a) b (c) R 1", "a) b (c", true},
        {"nameCutAt15Bytes", "17", "17 (fb_smp_server_l) S 1", "fb_smp_server_longer", true},
        {"notAProcessEntry", "self", "1 (firebird) S 1", "firebird", false},
        {"endedMeanwhile", "17", nullptr, "firebird", false},
        {"tornStatLine", "17", "17 (firebird", "firebird", false},
        {"emptyNameNeverMatches", "17", "17 () S 1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir proc;
        AddProcess(proc, "1", "1 (init) S 0");
        AddProcess(proc, c.entry, c.stat);
        AddProcess(proc, "99", "99 (bash) S 1");
        // The root is passed explicitly, so only the fake tree is searched.
        EXPECT_EQ(platform::FindProcessByName(c.sought, proc.Path().string()), c.found);
    }
    // A root that does not exist yields not found rather than an error.
    EXPECT_FALSE(platform::FindProcessByName("firebird", "/nonexistent-proc-root"));
}

// The environment cannot make the program believe another process list: whatever ZELWAN_PROC_ROOT
// names, this very process is seen in /proc and a process of the named tree is not.
TEST(Processes, TheEnvironmentNamesNoOtherProcessList) {
    TTempDir proc;
    // The process id makes the name one that no real process carries.
    const std::string stranger = "zwobcy" + std::to_string(::getpid());
    AddProcess(proc, "5", ("5 (" + stranger + ") S 1").c_str());
    const struct {
        const char* name;
        std::optional<std::string> root;
    } cases[] = {{"unset", std::nullopt},
                 {"aTree", proc.Path().string()},
                 {"anEmptyTree", proc / "5/none"},
                 {"nonexistent", "/nonexistent-proc-root"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets or clears the variable for each case; a set value overwrites the previous case's.
        c.root ? ::setenv("ZELWAN_PROC_ROOT", c.root->c_str(), 1) : ::unsetenv("ZELWAN_PROC_ROOT");
        // The test binary itself must still be found, so the lookup reads the real /proc.
        EXPECT_TRUE(platform::ProcessRunning("platform_tests"));
        EXPECT_FALSE(platform::ProcessRunning(stranger));
    }
    ::unsetenv("ZELWAN_PROC_ROOT");
}

TEST(Processes, ASpawnedProcessIsSeenUntilItEndsAndNoZombieStays) {
    TTempDir tmp;
    // The suffixed copy gives a name no other process has, so the first check must find nothing.
    const std::string name = "zwsrv" + std::to_string(::getpid());
    const std::string exe = tmp / name;
    fs::copy_file("/bin/sleep", exe);
    EXPECT_FALSE(platform::ProcessRunning(name));
    std::string error;
    // Thirty seconds far outlasts WaitFor, so the process ends only through the kill below.
    const pid_t pid = platform::SpawnProcess(exe, {"30"}, &error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_TRUE(WaitFor([&] { return platform::ProcessRunning(name); }));
    ::kill(pid, SIGKILL);
    // Nobody here waits for it: the spawner's own reaper takes the ended process out of /proc.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    EXPECT_FALSE(platform::ProcessRunning(name));
}

TEST(Processes, ASpawnThatCannotRunSaysWhy) {
    TTempDir tmp;
    WriteWholeFile(tmp / "noexec", "#!/bin/sh\nexit 0\n");
    ::chmod((tmp / "noexec").c_str(), 0644);
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing", tmp / "missing", "No such file or directory"},
        {"notExecutable", tmp / "noexec", "Permission denied"},
        {"aDirectory", tmp.Path().string(), "Permission denied"},
        {"bareNameNotLookedUpInPath", "sleep", "No such file or directory"}, // the current directory has none
        {"emptyPath", "", "No such file or directory"},
    };
    const fs::path cwd = fs::current_path();
    // Working in tmp makes the bare "sleep" resolve against a directory that has no such file.
    fs::current_path(tmp.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(platform::SpawnProcess(c.path, {"1"}, &error), -1);
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    // Restores the working directory so that later tests run where they started.
    fs::current_path(cwd);
}
