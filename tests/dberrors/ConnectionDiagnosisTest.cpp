/*
 * Tests the diagnosis of failed database connections. ParseDatabaseName splits a database name
 * into host, port, TCP flag and path. DiagnoseConnectFailure turns a TConnectFacts record of probe
 * results, status code and server message into one fault and one sentence. DiagnosisSentences is
 * the table of sentence templates with their help texts, and every text produced must match one of
 * them. The decision test also requires each table sentence to be produced by at least one of its
 * rows. ConnectionDiagnosis is the string-level entry point, and it acts only for codes that
 * IsConnectFailureCode accepts.
 */
#include "dberrors/ConnectionDiagnosis.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(ConnectionDiagnosis, DatabaseNameForms) {
    struct Row {
        const char* Name;
        const char* Host;
        int Port;
        bool Tcp;
        const char* Path;
    } rows[] = {
        {"/srv/baza/systemkw.gdb", "", 0, false, "/srv/baza/systemkw.gdb"},
        {"srv:/data/systemkw.gdb", "srv", 3050, true, "/data/systemkw.gdb"},
        {"127.0.0.1/3051:/data/a.fdb", "127.0.0.1", 3051, true, "/data/a.fdb"},
        {"srv/gds_db:/data/a.fdb", "srv", 3050, true, "/data/a.fdb"},  // a service name: the default port
        {"srv:D:\\DANE\\a.gdb", "srv", 3050, true, "D:\\DANE\\a.gdb"}, // only the first colon splits
        {"\\\\srv\\D:\\DANE\\a.gdb", "srv", 0, false, "D:\\DANE\\a.gdb"},
        {"srv@/data/a.gdb", "srv", 0, false, "/data/a.gdb"},
        {"a.gdb", "", 0, false, "a.gdb"},
        {"", "", 0, false, ""},
    };
    for (const Row& r : rows) {
        // SCOPED_TRACE tags every failure inside the loop with the row's name, so a broken row
        // identifies itself.
        SCOPED_TRACE(r.Name);
        const TDatabaseAddress a = ParseDatabaseName(r.Name);
        EXPECT_EQ(a.Host, r.Host);
        EXPECT_EQ(a.Port, r.Port);
        EXPECT_EQ(a.Tcp, r.Tcp);
        EXPECT_EQ(a.Path, r.Path);
    }
}

namespace {
// A TCP name with an explicit port 3051, so the port sentences can be checked to quote that port
// rather than the default.
TConnectFacts Remote(int code) {
    TConnectFacts f;
    f.IBErrorCode = code;
    f.Address = ParseDatabaseName("srv/3051:/data/systemkw.gdb");
    f.LibraryFile = "libfbclient.so.2";
    return f;
}
// A plain path makes Address.Tcp false. LockDir and UserName are filled because the lock-directory
// sentence quotes them, as in "sudo adduser jan firebird".
TConnectFacts Local(int code) {
    TConnectFacts f;
    f.IBErrorCode = code;
    f.Address = ParseDatabaseName("/data/systemkw.gdb");
    f.LibraryFile = "libfbclient.so.2";
    f.LockDir = "/tmp/firebird";
    f.UserName = "jan";
    return f;
}
// The table's sentence that text was made from: its blanks match anything, the rest word for word.
int SentenceOf(const std::string& text) {
    // Returns the index of the first matching template, or -1 when none matches. With two
    // templates that both match, the lower index wins.
    const auto table = DiagnosisSentences();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Escapes regex metacharacters first, so literal parts match exactly, then turns each
        // {name} blank into .*. For example, "port {port} of {host}." becomes "port .* of .*\.".
        // regex_match must cover the whole text, so a sentence with extra words matches nothing.
        const std::string pattern =
            std::regex_replace(std::regex_replace(table[i].Text, std::regex(R"([.^$|()\[\]*+?\\])"), "\\$&"),
                               std::regex(R"(\{[a-z]+\})"), ".*");
        if (std::regex_match(text, std::regex(pattern)))
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

// Which fault wins when several facts point somewhere; the probes outrank the status code because a
// network failure's code says only that the request failed.
TEST(ConnectionDiagnosis, DecisionFromFacts) {
    // Each status code is named by the role it plays in the rows below.
    constexpr int network = 335544721, login = 335544472, io = 335544344, lockDir = 335544992;
    struct Row {
        const char* Name;
        TConnectFacts Facts;
        TConnectFault Fault;
        const char* Fragment;
    };
    std::vector<Row> rows;
    {
        TConnectFacts f = Remote(0);
        // The library failure must win even though the host also fails to resolve.
        f.LibraryLoads = false;
        f.HostResolves = false;
        rows.push_back({"library before anything", f, cfLibraryMissing, "„libfbclient.so.2”"});
    }
    {
        TConnectFacts f = Remote(network);
        f.HostResolves = false;
        rows.push_back({"unresolved host", f, cfHostUnknown, "Nazwa serwera „srv”"});
    }
    {
        TConnectFacts f = Remote(network);
        f.Port = platform::TPortState::psRefused;
        rows.push_back({"port refused", f, cfNoListener, "na porcie 3051 serwera „srv”"});
    }
    {
        TConnectFacts f = Remote(network);
        f.Port = platform::TPortState::psNoAnswer;
        f.PortTimeoutMs = 1500;
        rows.push_back({"port silent", f, cfNoListener, "w ciągu 1500 ms"});
    }
    {
        TConnectFacts f = Remote(network);
        f.TimedOutSeconds = 15;
        // With no port verdict but a 15 s timeout, the fault is cfNoAnswer, and the sentence
        // quotes both the port and the seconds.
        rows.push_back({"a port that takes the connection and stays silent", f, cfNoAnswer,
                        "Na porcie 3051 serwera „srv” coś przyjmuje połączenia, ale nie odpowiedziało jak "
                        "serwer Firebird w ciągu 15 s"});
    }
    {
        TConnectFacts f = Local(network);
        f.TimedOutSeconds = 15;
        rows.push_back({"a silent server without a port", f, cfNoAnswer, "nie odpowiedział w ciągu 15 s"});
    }
    rows.push_back({"login", Remote(login), cfLogin, "odrzucił użytkownika lub hasło"});
    {
        TConnectFacts f = Remote(io);
        f.Message = "I/O error during \"open\" operation for file \"/data/systemkw.gdb\"\r\n"
                    "-Error while trying to open file\r\n-No such file or directory\r\n";
        rows.push_back({"remote file missing", f, cfFileMissing, "na serwerze „srv”"});
    }
    {
        TConnectFacts f = Remote(io);
        f.Message = "I/O error during \"open\" operation\r\n-Permission denied\r\n";
        // Permission denied is not the missing-file message, so the rules give no fault and an
        // empty text.
        rows.push_back({"remote file unreadable is no missing file", f, cfUnknown, ""});
    }
    {
        TConnectFacts f = Local(io);
        f.LocalFileExists = false;
        rows.push_back({"local file missing", f, cfFileMissing, "na tym komputerze"});
    }
    {
        TConnectFacts f = Local(io);
        f.LocalFileExists = false;
        // With both the file missing and the lock directory unwritable, the lock directory is
        // reported.
        f.LockDirWritable = false;
        rows.push_back({"lock directory before the file", f, cfLockDir, "sudo adduser jan firebird"});
    }
    rows.push_back({"the server's own lock code", Local(lockDir), cfLockDir, "„/tmp/firebird”"});
    {
        TConnectFacts f = Local(login);
        // The login code outranks an unwritable lock directory.
        f.LockDirWritable = false;
        rows.push_back({"a login failure is not the lock directory", f, cfLogin, "hasło"});
    }
    rows.push_back({"a local file that is there", Local(io), cfUnknown, ""});
    {
        TConnectFacts f = Remote(network);
        f.Address = ParseDatabaseName("\\\\srv\\D:\\a.gdb");
        f.Port = platform::TPortState::psNoAnswer; // not probed: named pipes have no TCP port
        rows.push_back({"named pipes: the protocol, no port verdict", f, cfProtocol,
                        "Protokołu NamedPipe nie można używać z tego komputera"});
    }
    {
        // The client opens the whole name as a local file, which is missing: the protocol is the cause.
        TConnectFacts f = Remote(io);
        f.Address = ParseDatabaseName("srv@/data/a.gdb");
        f.Message = "I/O error during \"open\" operation\r\n-No such file or directory\r\n";
        f.LocalFileExists = false;
        rows.push_back({"SPX: the protocol, not the file", f, cfProtocol, "„srv@/data/a.gdb”"});
    }
    // Indexes of the table sentences produced. The check after the loop means any new table
    // sentence needs a row here that produces it.
    std::set<int> said;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const TConnectDiagnosis d = DiagnoseConnectFailure(r.Facts);
        EXPECT_EQ(d.Fault, r.Fault);
        EXPECT_NE(d.Text.find(r.Fragment), std::string::npos) << d.Text;
        // The text is empty exactly when the fault is cfUnknown.
        EXPECT_EQ(d.Text.empty(), r.Fault == cfUnknown);
        if (!d.Text.empty()) {
            // Every sentence said is one of the table, which the help shows, of the fault it names.
            const int i = SentenceOf(d.Text);
            ASSERT_GE(i, 0) << d.Text;
            // The matched template must belong to the same fault the diagnosis reports.
            EXPECT_EQ(DiagnosisSentences()[i].Fault, d.Fault);
            said.insert(i);
        }
    }
    EXPECT_EQ(said.size(), DiagnosisSentences().size()) << "a sentence of the table that no case says";
}

// Each sentence has its entry in the help; every fault but the unknown one has a sentence.
TEST(ConnectionDiagnosis, EverySentenceHasItsHelp) {
    std::set<TConnectFault> faults;
    for (const TDiagnosisSentence& s : DiagnosisSentences()) {
        SCOPED_TRACE(s.Text);
        // The help must be longer than 60 bytes. size() counts bytes, so each Polish letter counts
        // twice.
        EXPECT_GT(std::string(s.Help).size(), 60u);
        faults.insert(s.Fault);
    }
    for (TConnectFault f : {cfLibraryMissing, cfHostUnknown, cfNoListener, cfLogin, cfFileMissing, cfLockDir,
                             cfProtocol, cfNoAnswer})
        EXPECT_TRUE(faults.count(f)) << static_cast<int>(f);
    EXPECT_FALSE(faults.count(cfUnknown));
}

TEST(ConnectionDiagnosis, ProbesOnlyForAttachmentFailures) {
    // A statement's error (a unique key violation) gets no sentence and runs no probe, even with a
    // library that would not load.
    EXPECT_FALSE(IsConnectFailureCode(335544665));
    // Even a host and a library that would both fail change nothing here, because no probe runs.
    EXPECT_EQ(ConnectionDiagnosis("nosuchhost.invalid:/x.gdb", 335544665, "", "no-such-library.so"), "");
    EXPECT_TRUE(IsConnectFailureCode(0));
    // Code 0 counts as a connection failure, so the unloadable library is probed and named in the
    // text.
    EXPECT_NE(ConnectionDiagnosis("nosuchhost.invalid:/x.gdb", 0, "", "no-such-library.so")
                  .find("no-such-library.so"),
              std::string::npos);
}
