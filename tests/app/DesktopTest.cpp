// The built program as an administrator runs it: copied alone into a directory with its baza.set,
// on a virtual X display, the Test button pressed with the mouse, and the window it then shows read
// by its caption and answered from the keyboard.

#include "FbTestServer.h"
#include "TestUtil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QThread>

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDialogTitle = "Konfiguracja połączenia z serwerem";
constexpr const char* kWaitTitle = "Łączenie z bazą danych";
// Where the dialog's Test button lies in the dialog (its size 418 x 235 at 96 dpi).
constexpr int kTestButtonX = 41, kTestButtonY = 218;

// A virtual X display of the test's own, on the number the server picks.
class TDisplay {
public:
    TDisplay() {
        FServer.setProcessChannelMode(QProcess::SeparateChannels);
        FServer.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-dpi", "96"});
        if (!FServer.waitForStarted(10000))
            throw std::runtime_error("Xvfb does not start (package xvfb): " +
                                     FServer.errorString().toStdString());
        QByteArray number;
        while (!number.contains('\n') && FServer.waitForReadyRead(10000))
            number += FServer.readAllStandardOutput();
        if (!number.contains('\n'))
            throw std::runtime_error("Xvfb names no display: " +
                                     FServer.readAllStandardError().toStdString());
        FName = ":" + number.trimmed().toStdString();
    }
    ~TDisplay() {
        FServer.kill();
        FServer.waitForFinished(5000);
    }
    const std::string& Name() const { return FName; }

private:
    QProcess FServer;
    std::string FName;
};

// The program copied alone into dir, started on the display with the given environment. A process
// tree of the test's own (ZELWAN_PROC_ROOT) takes the tests' build of the program, the only one that
// reads it.
class TProgram {
public:
    TProgram(const TDisplay& display, const fs::path& dir, const QProcessEnvironment& env,
             const QStringList& wrapper = {})
        : FDisplay(display) {
        const fs::path copy = dir / "zelwan";
        fs::copy_file(env.contains("ZELWAN_PROC_ROOT") ? ZELWAN_TEST_PROGRAM : ZELWAN_PROGRAM, copy,
                      fs::copy_options::overwrite_existing);
        QProcessEnvironment e = env;
        e.insert("DISPLAY", QString::fromStdString(display.Name()));
        e.insert("QT_QPA_PLATFORM", "xcb");
        FProcess.setProcessEnvironment(e);
        FProcess.setWorkingDirectory(QString::fromStdString(dir.string()));
        QStringList args = wrapper;
        args << QString::fromStdString(copy.string());
        FProgram = args.takeFirst();
        FArgs = args;
        Start();
    }
    ~TProgram() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // xdotool on the display; its output without the last line end.
    std::string Xdo(const QStringList& args) const {
        QProcess x;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", QString::fromStdString(FDisplay.Name()));
        x.setProcessEnvironment(e);
        x.start("xdotool", args);
        if (!x.waitForStarted(5000))
            throw std::runtime_error("xdotool does not start (package xdotool)");
        x.waitForFinished(10000);
        return x.readAllStandardOutput().trimmed().toStdString();
    }
    // The visible top-level window whose caption is exactly title, once it shows (0 when it does not
    // within the time, or the program ended).
    unsigned long WaitForWindow(const std::string& title, std::chrono::milliseconds within = 30s) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until) {
            const QString ids = QString::fromStdString(Xdo({"search", "--onlyvisible", "--name", "."}));
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
                if (Xdo({"getwindowname", id}) == title)
                    return FShown = true, id.toULong();
            // Waiting on the process (not a plain sleep) lets QProcess see an end: without an event
            // loop its state would stay Running for a program that is long gone.
            if (!FProcess.waitForFinished(100))
                continue;
            FErrors += FProcess.readAllStandardError().toStdString();
            // A loaded Xvfb now and then refuses a client; before any window showed, such a start is
            // made again, as a user would start the program again.
            if (FShown || FRestarts >= 3 || FErrors.find("could not connect to display") == std::string::npos)
                return 0;
            ++FRestarts;
            Start();
        }
        return 0;
    }
    // The captions of every visible window, for the failure messages.
    std::string Captions() {
        std::string all;
        const QString ids = QString::fromStdString(Xdo({"search", "--onlyvisible", "--name", "."}));
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
            all += "[" + Xdo({"getwindowname", id}) + "] ";
        FErrors += FProcess.readAllStandardError().toStdString();
        return all + "; the program's errors: " + FErrors;
    }
    void Click(unsigned long window, int x, int y) const {
        Xdo({"mousemove", "--window", QString::number(window), QString::number(x), QString::number(y)});
        Xdo({"click", "1"});
    }
    // Keys typed into the window, as the keyboard types them.
    void Keys(unsigned long window, const QString& keys) const {
        Xdo({"windowfocus", "--sync", QString::number(window)});
        Xdo({"key", "--clearmodifiers", keys});
    }
    // Keys typed into a window that they close, waiting until it has gone: while a message window is up
    // the dialog beneath takes no keys, and Qt handles the keys some time after xdotool has sent them.
    void Answer(unsigned long window, const QString& keys) {
        Keys(window, keys);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const QString ids = QString::fromStdString(Xdo({"search", "--onlyvisible", "--name", "."}));
            if (!ids.split('\n', Qt::SkipEmptyParts).contains(QString::number(window)))
                return;
            if (FProcess.waitForFinished(50))
                return;
        }
    }
    bool Ends(std::chrono::milliseconds within = 15s) {
        return FProcess.waitForFinished(int(within.count()));
    }
    int ExitCode() const { return FProcess.exitCode(); }
    void Signal(int signal) const { ::kill(static_cast<pid_t>(FProcess.processId()), signal); }
    // A window's inner size, as xdotool reports it.
    QSize Size(unsigned long window) const {
        int width = 0, height = 0;
        for (const QString& line :
             QString::fromStdString(Xdo({"getwindowgeometry", "--shell", QString::number(window)})).split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        return {width, height};
    }

private:
    void Start() {
        FProcess.start(FProgram, FArgs);
        if (!FProcess.waitForStarted(10000))
            throw std::runtime_error("the program does not start: " + FProcess.errorString().toStdString());
    }

    const TDisplay& FDisplay;
    QProcess FProcess;
    QString FProgram;
    QStringList FArgs;
    std::string FErrors;
    bool FShown = false;
    int FRestarts = 0;
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Dir / "SHARED/PROFILE");
        Env.insert("ZELWAN_REGISTRY_USER", QString::fromStdString(Dir / "user.reg"));
        Env.insert("ZELWAN_REGISTRY_MACHINE", QString::fromStdString(Dir / "machine.reg"));
        Env.insert("XDG_CONFIG_HOME", QString::fromStdString(Dir / "config"));
    }
    void UseServer() {
        fs::create_directories(Dir / "BAZA");
        CreateFbTestDatabase(FbTestServer(), Dir / "BAZA/systemkw.gdb");
        for (const auto& [k, v] : FbTestServer().Environment())
            Env.insert(QString::fromStdString(k), QString::fromStdString(v));
        Env.insert("ZELWAN_SYSKWR_PASSWORD", QString::fromStdString(FbTestPassword()));
    }
    std::string RemoteSettings() const {
        return "[MAIN]\r\nREMOTE=1\r\nSERWER_NAME=127.0.0.1/" + std::to_string(FbTestServer().Port()) +
               "\r\nPROTOCOL_NAME=0\r\nDATABASE_DIR=" + (Dir / "BAZA") +
               "\r\nSHARED_DIR=" + (Dir / "SHARED") + "\r\n";
    }

    // Presses Test in the program's dialog, then answers the windows that come in turn: each must carry
    // the caption given and gets its keys. The last is the outcome; after it Alt+A (Anuluj) leaves the
    // dialog, and the program must end by itself.
    void PressTestAndAnswer(TProgram& program, const std::vector<std::pair<std::string, QString>>& windows) {
        const unsigned long dialog = program.WaitForWindow(kDialogTitle);
        ASSERT_NE(dialog, 0u) << program.Captions();
        program.Click(dialog, kTestButtonX, kTestButtonY);
        for (const auto& [caption, keys] : windows) {
            const unsigned long window = program.WaitForWindow(caption);
            ASSERT_NE(window, 0u) << "no window \"" << caption << "\": " << program.Captions();
            program.Answer(window, keys);
        }
        program.Keys(dialog, "alt+a");
        EXPECT_TRUE(program.Ends()) << program.Captions();
        EXPECT_EQ(program.ExitCode(), 0) << program.Captions();
    }
    // No file the program may have written holds the password.
    void ExpectNoPasswordInFiles(const std::string& password) {
        for (const auto& e : fs::recursive_directory_iterator(Dir.Path())) {
            if (e.is_regular_file() && e.path().filename() != "zelwan" && e.path().extension() != ".gdb") {
                EXPECT_EQ(ReadWholeFile(e.path()).find(password), std::string::npos) << e.path();
            }
        }
    }

    // Settings of a hand-made file (a comment, CR LF) for a remote TCP server: the Test's tentative save
    // changes the file, so only the backup can give it back byte for byte.
    std::string HandMadeSettings(const std::string& server) const {
        return "; stacja robocza\r\n[MAIN]\r\nREMOTE=1\r\nSERWER_NAME=" + server +
               "\r\nPROTOCOL_NAME=0\r\nDATABASE_DIR=" + (Dir / "BAZA") + "\r\nSHARED_DIR=" + (Dir / "SHARED") +
               "\r\n";
    }
    // baza.set written for a server that takes the connection and never answers, with the connect
    // timeout given; the file's text is returned.
    std::string SilentServerSettings(const TLoopbackSocket& silent, const char* connectTimeout) {
        Env.insert("ZELWAN_SYSKWR_PASSWORD", "dowolne-haslo");
        Env.insert("ZELWAN_CONNECT_TIMEOUT", connectTimeout);
        const std::string settings = HandMadeSettings("127.0.0.1/" + std::to_string(silent.Port()));
        WriteWholeFile(Dir / "baza.set", settings);
        return settings;
    }
    // Presses Test and waits for the progress window, which must come within a second.
    unsigned long PressTestAndWaitForTheProgressWindow(TProgram& program, unsigned long& dialog) {
        dialog = program.WaitForWindow(kDialogTitle);
        EXPECT_NE(dialog, 0u) << program.Captions();
        program.Click(dialog, kTestButtonX, kTestButtonY);
        const auto pressed = std::chrono::steady_clock::now();
        const unsigned long progress = program.WaitForWindow(kWaitTitle, 5s);
        EXPECT_NE(progress, 0u) << program.Captions();
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s) << "the progress window came late";
        return progress;
    }

    TTempDir Dir;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
};

TEST_F(Desktop, RemoteSettingsThatWorkShowAnInformationAndAnulujPutsTheFileBack) {
    UseServer();
    const std::string settings = RemoteSettings();
    WriteWholeFile(Dir / "baza.set", settings);
    ASSERT_EQ(::chmod((Dir / "baza.set").c_str(), 0640), 0);
    TDisplay display;
    TProgram program(display, Dir.Path(), Env);
    ASSERT_NO_FATAL_FAILURE(PressTestAndAnswer(program, {{"Informacja", "Return"}}));
    EXPECT_EQ(ReadWholeFile(Dir / "baza.set"), settings);
    struct stat st {};
    ASSERT_EQ(::stat((Dir / "baza.set").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(Dir / "baza.set~"));
    ExpectNoPasswordInFiles(FbTestPassword());
}

TEST_F(Desktop, AWrongPasswordShowsAnError) {
    UseServer();
    Env.insert("ZELWAN_SYSKWR_PASSWORD", "zle-haslo-123");
    WriteWholeFile(Dir / "baza.set", RemoteSettings());
    TDisplay display;
    TProgram program(display, Dir.Path(), Env);
    ASSERT_NO_FATAL_FAILURE(PressTestAndAnswer(program, {{"Błąd", "Return"}}));
    ExpectNoPasswordInFiles("zle-haslo-123");
}

// Polish letters in the database's directory, local and remote, under the C locale and a Polish one:
// the dialog's Test attaches, as the terminal's does.
TEST_F(Desktop, PolishLettersInThePathUnderAnyLocale) {
    UseServer();
    const std::string polish = Dir / "Baza-ąŚź";
    fs::rename(Dir / "BAZA", polish);
    TDisplay display;
    for (const char* locale : {"C", "pl_PL.UTF-8"})
        for (const char* remote : {"1", "0"}) {
            SCOPED_TRACE(std::string(locale) + ", REMOTE=" + remote);
            WriteWholeFile(Dir / "baza.set", "[MAIN]\r\nREMOTE=" + std::string(remote) +
                                                 "\r\nSERWER_NAME=127.0.0.1/" +
                                                 std::to_string(FbTestServer().Port()) +
                                                 "\r\nPROTOCOL_NAME=0\r\nDATABASE_DIR=" + polish +
                                                 "\r\nSHARED_DIR=" + (Dir / "SHARED") + "\r\n");
            QProcessEnvironment env = Env;
            env.insert("LC_ALL", locale);
            TProgram program(display, Dir.Path(), env);
            ASSERT_NO_FATAL_FAILURE(PressTestAndAnswer(program, {{"Informacja", "Return"}}));
        }
}

// The run command's demonstration data as it comes, in the run command's environment: its baza.set
// (a local database), the system database made on the embedded engine, no password given. The
// program looks for server processes in an empty process tree, so that none is seen whatever the
// machine runs, and the question comes; Alt+N answers "Nie" and the attachment goes through the
// embedded engine.
TEST_F(Desktop, TheDemonstrationSettingsAskAboutTheServerAndNieAttachesThroughTheEmbeddedEngine) {
    fs::create_directories(Dir / "proc");
    Env.insert("ZELWAN_PROC_ROOT", QString::fromStdString(Dir / "proc"));
    Env.remove("ZELWAN_SYSKWR_PASSWORD");
    QProcess demo;
    demo.setProcessEnvironment(Env);
    demo.start("bash", {ZELWAN_SCRIPTS "/make-demo-db.sh", QString::fromStdString(Dir.Path().string())});
    ASSERT_TRUE(demo.waitForFinished(60000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::exists(Dir / "BAZA/systemkw.gdb"));
    const std::string settings = ReadWholeFile(Dir / "baza.set");

    TDisplay display;
    TProgram program(display, Dir.Path(), Env,
                     {"bash", "-c", "source \"$1\" \"$2\" && exec \"$3\"", "run",
                      ZELWAN_SCRIPTS "/demo-env.sh", QString::fromStdString(Dir.Path().string())});
    ASSERT_NO_FATAL_FAILURE(PressTestAndAnswer(program, {{"Pytanie", "alt+n"}, {"Informacja", "Return"}}));
    EXPECT_EQ(ReadWholeFile(Dir / "baza.set"), settings);
}

// A server that takes the connection and never answers: the progress window within a second, its
// "Przerwij" clicked ends the test with the failure window within a second, and "&Anuluj" puts baza.set
// back byte for byte.
TEST_F(Desktop, ASilentServerShowsTheProgressWindowAndPrzerwijEndsTheTest) {
    TLoopbackSocket silent(true);
    const std::string settings = SilentServerSettings(silent, "60");
    TDisplay display;
    TProgram program(display, Dir.Path(), Env);
    unsigned long dialog = 0;
    const unsigned long progress = PressTestAndWaitForTheProgressWindow(program, dialog);
    ASSERT_NE(progress, 0u);
    const QSize size = program.Size(progress);
    // "Przerwij" sits in the middle of the window's bottom row.
    program.Click(progress, size.width() / 2, size.height() - 22);
    const auto stopped = std::chrono::steady_clock::now();
    const unsigned long failure = program.WaitForWindow("Błąd", 5s);
    ASSERT_NE(failure, 0u) << program.Captions();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s) << "the failure window came late";
    program.Answer(failure, "Return");
    program.Keys(dialog, "alt+a");
    EXPECT_TRUE(program.Ends()) << program.Captions();
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_EQ(ReadWholeFile(Dir / "baza.set"), settings);
    EXPECT_FALSE(fs::exists(Dir / "baza.set~"));
}

// Without a click the connect timeout (two seconds here) ends the test as a failure.
TEST_F(Desktop, ASilentServerEndsAtTheConnectTimeout) {
    TLoopbackSocket silent(true);
    const std::string settings = SilentServerSettings(silent, "2");
    TDisplay display;
    TProgram program(display, Dir.Path(), Env);
    unsigned long dialog = 0;
    ASSERT_NE(PressTestAndWaitForTheProgressWindow(program, dialog), 0u);
    const unsigned long failure = program.WaitForWindow("Błąd", 10s);
    ASSERT_NE(failure, 0u) << program.Captions();
    program.Answer(failure, "Return");
    program.Keys(dialog, "alt+a");
    EXPECT_TRUE(program.Ends()) << program.Captions();
    EXPECT_EQ(ReadWholeFile(Dir / "baza.set"), settings);
}

// SIGTERM while the attachment hangs ends the program within two seconds, with baza.set put back from
// its backup, as "&Anuluj" would.
TEST_F(Desktop, SigtermDuringAHangingAttachmentPutsTheSettingsBack) {
    TLoopbackSocket silent(true);
    const std::string settings = SilentServerSettings(silent, "60");
    TDisplay display;
    TProgram program(display, Dir.Path(), Env);
    unsigned long dialog = 0;
    ASSERT_NE(PressTestAndWaitForTheProgressWindow(program, dialog), 0u);
    ASSERT_NE(ReadWholeFile(Dir / "baza.set"), settings) << "the test saved the settings tentatively";
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.Ends(2s)) << program.Captions();
    EXPECT_EQ(program.ExitCode(), 128 + SIGTERM);
    EXPECT_EQ(ReadWholeFile(Dir / "baza.set"), settings);
    EXPECT_FALSE(fs::exists(Dir / "baza.set~"));
}

// After a successful Test, when the client library has installed its own handlers, each signal still
// ends the program within two seconds with baza.set put back.
TEST_F(Desktop, SignalsAfterASuccessfulTestPutTheSettingsBack) {
    UseServer();
    const std::string settings = HandMadeSettings("127.0.0.1/" + std::to_string(FbTestServer().Port()));
    TDisplay display;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        WriteWholeFile(Dir / "baza.set", settings);
        TProgram program(display, Dir.Path(), Env);
        const unsigned long dialog = program.WaitForWindow(kDialogTitle);
        ASSERT_NE(dialog, 0u) << program.Captions();
        program.Click(dialog, kTestButtonX, kTestButtonY);
        const unsigned long information = program.WaitForWindow("Informacja");
        ASSERT_NE(information, 0u) << program.Captions();
        program.Answer(information, "Return");
        ASSERT_NE(ReadWholeFile(Dir / "baza.set"), settings);
        program.Signal(signal);
        EXPECT_TRUE(program.Ends(2s)) << program.Captions();
        EXPECT_EQ(program.ExitCode(), 128 + signal);
        EXPECT_EQ(ReadWholeFile(Dir / "baza.set"), settings);
        EXPECT_FALSE(fs::exists(Dir / "baza.set~"));
    }
}

} // namespace
