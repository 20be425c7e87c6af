/*
 * Tests for the local-server helpers GetFBServerDir, StartServer and IsIBRunning, checked through
 * the recording user interface. SetUp gives each test a private registry and an empty list of
 * known Firebird server directories, and moves it into a directory of its own; TearDown restores
 * all three in reverse order. Table-driven tests rebuild the machine registry store for each case
 * by deleting machine.reg, then set the instance value and the installed server directories. A
 * started server is checked through the record it leaves beside its executable, which
 * WaitForRecord parses into argument vector, working directory, mark, descriptors and environment.
 */
#include "dblayer/LocalServer.h"

#include "DbLayerTestUtil.h"
#include "FakeUi.h"
#include "TestUtil.h"
#include "core/KwUtils.h"
#include "platform/Credentials.h"
#include "platform/FirebirdInstance.h"
#include "platform/Processes.h"
#include "platform/Registry.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::TRegistry;
using platform::TRootKey;

namespace {
// Compared as exact text against the error boxes, in both the GetFBServerDir and StartServer
// tables and in the hourglass test.
constexpr const char* kNotInstalled = "Server FireBird nie jest zainstalowany na tym komputerze.";

// The four arguments of one SelDir call, compared as a whole through the defaulted equality so
// that any differing argument fails the case.
struct TSelDirCall {
    std::string Katalog;
    bool Tworz;
    std::string Etykieta;
    std::string Tytul;
    bool operator==(const TSelDirCall&) const = default;
};

// The recording fake, keeping also what the directory chooser was opened with.
class TChooserUi : public TFakeUi {
public:
    // Records the arguments before delegating, so the base class still supplies the answer from
    // its queued Directories while the test checks how the chooser was opened.
    std::string SelDir(const std::string& katalog, bool tworz, const std::string& etykieta,
                       const std::string& tytul) override {
        Calls.push_back({katalog, tworz, etykieta, tytul});
        return TFakeUi::SelDir(katalog, tworz, etykieta, tytul);
    }
    std::vector<TSelDirCall> Calls;
};

// How the stand-in server was started (FakeServer.c).
struct TStartRecord {
    std::vector<std::string> Argv;
    std::string Cwd;
    std::string Mark;
    std::vector<std::string> Fds;
    std::vector<std::string> Env;
};

// Polls for the record up to 500 times at 10 ms, about five seconds, since the server starts
// asynchronously; a missing file gives nullopt, which ExpectStarted reports as a server that never
// started.
std::optional<TStartRecord> WaitForRecord(const std::string& exe) {
    const std::string file = exe + ".rec";
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(file))
        return std::nullopt;
    TStartRecord record;
    const std::string content = ReadWholeFile(file);
    // Fields are NUL-terminated; any text after the last NUL is ignored, as are fields with an
    // unknown prefix.
    for (std::size_t at = 0, end; (end = content.find('\0', at)) != std::string::npos; at = end + 1) {
        const std::string field = content.substr(at, end - at);
        // The value is everything after the first '=', so the field "env=A=b=c" yields "A=b=c" and
        // keeps the variable's own '=' signs intact.
        const std::string value = field.substr(field.find('=') + 1);
        if (field.starts_with("argv="))
            record.Argv.push_back(value);
        else if (field.starts_with("cwd="))
            record.Cwd = value;
        else if (field.starts_with("mark="))
            record.Mark = value;
        else if (field.starts_with("fd="))
            record.Fds.push_back(value);
        else if (field.starts_with("env="))
            record.Env.push_back(value);
    }
    return record;
}

// Each test has registry files of its own, no Firebird installed unless it installs one, a current
// directory of its own and the recording user interface.
class LocalServerTest : public ::testing::Test {
protected:
    // Order matters: the registry is redirected before anything reads it, the previous server
    // directories returned by SetFirebirdServerDirs are kept for TearDown, and the caller's
    // directory is saved before changing into cwd. The mark variable lets ExpectStarted see that
    // the server got the caller's environment.
    void SetUp() override {
        UsePrivateRegistry(tmp);
        machineDirs = platform::SetFirebirdServerDirs({});
        fs::create_directories(cwd);
        callerDir = fs::current_path();
        fs::current_path(cwd);
        ::setenv("ZELWAN_FAKE_MARK", "from-the-caller", 1);
    }
    // Also drops any process lookup installed by a test, so later tests read the real process
    // list.
    void TearDown() override {
        fs::current_path(callerDir);
        platform::SetFirebirdServerDirs(machineDirs);
        SetProcessLookup({});
        ::unsetenv("ZELWAN_FAKE_MARK");
    }

    // "{tmp}" and "{cwd}" stand for the test's directories, "{long}" for a path of 301 characters.
    std::string Expand(std::string text) const {
        // "{long}" becomes 150 + 1 + 150 = 301 characters; it is replaced first, so a text like
        // "{tmp}/{long}/" is expanded completely.
        Zastap("{long}", std::string(150, 'd') + "/" + std::string(150, 'e'), text);
        Zastap("{tmp}", tmp.Path().string(), text);
        Zastap("{cwd}", cwd, text);
        return text;
    }
    // Creates the instances key if needed; with a null value the key exists without the
    // default-instance value, which is the msNoValue case. The ASSERT only ends this helper, not
    // the calling test.
    static void SetInstance(const std::string* value) {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(platform::kFirebirdInstancesKey, true));
        if (value)
            reg.WriteString(platform::kFirebirdDefaultInstance, *value);
    }
    // Creates the parent directories and overwrites any earlier copy, then sets mode 0755 so the
    // program can be started.
    static void InstallFakeServer(const std::string& exe) {
        fs::create_directories(fs::path(exe).parent_path());
        fs::copy_file(ZELWAN_FAKE_FBSERVER, exe, fs::copy_options::overwrite_existing);
        ::chmod(exe.c_str(), 0755);
    }
    // The cursor must have changed exactly twice, to the hourglass and back, with no wait left
    // open, on success and failure alike.
    void ExpectCursorPutBack() {
        EXPECT_EQ(ui.FCursor, TCursorKind::crDefault);
        EXPECT_EQ(KlepsydraCount(), 0);
        EXPECT_EQ(ui.CursorChanges,
                  (std::vector<TCursorKind>{TCursorKind::crHourGlass, TCursorKind::crDefault}));
    }
    // Started with the argument vector given, in the caller's directory and environment, with no
    // descriptor but the standard three.
    void ExpectStarted(const std::string& exe, const std::vector<std::string>& argv) {
        // Any descriptor other than 0, 1 or 2 seen by the server fails, which is what catches the
        // /dev/null descriptor the StartServer test keeps open.
        const std::optional<TStartRecord> record = WaitForRecord(exe);
        ASSERT_TRUE(record) << "not started: " << exe;
        EXPECT_EQ(record->Argv, argv);
        EXPECT_EQ(record->Cwd, cwd);
        EXPECT_EQ(record->Mark, "from-the-caller");
        for (const std::string& fd : record->Fds)
            EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2") << "inherited descriptor " << fd;
    }

    TTempDir tmp;
    // Lies inside the temporary directory, so it is removed with it.
    std::string cwd = tmp / "cwd";
    fs::path callerDir;
    std::vector<std::string> machineDirs;
    TChooserUi ui;
};

// How a case prepares the machine store: nothing, the key with the value, the key without it, or
// machine.reg made a directory so the store cannot be read.
enum TMachineStore : std::uint8_t { msNone, msValue, msNoValue, msUnreadable };
} // namespace

TEST_F(LocalServerTest, GetFBServerDir) {
    fs::create_directories(tmp / "chosen");
    WriteWholeFile(tmp / "chosen/firebird", ""); // the chooser's check wants a file, not a program
    fs::create_directories(tmp / "empty");
    InstallFakeServer(tmp / "presented/firebird");
    // The only chooser call any case may see: empty start directory, no creation, empty label and
    // the fixed title.
    const TSelDirCall chooser{"", false, "", "Podaj katalog serwera bazy danych"};
    const struct {
        const char* name;
        TMachineStore store;
        const char* instance;
        bool installed; // a server installed in {tmp}/presented/
        bool showMessage, askDirectory;
        const char* chosen; // nullptr: the chooser is cancelled
        bool found;
        const char* dir;
        bool message, asked;
    } cases[] = {
        {"valueAsStored", msValue, "{tmp}/Firebird 3/", false, true, true, nullptr, true, "{tmp}/Firebird 3/",
         false, false},
        {"emptyValueCounts", msValue, "", false, true, true, nullptr, true, "", false, false},
        {"keyWithoutTheValue", msNoValue, nullptr, false, true, true, nullptr, true, "", false, false},
        {"theFileWinsOverTheInstalledServer", msValue, "{tmp}/z pliku/", true, true, false, nullptr, true,
         "{tmp}/z pliku/", false, false},
        {"theInstalledServerWithoutAFile", msNone, nullptr, true, true, false, nullptr, true,
         "{tmp}/presented/", false, false},
        {"noKeyQuietly", msNone, nullptr, false, false, false, nullptr, false, "unchanged", false, false},
        {"noKeyWithTheMessage", msNone, nullptr, false, true, false, nullptr, false, "unchanged", true,
         false},
        {"anUnreadableStoreIsNoKey", msUnreadable, nullptr, true, true, false, nullptr, false, "unchanged",
         true, false},
        {"chosenDirectoryHoldsTheServer", msNone, nullptr, false, true, true, "{tmp}/chosen", true,
         "{tmp}/chosen", false, true},
        {"chosenDirectoryWithoutIt", msNone, nullptr, false, true, true, "{tmp}/empty", false, "{tmp}/empty",
         true, true},
        {"chooserCancelled", msNone, nullptr, false, true, true, nullptr, false, "", true, true},
        {"chooserCancelledQuietly", msNone, nullptr, false, false, true, nullptr, false, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting machine.reg clears every key between cases; the msUnreadable case then puts a
        // directory in its place.
        fs::remove_all(tmp / "machine.reg");
        if (c.store == msValue) {
            const std::string value = Expand(c.instance);
            SetInstance(&value);
        } else if (c.store == msNoValue) {
            SetInstance(nullptr);
        } else if (c.store == msUnreadable) {
            fs::create_directory(tmp / "machine.reg");
        }
        platform::SetFirebirdServerDirs(c.installed ? std::vector<std::string>{tmp / "presented/"}
                                                    : std::vector<std::string>{});
        ui.ErrorBoxes.clear();
        ui.Calls.clear();
        if (c.chosen)
            ui.Directories = {Expand(c.chosen)};
        // The sentinel shows whether dir was written: the no-key cases leave "unchanged", a
        // cancelled chooser writes "", and "chosenDirectoryWithoutIt" writes "{tmp}/empty" yet
        // returns false with the message.
        std::string dir = "unchanged";
        EXPECT_EQ(GetFBServerDir(dir, c.showMessage, c.askDirectory), c.found);
        EXPECT_EQ(dir, Expand(c.dir));
        EXPECT_EQ(ui.ErrorBoxes,
                  c.message ? std::vector<std::string>{kNotInstalled} : std::vector<std::string>{});
        EXPECT_EQ(ui.Calls, c.asked ? std::vector<TSelDirCall>{chooser} : std::vector<TSelDirCall>{});
        // Every failure in this table must go to the plain error box only.
        EXPECT_TRUE(ui.Windows.empty()); // the plain box, never a message window
    }
}

TEST_F(LocalServerTest, StartServer) {
    fs::create_directories(tmp / "empty");
    fs::create_directories(tmp / "noexec");
    WriteWholeFile(tmp / "noexec/firebird", "#!/bin/sh\n"); // written as data: not executable
    const struct {
        const char* name;
        const char* instance; // nullptr: no key
        const char* fakeAt;   // where the stand-in server is installed; nullptr: nowhere
        bool installed;       // and the machine has it installed there
        const char* argv0;    // nullptr: nothing may start
        const char* message;
    } cases[] = {
        {"installed", "{tmp}/Firebird 3/", "{tmp}/Firebird 3/firebird", false, "{tmp}/Firebird 3/firebird",
         nullptr},
        {"noSeparatorIsAdded", "{tmp}/inst", "{tmp}/instfirebird", false, "{tmp}/instfirebird", nullptr},
        {"emptyValueStartsFromTheCurrentDirectory", "", "{cwd}/firebird", false, "firebird", nullptr},
        {"theInstalledServerWithoutAFile", nullptr, "{tmp}/presented/firebird", true,
         "{tmp}/presented/firebird", nullptr},
        {"pathLongerThan255", "{tmp}/{long}/", "{tmp}/{long}/firebird", false, "{tmp}/{long}/firebird",
         nullptr},
        {"noInstallation", nullptr, nullptr, false, nullptr, kNotInstalled},
        {"directoryWithoutTheServer", "{tmp}/empty/", nullptr, false, nullptr,
         "Nie udało się uruchomić serwera FireBird.\nProgram serwera „{tmp}/empty/firebird”: nie ma takiego "
         "pliku."},
        {"serverNotExecutable", "{tmp}/noexec/", nullptr, false, nullptr,
         "Nie udało się uruchomić serwera FireBird.\nProgram serwera „{tmp}/noexec/firebird”: brak prawa do "
         "uruchomienia tego pliku."},
    };
    // A descriptor this process would leak to the server if handles were inherited.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    // The descriptor opened above stays open through every case, so a server inheriting it would
    // list it in its record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp / "machine.reg");
        if (c.instance) {
            const std::string value = Expand(c.instance);
            SetInstance(&value);
        }
        if (c.fakeAt)
            InstallFakeServer(Expand(c.fakeAt));
        platform::SetFirebirdServerDirs(c.installed ? std::vector<std::string>{tmp / "presented/"}
                                                    : std::vector<std::string>{});
        ui.ErrorBoxes.clear();
        ui.CursorChanges.clear();
        // StartServer succeeds exactly in the cases that expect a program to start.
        EXPECT_EQ(StartServer(), c.argv0 != nullptr);
        // The path is the registry value with "firebird" appended and no separator: "{tmp}/inst"
        // gives "{tmp}/instfirebird", and an empty value gives the relative "firebird", found in
        // cwd. The record is read from where the program was installed.
        if (c.argv0)
            ExpectStarted(Expand(c.fakeAt), {Expand(c.argv0), "-a"});
        EXPECT_EQ(ui.ErrorBoxes,
                  c.message ? std::vector<std::string>{Expand(c.message)} : std::vector<std::string>{});
        EXPECT_TRUE(ui.Windows.empty());
        // Checked also for the failing cases: the cursor comes back even when nothing starts.
        ExpectCursorPutBack();
    }
    ::close(inheritable);
}

// The server runs for long, its environment readable in /proc: it gets the caller's environment
// without the system account's password, whatever the password is, and every other variable.
TEST_F(LocalServerTest, StartServerGivesTheServerNoPassword) {
    // Ends with '/', since StartServer appends the program name without adding a separator.
    const std::string dir = tmp / "fb/";
    InstallFakeServer(dir + "firebird");
    SetInstance(&dir);
    const std::string variable = platform::kSystemAccountPasswordVariable;
    const struct {
        const char* name;
        std::string password;
    } cases[] = {
        {"plain", "tajne-haslo-123"},
        {"withEquals", "a=b=c"},
        {"empty", ""},
        {"blanksAndPolishLetters", " zażółć gęślą "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's record, so WaitForRecord waits for this start.
        fs::remove(dir + "firebird.rec");
        const TEnvVar password(variable.c_str(), c.password);
        // A variable whose name only begins with the password variable's name, carrying the same
        // value, shows that the filter matches the exact name.
        const TEnvVar alike((variable + "_PODPOWIEDZ").c_str(), c.password);
        ASSERT_TRUE(StartServer());
        const std::optional<TStartRecord> record = WaitForRecord(dir + "firebird");
        ASSERT_TRUE(record);
        // No entry may begin with "NAME=", even when the password is empty or itself contains '='.
        for (const std::string& e : record->Env)
            EXPECT_FALSE(e.starts_with(variable + "=")) << e;
        // Everything else still arrives: the mark set in SetUp and the similarly named variable
        // with its value.
        for (const std::string& e :
             {std::string("ZELWAN_FAKE_MARK=from-the-caller"), variable + "_PODPOWIEDZ=" + c.password})
            EXPECT_NE(std::find(record->Env.begin(), record->Env.end(), e), record->Env.end()) << e;
    }
}

TEST_F(LocalServerTest, StartServerRunsNoShellWhateverTheDirectorySays) {
    // Each shell construct in this directory name would create one HACKED file if the path went
    // through a shell; the trailing " -x/" would read as an option if the path were split at
    // blanks.
    const std::string dir = tmp /
                            "Program Files; touch HACKED1 & $(touch HACKED2) `touch HACKED3` | tee HACKED4 "
                            "> HACKED5 '\"*?\\ -x/";
    InstallFakeServer(dir + "firebird");
    SetInstance(&dir);
    EXPECT_TRUE(StartServer());
    ExpectStarted(dir + "firebird", {dir + "firebird", "-a"});
    // The three places a shell command would have written: the current, the temporary and the
    // server directory.
    for (const fs::path& where : {fs::path(cwd), tmp.Path(), fs::path(dir)})
        for (const char* marker : {"HACKED1", "HACKED2", "HACKED3", "HACKED4", "HACKED5"})
            EXPECT_FALSE(fs::exists(where / marker)) << (where / marker);
    EXPECT_TRUE(ui.ErrorBoxes.empty());
}

// The default-instance value is written as an integer, not a string.
TEST_F(LocalServerTest, AValueThatIsNoTextFailsAndPutsTheCursorBack) {
    {
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(platform::kFirebirdInstancesKey, true));
        reg.WriteInteger(platform::kFirebirdDefaultInstance, 1);
    }
    std::string dir;
    // Both calls throw the registry exception instead of showing a box, and StartServer still
    // restores the cursor on the way out.
    EXPECT_THROW(GetFBServerDir(dir, true, true), platform::ERegistryException);
    EXPECT_THROW(StartServer(), platform::ERegistryException);
    EXPECT_TRUE(ui.ErrorBoxes.empty());
    ExpectCursorPutBack();
}

// Inside an outer wait the hourglass and the count of 1 remain after StartServer fails, until the
// caller's own HideKlepsydra.
TEST_F(LocalServerTest, StartServerInsideAWaitKeepsTheHourglass) {
    ShowKlepsydra();
    EXPECT_FALSE(StartServer());
    EXPECT_EQ(ui.ErrorBoxes, std::vector<std::string>{kNotInstalled});
    EXPECT_EQ(ui.FCursor, TCursorKind::crHourGlass);
    EXPECT_EQ(KlepsydraCount(), 1);
    HideKlepsydra();
    EXPECT_EQ(ui.FCursor, TCursorKind::crDefault);
}

// The expected call order shows that ibserver is asked first and firebird only when ibserver is
// not found; fbguard never counts as a server.
TEST_F(LocalServerTest, IsIBRunningLooksForInterBaseFirst) {
    const struct {
        const char* name;
        std::vector<std::string> running;
        bool result;
        std::vector<std::string> asked;
    } cases[] = {
        {"none", {}, false, {"ibserver", "firebird"}},
        {"interBaseOnly", {"ibserver"}, true, {"ibserver"}},
        {"firebirdOnly", {"firebird"}, true, {"ibserver", "firebird"}},
        {"both", {"firebird", "ibserver"}, true, {"ibserver"}},
        {"theGuardianAloneIsNoServer", {"fbguard"}, false, {"ibserver", "firebird"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // The lookup records each name asked, in order, and answers from the case's running list.
        SetProcessLookup([&](const std::string& name) {
            asked.push_back(name);
            return std::find(c.running.begin(), c.running.end(), name) != c.running.end();
        });
        EXPECT_EQ(IsIBRunning(), c.result);
        EXPECT_EQ(asked, c.asked);
    }
}

// Without a lookup installed, the machine's /proc is read (nothing in the environment steers it): a
// server process started here is seen, as either executable name.
TEST_F(LocalServerTest, IsIBRunningByDefaultReadsTheProcessList) {
    ::setenv("ZELWAN_PROC_ROOT", (tmp / "empty-proc").c_str(), 1);
    // ZELWAN_PROC_ROOT points at an empty directory; the process must still be seen, which shows
    // the default lookup ignores that variable.
    for (const char* name : {"ibserver", "firebird"}) {
        SCOPED_TRACE(name);
        const std::string exe = tmp / name;
        // A copy of sleep under the server's name makes a real process with that executable name;
        // it runs for 30 seconds and is killed after the check.
        fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
        const pid_t pid = platform::SpawnProcess(exe, {"30"});
        ASSERT_GT(pid, 0);
        bool seen = false;
        // Polls up to 500 times at 10 ms for the new process to appear in the list.
        for (int i = 0; i < 500 && !seen; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            seen = IsIBRunning();
        EXPECT_TRUE(seen);
        ::kill(pid, SIGKILL);
    }
    ::unsetenv("ZELWAN_PROC_ROOT");
}
