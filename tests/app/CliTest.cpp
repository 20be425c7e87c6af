// The program's terminal commands, run as the built program in a process of its own against the
// private Firebird test server: every exit code, every diagnosis that can be brought about here, and
// never the password in what it prints.

#include "FbTestServer.h"
#include "TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct TRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
    double Seconds = 0;
};

using TEnv = std::map<std::string, std::optional<std::string>>;

// Runs the program with args; the environment is this process's without a display (so a window
// could not open: QT_QPA_PLATFORM names the X11 platform, which fails at once without one), changed
// by env (nullopt removes a variable). A process tree of the test's own (ZELWAN_PROC_ROOT) takes the
// tests' build of the program, the only one that reads it.
// during, when given, runs while the program does (its process id given), before it is waited for.
// A run that takes longer than killAfter seconds is killed (its exit then 128 + 9).
TRun RunZelwan(const std::vector<std::string>& args, const TEnv& env, std::string program = ZELWAN_PROGRAM,
               const std::function<void(pid_t)>& during = {}, double killAfter = 120) {
    if (env.contains("ZELWAN_PROC_ROOT") && program == ZELWAN_PROGRAM)
        program = ZELWAN_TEST_PROGRAM;
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        vars[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    }
    vars.erase("DISPLAY");
    vars.erase("WAYLAND_DISPLAY");
    vars["QT_QPA_PLATFORM"] = "xcb";
    for (const auto& [k, v] : env)
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    std::vector<std::string> envText;
    for (const auto& [k, v] : vars)
        envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argText)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    TTempDir io;
    const std::string out = io / "out", err = io / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    TRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    if (during)
        during(pid);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > killAfter) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadWholeFile(out);
    run.Err = ReadWholeFile(err);
    return run;
}

QJsonObject Json(const TRun& run) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << run.Out;
    EXPECT_TRUE(doc.isObject()) << run.Out;
    return doc.object();
}

std::string Str(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString().toStdString();
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// A relay between one client and the private server that breaks the connection (closes both sides)
// when the client begins its turn number CutTurn: a turn is the client speaking after the server did.
class TBreakingRelay {
public:
    TBreakingRelay(int serverPort, int cutTurn)
        : FServerPort(serverPort), FCutTurn(cutTurn), FThread([this] { Relay(); }) {}
    ~TBreakingRelay() {
        ::shutdown(FListen.Fd(), SHUT_RDWR);
        FThread.join();
    }
    int Port() const { return FListen.Port(); }

private:
    void Relay() {
        const int client = ::accept4(FListen.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(FServerPort));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            int turn = 0;
            bool serverSpoke = true;
            char buffer[65536];
            for (;;) {
                pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(fds, 2, 10000) <= 0)
                    break;
                const bool fromClient = fds[0].revents != 0;
                const int from = fromClient ? client : server;
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (fromClient && serverSpoke && ++turn == FCutTurn)
                    break;
                serverSpoke = !fromClient;
                if (::write(fromClient ? server : client, buffer, static_cast<std::size_t>(n)) != n)
                    break;
            }
        }
        ::close(server);
        ::close(client);
    }

    TLoopbackSocket FListen{true};
    int FServerPort;
    int FCutTurn;
    std::thread FThread;
};

// A workstation of the test's own: its settings file, registry, configuration directory, and the
// suite's system database on the private server.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Dir.Path() / "BAZA");
        std::filesystem::permissions(Dir.Path(), std::filesystem::perms::all);
        std::filesystem::permissions(Dir.Path() / "BAZA", std::filesystem::perms::all);
        Env = {{"ZELWAN_SYSKWR_PASSWORD", FbTestPassword()},
               {"ZELWAN_REGISTRY_USER", Dir / "user.reg"},
               {"ZELWAN_REGISTRY_MACHINE", Dir / "machine.reg"},
               {"XDG_CONFIG_HOME", Dir / "config"}};
        for (const auto& [k, v] : FbTestServer().Environment())
            Env[k] = v;
    }

    // The system database on the private server, made once per test that needs it.
    std::string MakeSystemDatabase() {
        const std::string path = Dir / "BAZA/systemkw.gdb";
        CreateFbTestDatabase(FbTestServer(), path);
        return path;
    }

    // Settings of a remote TCP server; server "127.0.0.1/port" unless given.
    std::string RemoteSettings(const std::string& server, const std::string& dir) {
        const std::string file = Dir / "baza.set";
        WriteWholeFile(file, "[MAIN]\nREMOTE=1\nSERWER_NAME=" + server + "\nPROTOCOL_NAME=0\nDATABASE_DIR=" +
                                 dir + "\nSHARED_DIR=" + Dir.Path().string() + "\n");
        return file;
    }
    std::string ServerName() const { return "127.0.0.1/" + std::to_string(FbTestServer().Port()); }

    // Runs --test on the settings, once as text and once as JSON; the JSON is returned parsed.
    QJsonObject TestBothWays(const std::string& settings, int exitCode,
                             const std::vector<std::string>& extra = {}, TRun* textRun = nullptr,
                             const TEnv& env = {}) {
        TEnv e = Env;
        for (const auto& [k, v] : env)
            e[k] = v;
        std::vector<std::string> args{"--test", "--settings", settings};
        args.insert(args.end(), extra.begin(), extra.end());
        const TRun text = RunZelwan(args, e);
        EXPECT_EQ(text.Exit, exitCode) << text.Out << text.Err;
        args.push_back("--json");
        const TRun json = RunZelwan(args, e);
        EXPECT_EQ(json.Exit, exitCode) << json.Out << json.Err;
        for (const TRun* r : {&text, &json}) {
            EXPECT_FALSE(Has(r->Out, FbTestPassword())) << "the password in the output";
            EXPECT_FALSE(Has(r->Err, FbTestPassword())) << "the password in the error stream";
        }
        if (textRun)
            *textRun = text;
        const QJsonObject o = Json(json);
        EXPECT_EQ(o.value("exitCode").toInt(-1), exitCode);
        return o;
    }

    TTempDir Dir;
    TEnv Env;
};

} // namespace

TEST_F(Cli, HelpVersionAndUsage) {
    const TRun help = RunZelwan({"--help"}, Env);
    EXPECT_EQ(help.Exit, 0);
    for (const char* option : {"--show", "--test", "--settings", "--json", "--start-server", "--timeout",
                               "--client-library", "--help", "--version"})
        EXPECT_TRUE(Has(help.Out, option)) << option;
    EXPECT_TRUE(Has(help.Out, "Użycie")) << help.Out;
    const TRun version = RunZelwan({"--version"}, Env);
    EXPECT_EQ(version.Exit, 0);
    EXPECT_TRUE(Has(version.Out, "zelwan ")) << version.Out;

    const std::vector<std::vector<std::string>> wrong = {
        {"--test", "--bogus"},
        {"--show", "--test"},
        {"--test", "--timeout"},
        {"--test", "--timeout", "0"},
        {"--test", "--timeout", "1x"},
        {"--show", "--start-server"},
        {"--json"},
        {"--test", "--settings"},
    };
    for (const auto& args : wrong) {
        const TRun r = RunZelwan(args, Env);
        EXPECT_EQ(r.Exit, 2) << args[0] << " " << args[1] << ": " << r.Err;
        EXPECT_TRUE(Has(r.Err, "zelwan --help")) << r.Err;
    }
}

// Without a command of the program the arguments are the dialog's: Qt's own options reach Qt, anything
// else ends as a usage error naming it, and so does a dialog without a display; never Qt's abort.
TEST_F(Cli, DialogArgumentsAndTheDisplay) {
    struct Row {
        std::vector<std::string> Args;
        TEnv Env;
        const char* Err; // empty: the dialog opens (and ends once drawn)
    };
    const Row rows[] = {
        {{"--tset"}, {}, "Nieznana opcja: „--tset”."},
        {{"test"}, {}, "Nieznana opcja: „test”."},
        {{"-platform", "offscreen", "--bogus"}, {}, "Nieznana opcja: „--bogus”."},
        {{"-style"}, {}, "Opcja -style wymaga wartości."},
        {{}, {}, "wymaga ekranu graficznego"},
        {{"-style", "fusion"}, {{"QT_QPA_PLATFORM", std::nullopt}}, "wymaga ekranu graficznego"},
        {{"-platform", "wayland"}, {}, "wymaga ekranu graficznego"},
        {{"-platform", "offscreen", "-reverse", "--style=fusion"}, {{"ZELWAN_QUIT_WHEN_SHOWN", "1"}}, ""},
        {{"-style", "fusion"}, {{"QT_QPA_PLATFORM", "offscreen"}, {"ZELWAN_QUIT_WHEN_SHOWN", "1"}}, ""},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const auto& a : row.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        TEnv env = Env;
        for (const auto& [k, v] : row.Env)
            env[k] = v;
        const TRun r = RunZelwan(row.Args, env);
        if (*row.Err == '\0') {
            EXPECT_EQ(r.Exit, 0) << r.Err;
            continue;
        }
        EXPECT_EQ(r.Exit, 2) << r.Err;
        EXPECT_TRUE(Has(r.Err, row.Err)) << r.Err;
        EXPECT_FALSE(Has(r.Err, "Reinstalling")) << r.Err;
    }
    const TRun noDisplay = RunZelwan({}, Env);
    EXPECT_TRUE(Has(noDisplay.Err, "zelwan --test") && Has(noDisplay.Err, "zelwan --show")) << noDisplay.Err;
}

// A Polish letter in the database's directory, local and remote, under the locales an administrator
// may have: the name reaches the client library as UTF-8 whatever the locale says.
TEST_F(Cli, PolishLetterInThePathUnderEveryLocale) {
    MakeSystemDatabase();
    const std::string polish = Dir / "Baza-ąŚź";
    std::filesystem::rename(Dir.Path() / "BAZA", polish);
    const std::string local = Dir / "local.set";
    WriteWholeFile(local, "[MAIN]\nREMOTE=0\nDATABASE_DIR=" + polish + "\n");
    const std::string remote = RemoteSettings(ServerName(), polish);
    std::filesystem::create_directory(Dir.Path() / "proc");
    for (const char* locale : {"C", "C.UTF-8", "pl_PL.UTF-8"})
        for (const std::string& settings : {local, remote}) {
            SCOPED_TRACE(std::string(locale) + " " + settings);
            TEnv env = Env;
            env["LC_ALL"] = locale;
            env["ZELWAN_PROC_ROOT"] = Dir / "proc";
            const TRun r = RunZelwan({"--test", "--json", "--settings", settings}, env);
            EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
            EXPECT_EQ(Str(Json(r), "databaseName"),
                      (settings == remote ? ServerName() + ":" : "") + polish + "/systemkw.gdb");
        }
}

TEST_F(Cli, ShowBesideTheProgramAndFromAnotherFile) {
    // A copy of the program alone in a directory reads the baza.set beside it, or the defaults.
    std::filesystem::create_directory(Dir.Path() / "alone");
    const std::string copy = Dir / "alone/zelwan";
    std::filesystem::copy_file(ZELWAN_PROGRAM, copy);
    const TRun fresh = RunZelwan({"--show"}, Env, copy);
    ASSERT_EQ(fresh.Exit, 0) << fresh.Err;
    const std::string alone = Dir / "alone";
    EXPECT_TRUE(Has(fresh.Out, "Plik ustawień: " + alone + "/baza.set")) << fresh.Out;
    EXPECT_TRUE(Has(fresh.Out, "DATABASE_DIR=" + alone + "/BAZA    ; domyślna (brak klucza w pliku)"))
        << fresh.Out;
    EXPECT_TRUE(Has(fresh.Out, "Nazwa bazy danych: localhost:" + alone + "/BAZA/systemkw.gdb")) << fresh.Out;
    EXPECT_FALSE(std::filesystem::exists(alone + "/baza.set")) << "--show writes nothing";

    // Another file, with a value the rules replace and one they keep; the registry key exists.
    const std::string file = Dir / "other.set";
    WriteWholeFile(file, "[MAIN]\nREMOTE=0\nSERWER_NAME=\nPROTOCOL_NAME=xyz\nDATABASE_DIR=/dane/baza\n"
                         "SHARED_DIR=/dane/wspolny\nDATABASE_FILE_EXT=\n");
    WriteWholeFile(Dir / "user.reg",
                   "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\VRL]\n");
    const std::string before = ReadWholeFile(file);
    const TRun text = RunZelwan({"--show", "--settings", file}, Env);
    ASSERT_EQ(text.Exit, 0) << text.Err;
    EXPECT_TRUE(Has(text.Out, "REMOTE=0    ; z pliku")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "SERWER_NAME=    ; z pliku")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "PROTOCOL_NAME=0    ; domyślna (w pliku „xyz”, wartość nie do użycia)"))
        << text.Out;
    EXPECT_TRUE(Has(text.Out, "PROFIL_DIR=/dane/wspolny    ; domyślna")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "DATABASE_FILE_EXT=.gdb    ; domyślna")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "Nazwa bazy danych: /dane/baza/systemkw.gdb")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "Wartość rejestru sciezka_baza: /dane/baza  (zapisywana")) << text.Out;
    EXPECT_EQ(ReadWholeFile(file), before);

    const QJsonObject o = Json(RunZelwan({"--show", "--json", "--settings", file}, Env));
    EXPECT_EQ(Str(o, "databaseName"), "/dane/baza/systemkw.gdb");
    EXPECT_EQ(Str(o, "registryValue"), "/dane/baza");
    EXPECT_TRUE(o.value("registryWritten").toBool());
    const QJsonArray keys = o.value("keys").toArray();
    ASSERT_EQ(keys.size(), 7);
    EXPECT_EQ(Str(keys[2].toObject(), "key"), "PROTOCOL_NAME");
    EXPECT_EQ(Str(keys[2].toObject(), "source"), "default");
    EXPECT_EQ(Str(keys[2].toObject(), "fileText"), "xyz");
    EXPECT_EQ(Str(keys[3].toObject(), "source"), "file");
}

TEST_F(Cli, SuccessThroughTheServer) {
    MakeSystemDatabase();
    TRun text;
    const QJsonObject o = TestBothWays(RemoteSettings(ServerName(), Dir / "BAZA"), 0, {}, &text);
    EXPECT_TRUE(o.value("ok").toBool());
    EXPECT_EQ(Str(o, "attachment"), "server");
    EXPECT_EQ(Str(o, "networkProtocol"), "TCP");
    EXPECT_TRUE(Has(Str(o, "serverVersion"), "3.0")) << Str(o, "serverVersion");
    EXPECT_TRUE(Has(Str(o, "clientLibrary"), "libfbclient.so")) << Str(o, "clientLibrary");
    EXPECT_EQ(Str(o, "clientLibrary").front(), '/') << "the file the loader took";
    EXPECT_GT(o.value("elapsedMs").toDouble(), 0);
    EXPECT_TRUE(Has(text.Out, "Ustanowiono połączenie z bazą danych.")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "Połączenie: przez serwer (TCP)")) << text.Out;
    EXPECT_TRUE(Has(text.Out, "Czas: ")) << text.Out;
}

// The connection breaks at each turn of the test's conversation with the server in turn: success is
// reported only when every fact was read, and the route it reports is the attachment's own.
TEST_F(Cli, ConnectionBrokenAtEachTurn) {
    MakeSystemDatabase();
    bool succeeded = false;
    for (int cut = 2; cut <= 10; ++cut) {
        SCOPED_TRACE("broken at turn " + std::to_string(cut));
        TBreakingRelay relay(FbTestServer().Port(), cut);
        const std::string settings =
            RemoteSettings("127.0.0.1/" + std::to_string(relay.Port()), Dir / "BAZA");
        const TRun r = RunZelwan({"--test", "--json", "--settings", settings, "--timeout", "20"}, Env);
        const QJsonObject o = Json(r);
        if (r.Exit == 0) {
            succeeded = true;
            EXPECT_EQ(Str(o, "attachment"), "server") << r.Out;
            EXPECT_EQ(Str(o, "networkProtocol"), "TCP") << r.Out;
            EXPECT_TRUE(Has(Str(o, "serverVersion"), "Firebird")) << r.Out;
        } else {
            EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
            EXPECT_FALSE(o.value("ok").toBool());
        }
    }
    EXPECT_TRUE(succeeded) << "a break at the detach leaves the facts read";
}

TEST_F(Cli, SuccessThroughTheEmbeddedEngineAfterTheQuestion) {
    MakeSystemDatabase();
    const std::string file = Dir / "baza.set";
    WriteWholeFile(file, "[MAIN]\nREMOTE=0\nDATABASE_DIR=" + (Dir / "BAZA") + "\n");
    // No server process to be seen: the question is asked and answered "Nie", then the attach runs.
    std::filesystem::create_directory(Dir.Path() / "proc");
    TRun text;
    const QJsonObject o = TestBothWays(file, 0, {}, &text, {{"ZELWAN_PROC_ROOT", Dir / "proc"}});
    EXPECT_EQ(Str(o, "attachment"), "embedded");
    EXPECT_TRUE(Has(text.Err, "Serwer bazy danych nie jest uruchomiony.\nCzy uruchomić? Nie")) << text.Err;
    EXPECT_TRUE(Has(text.Out, "Połączenie: silnik wbudowany")) << text.Out;
}

TEST_F(Cli, StartServerAnswersTak) {
    // The installation named here has no server: the start fails with its message, the test goes on.
    WriteWholeFile(Dir / "machine.reg",
                   "Windows Registry Editor Version 5.00\n\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Firebird Project\\Firebird Server\\Instances]\n"
                   "\"DefaultInstance\"=\"" +
                       (Dir / "nofb/") + "\"\n");
    const std::string file = Dir / "baza.set";
    WriteWholeFile(file, "[MAIN]\nREMOTE=0\nDATABASE_DIR=" + (Dir / "BAZA") + "\n");
    std::filesystem::create_directory(Dir.Path() / "proc");
    TEnv env = Env;
    env["ZELWAN_PROC_ROOT"] = Dir / "proc";
    const TRun r = RunZelwan({"--test", "--start-server", "--settings", file}, env);
    EXPECT_EQ(r.Exit, 1) << r.Out << r.Err; // there is no database file either
    EXPECT_TRUE(Has(r.Err, "Czy uruchomić? Tak")) << r.Err;
    const std::string notStarted = "Nie udało się uruchomić serwera FireBird.\nProgram serwera „" +
                                   (Dir / "nofb/firebird") + "”: nie ma takiego pliku.";
    EXPECT_TRUE(Has(r.Err, notStarted)) << r.Err;
    EXPECT_TRUE(Has(r.Out, "Uruchomienie serwera Firebird: nieudane.")) << r.Out;
    EXPECT_GE(r.Seconds, 2.0) << "the wait for the server follows every Tak";

    // The start's outcome is in the JSON, and a time limit shorter than the program's own pause after
    // the start is not taken for a hanging attach.
    const TRun json =
        RunZelwan({"--test", "--start-server", "--json", "--timeout", "1", "--settings", file}, env);
    EXPECT_EQ(json.Exit, 1) << json.Out << json.Err;
    const QJsonObject o = Json(json);
    EXPECT_FALSE(o.value("ok").toBool());
    EXPECT_EQ(Str(o, "serverStart"), "failed");
    EXPECT_EQ(Str(o, "serverStartMessage"), notStarted);
}

// Each failure the probes can tell apart, with the server's message kept in full beside it.
TEST_F(Cli, FailuresAndTheirDiagnosis) {
    MakeSystemDatabase();
    TLoopbackSocket closed(false);
    TTempDir unwritable;
    WriteWholeFile(unwritable / "file", "");
    struct Row {
        const char* Name;
        std::string Server; // empty: a local database in DatabaseDir
        std::string DatabaseDir;
        std::vector<std::string> Extra;
        TEnv Env;
        const char* Diagnosis;
        const char* ServerMessage; // a part of the server's own message
    };
    const std::string base = Dir / "BAZA";
    const Row rows[] = {
        {"nothing listens",
         "127.0.0.1/" + std::to_string(closed.Port()),
         base,
         {},
         {},
         "Nic nie przyjmuje połączeń na porcie",
         "Unable to complete network request"},
        {"wrong password",
         ServerName(),
         base,
         {},
         {{"ZELWAN_SYSKWR_PASSWORD", "nie-to-haslo"}},
         "Serwer odrzucił użytkownika lub hasło",
         "Your user name and password are not defined"},
        {"missing file",
         ServerName(),
         Dir / "NIEMA",
         {},
         {},
         "nie ma pod tą ścieżką na serwerze",
         "No such file or directory"},
        // A lock directory that cannot be made, for root as for anyone: its parent is a file.
        {"lock directory",
         "",
         base,
         {},
         {{"FIREBIRD_LOCK", unwritable / "file/lock"}, {"ZELWAN_PROC_ROOT", Dir / "proc"}},
         "nie może pisać w katalogu blokad",
         ""},
        {"missing client library",
         ServerName(),
         base,
         {"--client-library", "/nonexistent/libfbclient.so.9"},
         {},
         "Nie można załadować biblioteki klienta Firebird „/nonexistent/libfbclient.so.9”",
         "Can't load library"},
        {"unresolvable host", "nosuchhost.invalid", base, {}, {}, "Nazwa serwera „nosuchhost.invalid”", ""},
    };
    std::filesystem::create_directory(Dir.Path() / "proc");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        std::string settings;
        if (r.Server.empty()) {
            settings = Dir / "local.set";
            WriteWholeFile(settings, "[MAIN]\nREMOTE=0\nDATABASE_DIR=" + r.DatabaseDir + "\n");
        } else {
            settings = RemoteSettings(r.Server, r.DatabaseDir);
        }
        TRun text;
        const QJsonObject o = TestBothWays(settings, 1, r.Extra, &text, r.Env);
        EXPECT_FALSE(o.value("ok").toBool());
        EXPECT_TRUE(Has(Str(o, "diagnosis"), r.Diagnosis)) << Str(o, "diagnosis");
        EXPECT_TRUE(Has(Str(o, "serverMessage"), r.ServerMessage)) << Str(o, "serverMessage");
        EXPECT_FALSE(Str(o, "serverMessage").empty());
        EXPECT_TRUE(Has(text.Out, "Błąd podczas łączenia z bazą danych.")) << text.Out;
        EXPECT_TRUE(Has(text.Out, "Przyczyna: " + Str(o, "diagnosis") + "\n")) << text.Out;
        EXPECT_TRUE(Has(text.Out, Str(o, "serverMessage"))) << "the server's message in full";
    }
}

// The Linux client library has neither named pipes nor SPX: the diagnosis names the protocol, not a
// file missing on the server.
TEST_F(Cli, NamedPipesAndSpxAreNotForThisComputer) {
    MakeSystemDatabase();
    for (const char* protocol : {"1", "2"}) {
        SCOPED_TRACE(protocol);
        const std::string file = Dir / "baza.set";
        WriteWholeFile(file, "[MAIN]\nREMOTE=1\nSERWER_NAME=127.0.0.1\nPROTOCOL_NAME=" +
                                 std::string(protocol) + "\nDATABASE_DIR=" + (Dir / "BAZA") + "\n");
        TRun text;
        const QJsonObject o = TestBothWays(file, 1, {}, &text);
        EXPECT_TRUE(Has(Str(o, "diagnosis"), *protocol == '1' ? "Protokołu NamedPipe" : "Protokołu SPX"))
            << Str(o, "diagnosis");
        EXPECT_TRUE(Has(text.Out, "Wybierz w ustawieniach protokół TCP.")) << text.Out;
    }
}

TEST_F(Cli, BadSettings) {
    const std::string file = Dir / "baza.set";
    WriteWholeFile(file, "[MAIN]\nREMOTE=1\nSERWER_NAME=\n");
    QJsonObject o = TestBothWays(file, 2);
    EXPECT_TRUE(Has(Str(o, "message"), "SERWER_NAME")) << Str(o, "message");
    WriteWholeFile(file, "[MAIN]\nREMOTE=1\nSERWER_NAME=srv\nPROTOCOL_NAME=7\n");
    o = TestBothWays(file, 2);
    EXPECT_TRUE(Has(Str(o, "message"), "PROTOCOL_NAME=7")) << Str(o, "message");
    // No password from the credential source: nothing is attempted.
    o = TestBothWays(RemoteSettings(ServerName(), Dir / "BAZA"), 2, {}, nullptr,
                     {{"ZELWAN_SYSKWR_PASSWORD", std::nullopt}});
    EXPECT_TRUE(Has(Str(o, "message"), "ZELWAN_SYSKWR_PASSWORD")) << Str(o, "message");
    // A settings file that cannot be read (a directory).
    o = TestBothWays(Dir / "BAZA", 2);
}

TEST_F(Cli, TimeoutOnAServerThatNeverAnswers) {
    TLoopbackSocket silent(true);
    const std::string settings = RemoteSettings("127.0.0.1/" + std::to_string(silent.Port()), Dir / "BAZA");
    TRun text;
    const QJsonObject o = TestBothWays(settings, 3, {"--timeout", "1"}, &text);
    EXPECT_TRUE(Has(Str(o, "message"), "Przekroczono czas oczekiwania")) << Str(o, "message");
    EXPECT_TRUE(Has(text.Out, "Przekroczono czas oczekiwania na połączenie z bazą danych (1 s)")) << text.Out;
    EXPECT_LT(text.Seconds, 10.0);
}

// SIGINT, SIGTERM and SIGHUP end a test that hangs on a silent server at once, the client library's own
// handlers notwithstanding: the exit code of the signal, a Polish line, and no thread of it left.
TEST_F(Cli, SignalsEndAHangingTestAtOnce) {
    TLoopbackSocket silent(true);
    const std::string settings = RemoteSettings("127.0.0.1/" + std::to_string(silent.Port()), Dir / "BAZA");
    const struct {
        int Signal;
        int Exit;
        const char* Name;
    } rows[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<std::string> threads;
        std::chrono::steady_clock::time_point signalled;
        const TRun r = RunZelwan({"--test", "--settings", settings}, Env, ZELWAN_PROGRAM, [&](pid_t pid) {
            // The attachment is under way once the client library's threads are there; give it time
            // to install its handlers.
            const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until &&
                   std::distance(std::filesystem::directory_iterator(tasks), {}) < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (const auto& t : std::filesystem::directory_iterator(tasks))
                threads.push_back("/proc/" + t.path().filename().string());
            signalled = std::chrono::steady_clock::now();
            ::kill(pid, row.Signal);
        });
        const double afterSignal =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        EXPECT_EQ(r.Exit, row.Exit) << r.Out << r.Err;
        EXPECT_LT(afterSignal, 2.0);
        EXPECT_TRUE(Has(r.Err, std::string("zelwan: przerwano sygnałem ") + row.Name)) << r.Err;
        EXPECT_GE(threads.size(), 3u) << "the attachment's threads were running";
        for (const std::string& t : threads)
            EXPECT_FALSE(std::filesystem::exists(t)) << t << " still runs";
    }
}

// A settings file that cannot be read is exit 2 with the reason, at once, for both commands, as text
// and as JSON: one that does not exist (named by --settings), one that is no regular file (a FIFO would
// hang the read for ever, /dev/zero would eat the memory), one larger than 1 MiB, a directory.
TEST_F(Cli, SettingsThatCannotBeReadAreExit2WithTheReasonAtOnce) {
    const std::string fifo = Dir / "potok.set";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string big = Dir / "duzy.set";
    WriteWholeFile(big, "[MAIN]\n" + std::string(1024 * 1024, ';'));
    const std::string socketFile = Dir / "gniazdo.set";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const struct {
        const char* name;
        std::string file;
        std::string reason;
    } cases[] = {
        {"missing", Dir / "brak.set", "Plik ustawień " + (Dir / "brak.set") + " nie istnieje."},
        {"FIFO", fifo, "Plik ustawień " + fifo + " nie jest zwykłym plikiem, tylko: potok nazwany (FIFO)."},
        {"/dev/zero", "/dev/zero",
         "Plik ustawień /dev/zero nie jest zwykłym plikiem, tylko: urządzenie znakowe."},
        {"socket", socketFile, "Plik ustawień " + socketFile + " nie jest zwykłym plikiem, tylko: gniazdo."},
        {"directory", Dir / "BAZA",
         "Plik ustawień " + (Dir / "BAZA") + " nie jest zwykłym plikiem, tylko: katalog."},
        {"over 1 MiB", big,
         "Plik ustawień " + big + " ma 1048583 bajtów, a plik ustawień nie bywa większy niż 1 MiB"},
    };
    for (const auto& c : cases)
        for (const char* command : {"--show", "--test"})
            for (const bool json : {false, true}) {
                const std::string name = std::string(c.name) + " " + command + (json ? " --json" : "");
                std::vector<std::string> args{command, "--settings", c.file};
                if (json)
                    args.push_back("--json");
                if (std::string(command) == "--test")
                    args.insert(args.end(), {"--timeout", "20"});
                const TRun r = RunZelwan(args, Env, ZELWAN_PROGRAM, {}, 30);
                EXPECT_EQ(r.Exit, 2) << name << "\n" << r.Out << r.Err;
                EXPECT_LT(r.Seconds, 10) << name;
                EXPECT_TRUE(Has(r.Err, "Błąd czytania ustawień dostępu do bazy danych.\n" + c.reason))
                    << name << "\n"
                    << r.Err;
                if (json) {
                    const QJsonObject o = Json(r);
                    EXPECT_FALSE(o.value("ok").toBool(true)) << name;
                    EXPECT_EQ(o.value("exitCode").toInt(), 2) << name;
                    EXPECT_TRUE(Has(Str(o, "message"), "Błędne ustawienia: " + c.reason))
                        << name << Str(o, "message");
                } else {
                    EXPECT_TRUE(Has(r.Out, "Błędne ustawienia: " + c.reason)) << name << "\n" << r.Out;
                }
            }
}

// --timeout covers the whole command, the load of the settings included: a settings file that takes
// 30 s to open (on a share that stopped answering; a preloaded library makes it so) ends with exit 3.
TEST_F(Cli, TheTimeoutCoversTheLoadOfTheSettings) {
    const std::string slow = Dir / "langsam.set";
    WriteWholeFile(slow, "[MAIN]\nREMOTE=0\n");
    TEnv env = Env;
    env["LD_PRELOAD"] = ZELWAN_SLOW_OPEN;
    // In the sanitizer build the preloaded library comes before the sanitizer's run time.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    for (const bool json : {false, true}) {
        std::vector<std::string> args{"--test", "--settings", slow, "--timeout", "1"};
        if (json)
            args.push_back("--json");
        const TRun r = RunZelwan(args, env, ZELWAN_PROGRAM, {}, 60);
        EXPECT_EQ(r.Exit, 3) << json << "\n" << r.Out << r.Err;
        EXPECT_LT(r.Seconds, 10) << json;
        const std::string said = "Przekroczono czas oczekiwania (1 s) na odczyt pliku ustawień " + slow + ".";
        if (json) {
            const QJsonObject o = Json(r);
            EXPECT_EQ(o.value("exitCode").toInt(), 3);
            EXPECT_EQ(Str(o, "message"), said);
        } else {
            EXPECT_EQ(r.Out, said + "\n");
        }
    }
}

// The terminal commands write and remove nothing beside the settings file: not a person's copies, not
// even what killed saves of the dialog left; a backup of an earlier, unfinished run of the dialog is
// only mentioned on the error stream.
TEST_F(Cli, TheTerminalCommandsRemoveNothingAndOnlyMentionAnEarlierRunsBackup) {
    MakeSystemDatabase();
    const std::string file = Dir / "baza.set";
    WriteWholeFile(file, "[MAIN]\nREMOTE=0\nDATABASE_DIR=" + (Dir / "BAZA") + "\n");
    WriteWholeFile(file + "~", "[MAIN]\nREMOTE=0\nDATABASE_DIR=/wczesniej\n");
    const pid_t dead = [] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        ::waitpid(pid, nullptr, 0);
        return pid;
    }();
    const std::vector<std::string> neighbours = {"baza.set.backup", "baza.set.240105", "baza.set~.kopia1",
                                                 ".baza.set.zelwan-" + std::to_string(dead) + "-AB12cd"};
    for (const std::string& n : neighbours)
        WriteWholeFile(Dir / n, "x");
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path()))
        if (e.is_regular_file())
            before[e.path().filename().string()] = ReadWholeFile(e.path());
    const std::string note = "Uwaga: obok pliku ustawień leży kopia " + file + "~ z przerwanego uruchomienia";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--show", "--settings", file},
                                                 {"--show", "--json", "--settings", file},
                                                 {"--test", "--settings", file},
                                                 {"--test", "--json", "--settings", file}}) {
        const TRun r = RunZelwan(args, Env);
        EXPECT_EQ(r.Exit, 0) << args[0] << "\n" << r.Out << r.Err;
        EXPECT_TRUE(Has(r.Err, note)) << args[0] << "\n" << r.Err;
        EXPECT_FALSE(Has(r.Out, "Uwaga")) << args[0] << "\n" << r.Out;
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(Dir.Path()))
            if (e.is_regular_file())
                after[e.path().filename().string()] = ReadWholeFile(e.path());
        EXPECT_EQ(after, before) << args[0];
    }
}
