/*
 * Tests how the system account password and the per-user registry store are found and guarded:
 * which configuration directory the environment variables give, how the password is taken from its
 * variable or else from the first line of a file only its owner may read, how each refusal names
 * its cause without showing the password, that a read leaves the process non-dumpable, and that
 * WipeSecret zeroes a string's whole buffer. The fixture saves each environment variable it
 * touches in SetUp, and TearDown puts it back. It points XDG_CONFIG_HOME at a temporary directory,
 * so the password file lies under it. Tests that change further variables call Keep on them first.
 */
#include "platform/Credentials.h"
#include "TestUtil.h"
#include "platform/Registry.h"
#include "platform/UserDirs.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// Each test has a configuration directory of its own and no password in its environment.
class CredentialsTest : public ::testing::Test {
protected:
    // Each Keep runs before its variable changes so the old value is saved; the password variable
    // is unset so nothing from the runner's environment reaches a test.
    void SetUp() override {
        Keep("XDG_CONFIG_HOME");
        Keep("HOME");
        Keep(platform::kSystemAccountPasswordVariable);
        ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
        ::unsetenv(platform::kSystemAccountPasswordVariable);
    }
    // A saved value is set back; a variable that was unset before is unset again.
    void TearDown() override {
        for (const auto& [name, value] : kept)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    // nullopt records an unset variable, so TearDown can tell it from one set to an empty value.
    void Keep(const char* name) {
        const char* v = std::getenv(name);
        kept.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }

    TTempDir tmp;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

// What the password file's path holds in a case: nothing, a plain file, a directory or a FIFO.
enum TFileKind { fkNone, fkFile, fkDirectory, fkFifo };
} // namespace

// The password file and the per-user registry store live in the configuration directory of the XDG
// rules: a relative XDG_CONFIG_HOME is ignored, and without an absolute HOME there is none, which the
// refusal says instead of looking in "/.config".
TEST_F(CredentialsTest, TheFilesLiveInTheConfigurationDirectory) {
    // Kept so TearDown restores it, then unset for the whole test.
    Keep("ZELWAN_REGISTRY_USER");
    ::unsetenv("ZELWAN_REGISTRY_USER");
    // The cases show that an empty XDG_CONFIG_HOME counts as unset, and that HOME ending in "/"
    // still gives home + "/.config" with a single slash. A relative XDG_CONFIG_HOME is passed over
    // for HOME. Without a usable HOME there is no directory, and the refusal names each cause.
    const std::string config = tmp / "config", home = tmp / "home";
    const struct {
        const char* name;
        std::optional<std::string> xdg, home;
        std::string dir;                 // empty: none known
        std::vector<std::string> saying; // what the refusal names
    } cases[] = {
        {"xdg", config, home, config, {}},
        {"homeWithoutXdg", std::nullopt, home, home + "/.config", {}},
        {"homeWithAnEmptyXdg", "", home + "/", home + "/.config", {}},
        {"relativeXdgIgnored", "cfg", home, home + "/.config", {}},
        {"noHome", std::nullopt, std::nullopt, "", {"HOME nie jest ustawiona"}},
        {"emptyHome", std::nullopt, "", "", {"HOME nie jest ustawiona"}},
        {"relativeHome", std::nullopt, "dom", "", {"HOME nie jest ścieżką bezwzględną („dom”)"}},
        {"relativeXdgAndNoHome",
         "cfg",
         std::nullopt,
         "",
         {"HOME nie jest ustawiona", "XDG_CONFIG_HOME („cfg”)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home->c_str(), 1) : ::unsetenv("HOME");
        EXPECT_EQ(platform::UserConfigDir(), c.dir);
        EXPECT_EQ(platform::SystemAccountPasswordFile(),
                  c.dir.empty() ? "" : c.dir + "/zelwan/syskwr.password");
        EXPECT_EQ(platform::RegistryFileName(platform::TRootKey::HKEY_CURRENT_USER),
                  c.dir.empty() ? "" : c.dir + "/zelwan/user.reg");
        // Stays empty if no refusal comes, so the find checks below then fail.
        std::string refusal;
        try {
            (void)platform::SystemAccountPassword();
        } catch (const platform::ECredentialError& e) {
            refusal = e.Message();
        }
        // Every refusal names the variable; it names the file when a directory is known, and
        // otherwise never speaks of "/.config".
        EXPECT_NE(refusal.find(platform::kSystemAccountPasswordVariable), std::string::npos) << refusal;
        if (c.dir.empty())
            EXPECT_EQ(refusal.find("/.config"), std::string::npos) << refusal;
        else
            EXPECT_NE(refusal.find(c.dir + "/zelwan/syskwr.password"), std::string::npos) << refusal;
        for (const std::string& part : c.saying)
            EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
        // With no directory, even a creating OpenKey fails and leaves no key behind.
        if (c.dir.empty()) {
            // No store to read, none to write: the write says why.
            platform::TRegistry reg;
            EXPECT_FALSE(reg.OpenKey("\\Software\\VRL", true));
            EXPECT_FALSE(reg.KeyExists("\\Software\\VRL"));
        }
    }
}

// Whichever source gives the password, the process is non-dumpable once it has read it: no core file
// and no other process of the user holds it.
TEST_F(CredentialsTest, AProcessThatReadThePasswordIsNotDumpable) {
    // The path lies under the temporary configuration directory that SetUp set.
    const std::string file = platform::SystemAccountPasswordFile();
    fs::create_directories(fs::path(file).parent_path());
    const struct {
        const char* name;
        const char* variable;
        const char* fileContent; // nullptr: no file
    } cases[] = {
        {"variable", "zmienna-pw", nullptr},
        {"file", nullptr, "plik-pw\n"},
        {"refusedFile", nullptr, "\n"},
    };
    // "refusedFile" has an empty first line, so it checks that a refused read also clears the
    // flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.variable ? ::setenv(platform::kSystemAccountPasswordVariable, c.variable, 1)
                   : ::unsetenv(platform::kSystemAccountPasswordVariable);
        fs::remove(file);
        if (c.fileContent) {
            WriteWholeFile(file, c.fileContent);
            ::chmod(file.c_str(), 0600);
        }
        // Set back to 1 before each case, so a 0 afterwards comes from this case's read alone;
        // after the loop it is set to 1 again for later tests.
        ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
        try {
            (void)platform::SystemAccountPassword();
        } catch (const platform::ECredentialError&) {
        }
        EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

// The whole buffer is overwritten, also what lies beyond the text's length.
TEST(Credentials, WipeSecretOverwritesTheWholeBuffer) {
    // Each string keeps the capacity of 100 characters after resize, so bytes past its length
    // still hold 'x' and the check covers them.
    for (const std::size_t length : {3u, 15u, 40u}) {
        std::string text(100, 'x');
        text.resize(length);
        const char* const buffer = text.data();
        const std::size_t capacity = text.capacity();
        platform::WipeSecret(text);
        EXPECT_TRUE(text.empty());
        // A moved buffer would leave the old bytes unchecked, and the next line would read freed
        // memory; ASSERT stops before that.
        ASSERT_EQ(text.data(), buffer);
        EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0')) << length;
    }
}

// The cases show that the variable wins even over a file others may read, and an empty one counts
// as unset. Only the first line is taken, without its LF or CRLF and with its blanks kept. A file
// its group or others may read is refused with its mode and a remedy, but others may write it
// (0622). An empty first line, a directory and a FIFO are refused; with neither source the refusal
// names both.
TEST_F(CredentialsTest, PasswordFromTheVariableOrTheOwnersFile) {
    const std::string file = platform::SystemAccountPasswordFile();
    const std::string envName = platform::kSystemAccountPasswordVariable;
    fs::create_directories(fs::path(file).parent_path());
    const struct {
        const char* name;
        const char* variable; // nullptr: not set
        TFileKind kind;
        const char* content;
        mode_t mode;
        const char* password;            // nullptr: refused
        std::vector<std::string> saying; // what the refusal names
    } cases[] = {
        {"variable", "zmienna-pw", fkNone, "", 0, "zmienna-pw", {}},
        {"variableWinsOverAnOpenFile", "zmienna-pw", fkFile, "plik-pw\n", 0644, "zmienna-pw", {}},
        {"emptyVariableCountsAsUnset", "", fkFile, "plik-pw\n", 0600, "plik-pw", {}},
        {"firstLineOnly", nullptr, fkFile, "plik-pw\ndrugi\n", 0600, "plik-pw", {}},
        {"windowsLineBreak", nullptr, fkFile, "plik-pw\r\ndrugi", 0600, "plik-pw", {}},
        {"noLineBreakBlanksKept", nullptr, fkFile, " plik pw ", 0400, " plik pw ", {}},
        {"othersMayWriteButNotRead", nullptr, fkFile, "plik-pw", 0622, "plik-pw", {}},
        {"groupReadable", nullptr, fkFile, "plik-pw\n", 0640, nullptr, {file, "0640", "tylko jego"}},
        {"worldReadable", nullptr, fkFile, "plik-pw\n", 0604, nullptr, {file, "0604", "chmod 600"}},
        {"emptyFile", nullptr, fkFile, "", 0600, nullptr, {file, "pusty"}},
        {"emptyFirstLine", nullptr, fkFile, "\nplik-pw\n", 0600, nullptr, {file, "pusty"}},
        {"directory", nullptr, fkDirectory, "", 0700, nullptr, {file, "nie jest zwykłym plikiem"}},
        {"fifoIsNotWaitedOn", nullptr, fkFifo, "", 0600, nullptr, {file, "nie jest zwykłym plikiem"}},
        {"neither", nullptr, fkNone, "", 0, nullptr, {envName, file}},
        {"emptyVariableAndNoFile", "", fkNone, "", 0, nullptr, {envName, file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, because an earlier case may have left a directory there.
        fs::remove_all(file);
        if (c.variable)
            ::setenv(platform::kSystemAccountPasswordVariable, c.variable, 1);
        else
            ::unsetenv(platform::kSystemAccountPasswordVariable);
        if (c.kind == fkFile)
            WriteWholeFile(file, c.content);
        else if (c.kind == fkDirectory)
            fs::create_directory(file);
        else if (c.kind == fkFifo)
            ::mkfifo(file.c_str(), 0600);
        if (c.kind != fkNone) {
            // The mode is set after creation so it is exactly c.mode, whatever the umask did.
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        if (c.password) {
            EXPECT_EQ(platform::SystemAccountPassword(), c.password);
            continue;
        }
        try {
            const std::string password = platform::SystemAccountPassword();
            ADD_FAILURE() << "accepted: " << password;
        } catch (const platform::ECredentialError& e) {
            const std::string message = e.what();
            for (const std::string& part : c.saying)
                EXPECT_NE(message.find(part), std::string::npos) << message << "\nlacks: " << part;
            // No refusal may repeat the password text the file holds.
            EXPECT_EQ(message.find("plik-pw"), std::string::npos) << message;
        }
    }
}

// Mode 0 refuses only a process that cannot pass over file permissions, so the read runs through
// RunUnprivileged. Its result is 0 for the exact message with the system's reason, 1 for another
// message and 2 when nothing is refused.
TEST_F(CredentialsTest, AFileThatCannotBeReadIsNamedWithTheReason) {
    const std::string file = platform::SystemAccountPasswordFile();
    fs::create_directories(fs::path(file).parent_path());
    WriteWholeFile(file, "plik-pw\n");
    ::chmod(file.c_str(), 0);
    const int rc = RunUnprivileged([&] {
        try {
            platform::SystemAccountPassword();
        } catch (const platform::ECredentialError& e) {
            const std::string message = e.what();
            return message == "Nie można odczytać pliku z hasłem konta systemowego SYSKWR " + file +
                                  ": Permission denied"
                       ? 0
                       : 1;
        }
        return 2;
    });
    EXPECT_EQ(rc, 0);
}
