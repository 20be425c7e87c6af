#include "settings/LokalizacjaBazyFile.h"
#include "FakeUi.h"
#include "TestUtil.h"
#include "VrlKey.h"
#include "WriteProperty.h"
#include "core/Exception.h"
#include "platform/Files.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The id of a process that has ended (and been reaped).
pid_t DeadProcessId() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A process that runs until this object goes.
class TLiveProcess {
public:
    TLiveProcess() {
        FPid = ::fork();
        if (FPid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~TLiveProcess() {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
};

// A child process that holds path locked as a writer does, until it is killed.
pid_t HoldLocked(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        (void)::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
}

// Runs body in a child process that may take at most seconds (and 512 MiB of address space where no
// sanitizer runs); its result, or -1 when it died or ran out of time.
int RunBounded(int seconds, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(static_cast<unsigned>(seconds));
#if !defined(__SANITIZE_ADDRESS__) // AddressSanitizer maps far more than any limit would allow
        const rlimit memory{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        int rc = 120;
        try {
            rc = body();
        } catch (...) {
            rc = 121;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BindUnixSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { UsePrivateRegistry(tmp); }
    std::unique_ptr<TLokalizacjaBazyFile> Loaded(const std::string& content) {
        WriteWholeFile(file, content);
        auto s = std::make_unique<TLokalizacjaBazyFile>(file);
        s->Load();
        return s;
    }

    TTempDir tmp;
    std::string file = tmp / "baza.set";
    std::string exeDir = platform::ExeDir();
    TFakeUi ui;
};

} // namespace

TEST_F(SettingsTest, DefaultFileIsBesideTheExecutable) {
    TLokalizacjaBazyFile s;
    EXPECT_EQ(s.FileName(), exeDir + "/baza.set");
    EXPECT_EQ(s.BackupFileName(), exeDir + "/baza.set~");
}

TEST_F(SettingsTest, NoFileReadsAsAFreshInstallationAndCreatesNothing) {
    TLokalizacjaBazyFile s(file);
    s.Load();
    EXPECT_TRUE(s.RemoteSerwer());
    EXPECT_EQ(s.SerwerName(), "localhost");
    EXPECT_EQ(s.ProtocolName(), npTCP);
    EXPECT_EQ(s.DatabaseDir(), exeDir + "/BAZA");
    EXPECT_EQ(s.SharedDir, exeDir + "/SHARED");
    EXPECT_EQ(s.ProfileDir, exeDir + "/SHARED");
    EXPECT_EQ(s.DatabaseFileExt, ".gdb");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(ui.Windows.empty());
}

TEST_F(SettingsTest, KeysPresentButEmpty) {
    auto s = Loaded("[MAIN]\nREMOTE=\nSERWER_NAME=\nPROTOCOL_NAME=\nDATABASE_DIR=\nSHARED_DIR=/s\nPROFIL_DIR=\n"
                    "DATABASE_FILE_EXT=\n");
    EXPECT_TRUE(s->RemoteSerwer());
    EXPECT_EQ(s->SerwerName(), ""); // stays empty, unlike a missing key
    EXPECT_EQ(s->ProtocolName(), npTCP);
    EXPECT_EQ(s->DatabaseDir(), exeDir + "/BAZA");
    EXPECT_EQ(s->SharedDir, "/s");
    EXPECT_EQ(s->ProfileDir, "/s"); // follows the shared directory
    EXPECT_EQ(s->DatabaseFileExt, ".gdb");
}

TEST_F(SettingsTest, IntegerValues) {
    const struct {
        std::string remote, protocol;
        bool expectedRemote;
        unsigned expectedProtocol;
    } cases[] = {
        {"0", "0", false, 0},    {"1", "1", true, 1},      {"abc", "abc", true, 0}, {"0x0", "0x1", false, 1},
        {"0X10", "0X2", true, 2}, {"0x", "0x", true, 0},  {"-1", "258", true, 2},  {"5", "3", true, 3},
        {"0", "255", false, 255}, {"0", "-1", false, 255}, {"0", "0xFF", false, 255},
        {"99999999999", "1.5", true, 0}, {" 1", "2 ", true, 2},
        // After "0x" only hexadecimal digits: a second "0x", a sign or a blank is no number.
        {"0x0x0", "0x0x2", true, 0}, {"0X0x0", "0x0X1", true, 0}, {"0x-0", "0x+2", true, 0},
        {"0x\t0", "0x 2", true, 0},   {"0x00", "0x0002", false, 2}, {"+0", "+2", false, 2},
        {"-0", "--2", false, 0},     {"0xFFFFFFFF", "0x100000002", true, 0},
    };
    // "0x" alone is too short to be hexadecimal and does not parse as decimal: the defaults hold.
    for (const auto& c : cases) {
        auto s = Loaded("[MAIN]\nREMOTE=" + c.remote + "\nPROTOCOL_NAME=" + c.protocol + "\n");
        EXPECT_EQ(s->RemoteSerwer(), c.expectedRemote) << c.remote;
        EXPECT_EQ(static_cast<unsigned>(s->ProtocolName()), c.expectedProtocol) << c.protocol;
    }
}

TEST_F(SettingsTest, SaveWritesEveryKeyAndKeepsOtherLines) {
    WriteWholeFile(file, "[Inne]\r\nA=1\r\n[MAIN]\r\nREMOTE=1\r\nWLASNY=tak\r\n");
    TLokalizacjaBazyFile s(file);
    s.Load();
    s.SetRemoteSerwer(false);
    s.SetSerwerName("srv");
    s.SetProtocolName(npSPX);
    s.SetDatabaseDir("/dane/łódź");
    s.SharedDir = "/shared";
    s.ProfileDir = "/profile";
    s.DatabaseFileExt = ".fb";
    s.Save();
    EXPECT_EQ(ReadWholeFile(file), "[Inne]\r\nA=1\r\n[MAIN]\r\nREMOTE=0\r\nWLASNY=tak\r\nSERWER_NAME=srv\r\n"
                                   "PROTOCOL_NAME=2\r\nDATABASE_DIR=/dane/łódź\r\nSHARED_DIR=/shared\r\n"
                                   "PROFIL_DIR=/profile\r\nDATABASE_FILE_EXT=.fb\r\n");
    TLokalizacjaBazyFile again(file);
    again.Load();
    EXPECT_FALSE(again.RemoteSerwer());
    EXPECT_EQ(again.SerwerName(), "srv");
    EXPECT_EQ(again.ProtocolName(), npSPX);
    EXPECT_EQ(again.DatabaseDir(), "/dane/łódź");
    EXPECT_EQ(again.ProfileDir, "/profile");
    EXPECT_EQ(again.DatabaseFileExt, ".fb");
}

// A lone CR or a NUL in a value can be neither a path nor written back into its line: the reader
// drops them, so that whatever the dialog loaded it can save.
TEST_F(SettingsTest, WhatLoadReadsSaveCanWrite) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string content, databaseDir;
    } cases[] = {
        {"lone CR", FromHex("5b4d41494e5d0a44415441424153455f4449523d433a5c610d620a"), "C:\\ab"},
        {"NUL", "[MAIN]\r\nDATABASE_DIR=/srv/\0baza\r\n"s, "/srv/baza"},
        {"CR before the line end", "[MAIN]\nDATABASE_DIR=/srv\r\r\n"s, "/srv"},
    };
    for (const auto& c : cases) {
        auto s = Loaded(c.content);
        EXPECT_EQ(s->DatabaseDir(), c.databaseDir) << c.name;
        ASSERT_NO_THROW(s->Save()) << c.name;
        TLokalizacjaBazyFile again(file);
        again.Load();
        EXPECT_EQ(again.DatabaseDir(), c.databaseDir) << c.name;
    }
}

TEST_F(SettingsTest, RegistryValueInTheFourLocationForms) {
    CreateVrlKey();
    const struct {
        bool remote;
        unsigned protocol;
        std::string expected;
    } cases[] = {
        {false, npNamedPipes, "D:\\DANE"},
        {true, npTCP, "srv:D:\\DANE"},
        {true, npNamedPipes, "\\\\srv\\D:\\DANE"},
        {true, npSPX, "srv@D:\\DANE"},
        {true, 3, ""},
    };
    for (const auto& c : cases) {
        TLokalizacjaBazyFile s(file);
        s.Load();
        s.SetRemoteSerwer(c.remote);
        s.SetProtocolName(static_cast<TIBNetProtocol>(c.protocol));
        s.SetSerwerName("srv");
        s.SetDatabaseDir("D:\\DANE");
        s.Save();
        EXPECT_EQ(VrlRegistryValue(), c.expected) << c.protocol;
        EXPECT_EQ(s.LocationString(), c.expected);
    }
}

TEST_F(SettingsTest, SaveWithoutTheVrlKeyLeavesTheRegistryAlone) {
    TLokalizacjaBazyFile s(file);
    s.Load();
    s.Save();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(tmp / "user.reg"));
    EXPECT_TRUE(ui.Windows.empty());
}

TEST_F(SettingsTest, LoadFailureShowsTheErrorWindowAndAbortsSilently) {
    std::filesystem::create_directory(file); // a baza.set that is a directory
    TLokalizacjaBazyFile s(file);
    EXPECT_THROW(s.Load(), EAbort);
    ASSERT_EQ(ui.Windows.size(), 1u);
    EXPECT_EQ(ui.Windows[0].Rodzaj, kBlad);
    EXPECT_EQ(ui.Windows[0].Przyciski, std::vector<TKomButtonType>{kOK});
    EXPECT_EQ(ui.Windows[0].Skala, 100);
    const std::string prefix = "Błąd czytania ustawień dostępu do bazy danych.\r";
    EXPECT_EQ(ui.Windows[0].Tresc.substr(0, prefix.size()), prefix);
    EXPECT_NE(ui.Windows[0].Tresc.find(file), std::string::npos);
    // Nothing was read, so the fields keep their values.
    EXPECT_FALSE(s.RemoteSerwer());
    EXPECT_EQ(s.DatabaseFileExt, "");
}

TEST_F(SettingsTest, UnreadableFileFailsTheSameWay) {
    WriteWholeFile(file, "[MAIN]\nREMOTE=0\n");
    ::chmod(file.c_str(), 0);
    ::chmod(tmp.Path().c_str(), 0755);
    const int rc = RunUnprivileged([&] {
        TFakeUi childUi;
        TLokalizacjaBazyFile s(file);
        try {
            s.Load();
        } catch (const EAbort&) {
            return childUi.Windows.size() == 1 ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(SettingsTest, UnwritableDirectoryRaisesAndLeavesTheOldFileWhole) {
    CreateVrlKey();
    WriteWholeFile(file, "[MAIN]\nREMOTE=1\nSERWER_NAME=old\n");
    ::chmod(file.c_str(), 0666);       // the file itself may be written
    ::chmod(tmp.Path().c_str(), 0755); // readable, not writable, for the unprivileged child
    const int rc = RunUnprivileged([&] {
        TLokalizacjaBazyFile s(file);
        s.SetSerwerName("new");
        try {
            s.Save();
        } catch (const EAbort&) {
            return 3;
        } catch (const Exception& e) {
            return e.Message().rfind("Unable to write to " + file + "\nPrzyczyna: katalog ", 0) == 0 ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadWholeFile(file), "[MAIN]\nREMOTE=1\nSERWER_NAME=old\n");
    EXPECT_EQ(VrlRegistryValue(), "<none>"); // the registry step did not run
}

// A save is one replacement of the file with all seven keys: a key that cannot be stored writes
// none of them, and the registry step does not run.
TEST_F(SettingsTest, AFailedSaveWritesNoKeyAndSkipsTheRegistry) {
    CreateVrlKey();
    const std::string old = "[MAIN]\nREMOTE=1\nSERWER_NAME=old\nPROTOCOL_NAME=1\n";
    WriteWholeFile(file, old);
    TLokalizacjaBazyFile s(file);
    s.Load();
    s.SetRemoteSerwer(false);
    s.SetSerwerName("new");
    s.SetProtocolName(npSPX);
    s.SetDatabaseDir("/dane\nREMOTE=1"); // a line break cannot be stored in a value
    try {
        s.Save();
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + file);
    }
    EXPECT_EQ(ReadWholeFile(file), old);
    EXPECT_EQ(VrlRegistryValue(), "<none>");
}

// Beside baza.set lie names a person or another program chose, and what writes of ours left: a save
// removes only our own temporaries (".baza.set.zelwan-<pid>-XXXXXX", of the backup and of the registry
// store alike) whose writer is gone; a load removes nothing.
TEST_F(SettingsTest, ASaveRemovesOnlyOurTemporariesWhoseWriterIsGoneAndALoadNothing) {
    CreateVrlKey();
    const std::string dead = std::to_string(DeadProcessId());
    TLiveProcess writer; // a writer of another process, still writing
    const std::string alive = std::to_string(writer.Pid());
    const struct {
        std::string name;
        bool removedBySave;
    } cases[] = {
        {"baza.set.backup", false}, // a person's copies
        {"baza.set.240105", false},
        {"baza.set~.kopia1", false},
        {"baza.set.AB12cd", false},
        {"user.reg.backup", false},
        {".baza.set.zelwan-" + dead + "-AB12cd", true}, // ours, the writer killed
        {".baza.set~.zelwan-" + dead + "-Q1w2E3", true},
        {".user.reg.zelwan-" + dead + "-000000", true},
        {".baza.set.zelwan-" + alive + "-AB12cd", false}, // ours, the writer still at work
        {".user.reg.zelwan-" + alive + "-AB12cd", false},
        {".baza.set.zelwan-" + dead + "-AB12c", false}, // almost ours
        {".baza.set.zelwan-" + dead + "-AB12cde", false},
        {".baza.set.zelwan-" + dead + "-AB-2cd", false},
        {".baza.set.zelwan-x" + dead + "-AB12cd", false},
        {".baza.set.zelwan--AB12cd", false},
        {"baza.set.zelwan-" + dead + "-AB12cd", false},
        {".baza.set.zelwan-" + dead + "-AB12cd~", false},
        {".inny.set.zelwan-" + dead + "-AB12cd", false},
        {".baza.setX.zelwan-" + dead + "-AB12cd", false},
    };
    // Ours by name with the writer gone, but a directory, or a file another process holds locked (a
    // writer in another process-id namespace sharing the directory).
    const std::string directory = tmp / (".baza.set.zelwan-" + dead + "-DIR123");
    const std::string locked = tmp / (".baza.set.zelwan-" + dead + "-Lock00");
    for (const char* step : {"Load", "Save"}) {
        WriteWholeFile(file, "[MAIN]\nREMOTE=0\n");
        WriteWholeFile(file + "~", "[MAIN]\nREMOTE=1\n");
        for (const auto& c : cases)
            WriteWholeFile(tmp / c.name, "[MAIN]\nREMOTE=");
        std::filesystem::create_directory(directory);
        WriteWholeFile(locked, "[MAIN]\n");
        const pid_t holder = HoldLocked(locked);

        TLokalizacjaBazyFile s(file);
        if (std::string(step) == "Load")
            s.Load();
        else
            s.Save();
        for (const auto& c : cases)
            EXPECT_EQ(std::filesystem::exists(tmp / c.name), std::string(step) == "Load" || !c.removedBySave)
                << step << " " << c.name;
        EXPECT_TRUE(std::filesystem::exists(directory)) << step;
        EXPECT_TRUE(std::filesystem::exists(locked)) << step;
        EXPECT_TRUE(std::filesystem::exists(file + "~")) << step;
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        std::filesystem::remove(locked);
    }
}

// A symbolic link stays a link: the save replaces the file it leads to (through a temporary beside
// that file), and the backup put back ("&Anuluj") goes over that file too.
TEST_F(SettingsTest, ASymlinkedSettingsFileIsWrittenThroughTheLinkAndARestoreKeepsTheLink) {
    namespace fs = std::filesystem;
    const std::string old = "[MAIN]\r\nREMOTE=0\r\nSERWER_NAME=stary\r\n";
    struct TCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link -> what it holds
        std::string target;                                     // the file at the end
        bool targetExists;
    };
    const std::string other = tmp / "inny";
    const std::string shm = "/dev/shm/zelwan-link-" + std::to_string(::getpid());
    struct TRemove {
        std::string Path;
        ~TRemove() { std::filesystem::remove_all(Path); }
    } removeShm{shm};
    std::vector<TCase> cases = {
        {"relative link beside", {{file, "prawdziwy.set"}}, tmp / "prawdziwy.set", true},
        {"absolute link into another directory", {{file, other + "/baza.set"}}, other + "/baza.set", true},
        {"relative link into another directory", {{file, "inny/baza.set"}}, other + "/baza.set", true},
        {"a link to a link",
         {{file, "posredni"}, {tmp / "posredni", other + "/koniec.set"}},
         other + "/koniec.set",
         true},
        {"a link to nothing yet: the file is made", {{file, "inny/nowy.set"}}, other + "/nowy.set", false},
    };
    // Another file system, where a rename cannot reach: the backup goes back as a copy.
    struct stat tmpStat {
    }, shmStat{};
    if (::stat(tmp.Path().c_str(), &tmpStat) == 0 && ::stat("/dev/shm", &shmStat) == 0 &&
        tmpStat.st_dev != shmStat.st_dev)
        cases.push_back(
            {"a link into another file system", {{file, shm + "/baza.set"}}, shm + "/baza.set", true});
    for (const TCase& c : cases) {
        fs::remove_all(other);
        fs::remove_all(shm);
        fs::create_directories(other);
        fs::create_directories(shm);
        fs::remove(file);
        fs::remove(tmp / "posredni");
        fs::remove(file + "~");
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to, link);
        if (c.targetExists)
            WriteWholeFile(c.target, old);

        TLokalizacjaBazyFile s(file);
        s.Load();
        EXPECT_EQ(s.SerwerName(), c.targetExists ? "stary" : "localhost") << c.name;
        EXPECT_EQ(s.ReplacedFileName(), c.target) << c.name;
        s.MakeBackup(); // what the dialog's first save does
        s.SetSerwerName("nowy");
        s.Save();
        EXPECT_TRUE(fs::is_symlink(file)) << c.name << ": the link became a file";
        ASSERT_TRUE(fs::exists(c.target)) << c.name;
        EXPECT_NE(ReadWholeFile(c.target).find("SERWER_NAME=nowy"), std::string::npos) << c.name;
        for (const std::string& dir : {tmp.Path().string(), other, fs::path(c.target).parent_path().string()})
            for (const auto& entry : fs::directory_iterator(dir))
                EXPECT_EQ(entry.path().filename().string().find(".zelwan-"), std::string::npos)
                    << c.name << ": " << entry.path();
        s.RestoreFromBackup(); // "&Anuluj"
        EXPECT_TRUE(fs::is_symlink(file)) << c.name << ": &Anuluj took the link away";
        EXPECT_FALSE(fs::exists(file + "~")) << c.name;
        if (c.targetExists) {
            EXPECT_EQ(ReadWholeFile(c.target), old) << c.name;
        }
        for (const auto& [link, to] : c.links)
            EXPECT_EQ(fs::read_symlink(link).string(), to) << c.name;
    }
}

// What cannot be a settings file is refused at once with a Polish message, without being read: a
// FIFO would block the read for ever, /dev/zero never ends. A save refuses it the same way.
TEST_F(SettingsTest, ASettingsFileThatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    namespace fs = std::filesystem;
    const std::string big(TLokalizacjaBazyFile::kMaxFileSize + 1, 'x');
    const struct {
        const char* name;
        std::function<void()> make;
        std::string said; // in the message
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, "potok nazwany (FIFO)"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "urządzenie znakowe"},
        {"/dev/null", [&] { fs::create_symlink("/dev/null", file); }, "urządzenie znakowe"},
        {"a directory", [&] { fs::create_directory(file); }, "katalog"},
        {"a socket", [&] { BindUnixSocket(file); }, "gniazdo"},
        {"one byte over 1 MiB", [&] { WriteWholeFile(file, big); }, "ma 1048577 bajtów"},
    };
    for (const auto& c : cases) {
        fs::remove_all(file);
        c.make();
        // In a process of its own, so that a read that hangs or eats the memory fails the case only.
        const int rc = RunBounded(10, [&] {
            TFakeUi childUi;
            TLokalizacjaBazyFile s(file);
            try {
                s.Load();
                return 1;
            } catch (const EAbort&) {
            }
            if (childUi.Windows.size() != 1)
                return 2;
            const std::string& said = childUi.Windows[0].Tresc;
            if (said.rfind("Błąd czytania ustawień dostępu do bazy danych.\r", 0) != 0 ||
                said.find("Plik ustawień " + file + " ") == std::string::npos ||
                said.find(c.said) == std::string::npos || s.LoadError().empty())
                return 3;
            try {
                s.Save();
                return 4;
            } catch (const Exception& e) {
                const std::string m = e.Message();
                return m.rfind("Unable to write to " + file + "\n", 0) == 0 &&
                               m.find(c.said) != std::string::npos
                           ? 0
                           : 5;
            }
        });
        EXPECT_EQ(rc, 0) << c.name;
    }
    fs::remove_all(file);
    // 1 MiB itself is read.
    WriteWholeFile(file,
                   "[MAIN]\nSERWER_NAME=srv\n" + std::string(TLokalizacjaBazyFile::kMaxFileSize - 23, ';'));
    ASSERT_EQ(fs::file_size(file), TLokalizacjaBazyFile::kMaxFileSize);
    TLokalizacjaBazyFile s(file);
    s.Load();
    EXPECT_EQ(s.SerwerName(), "srv");
    EXPECT_TRUE(ui.Windows.empty());
}

// "Unable to write to %s" stays the first line; when the file or its directory stands in the way, a
// second line in Polish says which, names it, and says what to do.
TEST_F(SettingsTest, UnableToWriteSaysOnASecondLineWhetherTheFileOrTheDirectoryStandsInTheWay) {
    namespace fs = std::filesystem;
    const std::string dir = tmp / "ustawienia";
    const std::string inDir = dir + "/baza.set";
    const struct {
        const char* name;
        mode_t dirMode, fileMode;
        std::vector<std::string> said; // on the second line
    } cases[] = {
        {"the directory may not be written",
         0755,
         0666,
         {"Przyczyna: katalog " + dir + " nie pozwala użytkownikowi nobody", "choć sam plik na zapis pozwala",
          "Nadaj temu użytkownikowi prawo zapisu do katalogu " + dir}},
        {"the file may not be written",
         0777,
         0444,
         {"Przyczyna: plik " + inDir + " (w katalogu " + dir + ") nie pozwala na zapis użytkownikowi nobody",
          "Nadaj mu prawo zapisu do tego pliku"}},
        {"neither may", 0755, 0444, {"Przyczyna: plik " + inDir}},
    };
    ::chmod(tmp.Path().c_str(), 0755);
    for (const auto& c : cases) {
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0777);
        WriteWholeFile(inDir, "[MAIN]\nSERWER_NAME=old\n");
        ::chmod(inDir.c_str(), c.fileMode);
        ::chmod(dir.c_str(), c.dirMode);
        TTempDir out;
        ::chmod(out.Path().c_str(), 0777);
        const int rc = RunUnprivileged([&] {
            TLokalizacjaBazyFile s(inDir);
            s.SetSerwerName("new");
            try {
                s.Save();
            } catch (const Exception& e) {
                WriteWholeFile(out / "said", e.Message());
                return 0;
            }
            return 1;
        });
        ASSERT_EQ(rc, 0) << c.name;
        const std::string said = ReadWholeFile(out / "said");
        const std::size_t eol = said.find('\n');
        ASSERT_NE(eol, std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(said.substr(0, eol), "Unable to write to " + inDir) << c.name;
        const std::string second = said.substr(eol + 1);
        EXPECT_EQ(second.find('\n'), std::string::npos) << c.name << ": one line";
        for (const std::string& part : c.said)
            EXPECT_NE(second.find(part), std::string::npos) << c.name << ": " << part << "\nin: " << second;
        EXPECT_EQ(ReadWholeFile(inDir), "[MAIN]\nSERWER_NAME=old\n") << c.name;
        ::chmod(dir.c_str(), 0777);
        fs::remove_all(dir);
    }
}

// A backup beside the file that no running program holds is an earlier run that ended between its
// Test and its end; one that a run still holds is not.
TEST_F(SettingsTest, ABackupIsOfAnEarlierRunOnlyWhenNoRunningProgramHoldsIt) {
    WriteWholeFile(file, "[MAIN]\nSERWER_NAME=old\n");
    {
        TLokalizacjaBazyFile running(file);
        running.MakeBackup();
        TLokalizacjaBazyFile next(file);
        EXPECT_FALSE(next.EarlierRunBackup()) << "held by the run that made it";
    } // the run ended without putting it back or deleting it
    EXPECT_TRUE(TLokalizacjaBazyFile(file).EarlierRunBackup());
    // A run killed: its process and its hold are gone.
    std::filesystem::remove(file + "~");
    EXPECT_EQ(RunBounded(10,
                         [&] {
                             TLokalizacjaBazyFile killed(file);
                             killed.MakeBackup();
                             ::kill(::getpid(), SIGKILL);
                             return 0;
                         }),
              -1);
    TLokalizacjaBazyFile next(file);
    EXPECT_TRUE(next.EarlierRunBackup());
    EXPECT_NE(next.EarlierRunQuestion().find("Czy przywrócić wcześniejsze ustawienia?"), std::string::npos);
    EXPECT_NE(next.EarlierRunNote().find(file + "~"), std::string::npos);
    next.DeleteBackup();
    EXPECT_FALSE(next.EarlierRunBackup());
}

TEST_F(SettingsTest, BackupRestoreAndDelete) {
    WriteWholeFile(file, "[MAIN]\nSERWER_NAME=first\n");
    TLokalizacjaBazyFile s(file);
    s.Load();
    s.MakeBackup();
    s.SetSerwerName("second");
    s.Save();
    s.MakeBackup(); // the second copy replaces the first
    EXPECT_NE(ReadWholeFile(s.BackupFileName()).find("second"), std::string::npos);
    s.SetSerwerName("third");
    s.Save();
    s.RestoreFromBackup();
    EXPECT_FALSE(std::filesystem::exists(s.BackupFileName()));
    s.Load();
    EXPECT_EQ(s.SerwerName(), "second");
    // Without a backup, a restore leaves the file as it is.
    s.RestoreFromBackup();
    s.Load();
    EXPECT_EQ(s.SerwerName(), "second");
    s.MakeBackup();
    s.DeleteBackup();
    EXPECT_FALSE(std::filesystem::exists(s.BackupFileName()));
    EXPECT_NO_THROW(s.DeleteBackup());
}

// A file its user may not write is refused, as on Windows, though the directory would let a rename
// replace it.
TEST_F(SettingsTest, AReadOnlyFileIsRefusedAndStaysAsItWas) {
    CreateVrlKey();
    const std::string old = "[MAIN]\nREMOTE=1\nSERWER_NAME=old\n";
    WriteWholeFile(file, old);
    ::chmod(file.c_str(), 0444);
    ::chmod(tmp.Path().c_str(), 0777); // the directory is writable, also for the unprivileged child
    const int rc = RunUnprivileged([&] {
        TLokalizacjaBazyFile s(file);
        s.SetSerwerName("new");
        try {
            s.Save();
        } catch (const Exception& e) {
            return e.Message().rfind("Unable to write to " + file + "\nPrzyczyna: plik ", 0) == 0 ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadWholeFile(file), old);
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(VrlRegistryValue(), "<none>");
}

// A restore gives back the same file: the backup carries the settings file's mode, owner and group.
TEST_F(SettingsTest, BackupAndRestoreKeepModeOwnerAndGroup) {
    // Root hands the file to another user and group; anyone else keeps its own.
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();
    const gid_t group = root ? 65534 : ::getegid();
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"private", 0600}, {"shared with the group", 0664}, {"group may read", 0640}};
    for (const auto& c : cases) {
        WriteWholeFile(file, "[MAIN]\nSERWER_NAME=old\n");
        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        auto same = [&](const std::string& path) {
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0) << c.name << " " << path;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name << " " << path;
            EXPECT_EQ(st.st_uid, owner) << c.name << " " << path;
            EXPECT_EQ(st.st_gid, group) << c.name << " " << path;
        };
        TLokalizacjaBazyFile s(file);
        s.Load();
        s.MakeBackup();
        same(s.BackupFileName());
        s.SetSerwerName("new");
        s.Save();
        same(file);
        s.RestoreFromBackup();
        same(file);
        s.Load();
        EXPECT_EQ(s.SerwerName(), "old") << c.name;
    }
}

TEST_F(SettingsTest, BackupOfAMissingFileIsNoBackup) {
    for (const bool staleBackup : {false, true}) {
        TLokalizacjaBazyFile s(file);
        std::filesystem::remove(file);
        if (staleBackup) // left by a crash before baza.set was removed
            WriteWholeFile(s.BackupFileName(), "[MAIN]\nSERWER_NAME=stale\n");
        s.Load();
        s.MakeBackup();
        EXPECT_FALSE(std::filesystem::exists(s.BackupFileName())) << staleBackup;
        s.SetSerwerName("new");
        s.Save();
        s.RestoreFromBackup();
        s.Load();
        EXPECT_EQ(s.SerwerName(), "new") << staleBackup;
    }
}

TEST_F(SettingsTest, RestoreKeepsTheRegistryValue) {
    CreateVrlKey();
    WriteWholeFile(file, "[MAIN]\nREMOTE=0\nDATABASE_DIR=/old\n");
    TLokalizacjaBazyFile s(file);
    s.Load();
    s.MakeBackup();
    s.SetDatabaseDir("/new");
    s.Save();
    s.RestoreFromBackup();
    s.Load();
    EXPECT_EQ(s.DatabaseDir(), "/old");
    EXPECT_EQ(VrlRegistryValue(), "/new");
}
