// zelwan_bench: the benchmark of the client layer against the raw C API and the peer libraries, and
// of the program's start-up against a bare Qt dialog (scripts/bench.sh builds and runs it).
//
// It starts a private Firebird server (the tests' fixture), makes the database with the table of the
// fetch cases, and measures every case and implementation in processes of their own, in interleaved
// rounds (the order of the implementations turns from round to round), so that a change of the
// machine's load falls on all of them alike. Three passes:
//   - time: wall time and client CPU of every repetition, the median over all rounds;
//   - instructions: the same repetitions under callgrind, which counts the same on a busy machine;
//   - round trips: one repetition each while tcpdump captures the loopback (needs root).
// The table goes to standard output as Markdown.

#include "BenchRunners.h"
#include "FbTestServer.h"
#include "RoundTrips.h"

#include "core/Encoding.h"
#include "fbclient/FbDatabase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ---- the cases

// Worker: a runner's repetitions inside one process. ProgramStart, Process: one run of a program
// is one repetition, measured from outside as a monitor would (a Process case also by round trips).
enum class TCaseKind { Worker, ProgramStart, Process };

// One implementation of a case. Together with the case's Key, its Key names the case's entry in
// FResults, so two implementations of one case need different keys.
struct TImplementation {
    const char* Key;     // the runner's implementation key, or the program for a start case
    const char* Label;   // as the table shows it
    const char* Program; // the program that runs it, beside this one; empty: this program
    bool Reference;      // the ratios of the case are to this one
};

// One group of rows of the table. For a Worker case one process runs all Repetitions and reports a
// sample for each. For a ProgramStart or Process case, each repetition is a separate run of the
// program, so Repetitions is the number of processes per round.
struct TBenchCase {
    // Shown before Title in the table, and accepted by --cases as well as Key.
    const char* Number;
    // The first half of the FResults key and the worker's case argument. For a Process case it
    // also names the settings file Command passes (test-tcp.set, test-embedded.set).
    const char* Key;
    const char* Title;
    TCaseKind Kind;
    int Repetitions;          // per process and round
    int CallgrindRepetitions; // per process under callgrind
    std::vector<TImplementation> Implementations;
    // The calls one repetition makes, for a case measured per call: times and instructions are
    // shown divided by it.
    int CallsPerRepetition = 1;
};

// These programs are looked for beside this one. When one is absent, ProgramOf finds nothing and
// the implementation is marked "not built" in the first round instead of stopping the run.
constexpr const char* kSoci = "zelwan_bench_soci";
constexpr const char* kRawTest = "zelwan_bench_rawtest";
constexpr const char* kQibase = "zelwan_bench_qibase";

// The rows of the table. A new case gets a row here and its runners in BenchRunners.h's lists.
const std::vector<TBenchCase> kCases = {
    {"1",
     "attach",
     "attach + detach (Open and Close; the server clock on every attach)",
     TCaseKind::Worker,
     10,
     3,
     {{"zelwan", "Zelwan", "", false},
      {"raw", "raw C API, the same calls", "", true},
      {"raw-bare", "raw C API, attach and detach alone", "", false},
      {"soci", "SOCI (Firebird backend)", kSoci, false},
      {"qibase", "Qt QIBASE", kQibase, false}}},
    {"2",
     "connect-test",
     "the connection test's database work: a TkwDatabase of its own, its six settings, PrepareParams, "
     "Connected (attach, dialect, server clock, version), release",
     TCaseKind::Worker,
     10,
     3,
     {{"zelwan", "Zelwan", "", false},
      {"raw", "raw C API, the same calls", "", true},
      {"soci", "SOCI (Firebird backend)", kSoci, false},
      {"qibase", "Qt QIBASE", kQibase, false}}},
    {"3",
     "fetch",
     "fetch of 100 000 rows, every value as text (TFbQuery, AsString)",
     TCaseKind::Worker,
     2,
     1,
     {{"zelwan", "Zelwan", "", false},
      {"raw", "raw C API loop", "", true},
      {"soci", "SOCI (Firebird backend)", kSoci, false},
      {"qibase", "Qt QIBASE", kQibase, false}}},
    {"4",
     "dataset-fetch",
     "fetch of 100 000 rows through the client dataset (Open, every row and value as text, Close)",
     TCaseKind::Worker,
     2,
     1,
     {{"zelwan", "Zelwan", "", false}, {"raw", "raw C API loop", "", true}}},
    {"4b",
     "dataset-fetch-wide",
     "the same through the client dataset from a table whose text column is VARCHAR(1000) (the same values)",
     TCaseKind::Worker,
     2,
     1,
     {{"zelwan", "Zelwan", "", false}, {"raw", "raw C API loop", "", true}}},
    {"5",
     "start",
     "program start to the dialog shown (offscreen platform)",
     TCaseKind::ProgramStart,
     2,
     1,
     {{"zelwan", "zelwan", "zelwan", false},
      {"design", "the same .ui design, fonts and pictures, no program logic", "zelwan_bench_design", false},
      {"bare", "bare Qt dialog", "zelwan_bench_dialog", true}}},
    // No peer: neither SOCI nor QIBASE translates a server error; both hand over the client
    // library's English text.
    {"6",
     "translate",
     "the error translation of a real foreign-key violation (FK_ADRES_KRAJADR_KRAJ), per call",
     TCaseKind::Worker,
     10,
     2,
     {{"zelwan", "Zelwan: IbErrorToStr (the key's sentence from the message tables)", "", false},
      {"zelwan-check", "Zelwan: IbErrorToStr of a CHECK violation (the status row's template pair filled)",
       "", false},
      {"zelwan-whole", "Zelwan: the error made from the status vector, then IbErrorToStr", "", false},
      {"raw", "raw C API: fb_interpret of the same status vector", "", true},
      {"raw-whole", "raw C API: isc_sqlcode, isc_sql_interprete and fb_interpret of it", "", false}},
     kBenchTranslationCalls},
    {"7",
     "test-tcp",
     "zelwan --test as a process, a server over loopback TCP (the settings read, the attach, dialect "
     "and version, server clock, detach, the answer printed)",
     TCaseKind::Process,
     5,
     1,
     {{"zelwan", "zelwan --test", "zelwan", false},
      {"raw", "raw C program, the same client calls, then _exit", kRawTest, true}}},
    {"8",
     "test-embedded",
     "zelwan --test as a process, a local database through the embedded engine",
     TCaseKind::Process,
     5,
     1,
     {{"zelwan", "zelwan --test", "zelwan", false},
      {"raw", "raw C program, the same client calls, then _exit", kRawTest, true}}},
};

// The cases where the client layer and the raw loop must read the same texts.
constexpr const char* kCheckedCases[] = {"fetch", "dataset-fetch", "dataset-fetch-wide"};

// ---- processes

struct TProcessResult {
    // Stays -1 until the child is reaped. After that it holds the exit status, or 128 plus the
    // signal number for a killed child, as a shell reports it.
    int Code = -1;
    std::string Output;
    std::string Errors;
    // Counted from just before fork until the child is reaped, so it includes fork, exec and
    // loading.
    double WallSeconds = 0;
    double CpuSeconds = 0; // user and system time of the process
};

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// An unopened file gives an empty string, since the copy from its buffer yields no characters.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program (no shell) with the environment changed as given; collects its standard output, its
// errors (through a file), its exit code, wall time and CPU.
TProcessResult RunProcess(const std::vector<std::string>& argv, const TEnvironment& changes,
                          const fs::path& errorsFile) {
    // The child's environment is every variable of this process whose name is not among the
    // changes, followed by every change. A change therefore replaces a variable instead of adding
    // a second one: QT_QPA_PLATFORM given here overrides an inherited one, while PATH passes
    // through.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The name runs up to the first '='; an entry without one is taken whole.
        const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
        if (std::none_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == name; }))
            envStrings.emplace_back(*e);
    }
    for (const auto& [name, value] : changes)
        envStrings.push_back(name + "=" + value);
    // execve wants null-terminated arrays of mutable char*. These point into envStrings and
    // argCopy, which live until the function returns, past the exec in the child.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    // With O_CLOEXEC the pipe ends close in the child on exec. Only the dup2 copy on descriptor 1
    // survives, because a dup2 target does not keep the flag. Once the child and its descendants
    // exit, the parent's read reaches end of file.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Standard error goes to a file rather than a second pipe. Reading standard output alone to
    // its end therefore cannot stall on an unread error pipe.
    const int errFd = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The clock starts before fork so the wall time covers the child's whole life as seen from
    // outside.
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // In the child: standard output goes into the pipe and standard error into the file, then
    // execve runs without a PATH search, so args[0] must be a path. If exec fails, _exit(127)
    // makes the parent see exit code 127.
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (errFd >= 0)
            ::dup2(errFd, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (errFd >= 0)
        ::close(errFd);
    TProcessResult result;
    char buffer[4096];
    // This reads to end of file. It ends only because the parent closed its own write end just
    // above; otherwise the read would wait forever after the child exits.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.Output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills usage with that child's resource use. It is retried when a
    // signal interrupts it.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // User plus system time. Example: user 1 s 200000 µs and system 0 s 900000 µs give 1 + 1.1 =
    // 2.1 s.
    result.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Example: a child killed by SIGSEGV (11) reports 139.
    result.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The errors file is read only after the child is reaped, so it holds all the child wrote.
    result.Errors = ReadWholeFile(errorsFile);
    return result;
}

// A realtime clock, not the steady one, because these instants are compared with the capture's
// packet times and the workers' realtime sample bounds.
std::int64_t RealtimeNs() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    // Example: 2 s and 5 ns give 2000000005 ns.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The directory of the running executable, through the Linux /proc link. zelwan and the peer
// programs are looked for there.
fs::path OwnDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Searches like a shell: the first directory in PATH holding an executable of that name wins.
// Empty entries are skipped, and a fixed list is used when PATH is unset.
std::optional<fs::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return fs::path(dir) / name;
    return std::nullopt;
}

// ---- what is measured

struct TSample {
    // Converted from the nanoseconds the worker prints.
    double Wall = 0, Cpu = 0;        // seconds
    std::int64_t Start = 0, End = 0; // realtime ns, for the capture
};

// Everything gathered for one case and implementation over all passes. Wall and Cpu get one value
// per repetition per round, already divided by CallsPerRepetition.
struct TMeasurement {
    std::vector<double> Wall, Cpu;
    std::optional<double> Instructions; // per repetition
    std::optional<int> RoundTrips;
    // The worker's line describing what it read. For kCheckedCases, Report and Run compare it
    // between zelwan and raw.
    std::string Check;
    double BytesPerRow = 0; // the heap a row kept took, for the runners that measure it
    // Once set, every later round and pass skips this entry, and Report prints the first line of
    // this text instead of numbers.
    std::string Failure;    // why there are no numbers
};

struct TWorkerRun {
    std::vector<TSample> Samples;
    std::string Check;
    double BytesPerRow = 0;
};

// Reads the worker's lines. "sample W C S E" gives nanosecond integers; for example "sample
// 2500000 2000000 S E" becomes 0.0025 s wall and 0.002 s CPU. "check ..." keeps the rest of the
// line, "bytes-per-row N" gives a double, and any other line is ignored.
TWorkerRun ParseWorkerOutput(const std::string& output) {
    TWorkerRun run;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a starts-with test.
        if (line.rfind("sample ", 0) == 0) {
            long long wall = 0, cpu = 0, start = 0, end = 0;
            // Offset 7 skips "sample "; any field sscanf cannot read stays 0.
            std::sscanf(line.c_str() + 7, "%lld %lld %lld %lld", &wall, &cpu, &start, &end);
            run.Samples.push_back({wall / 1e9, cpu / 1e9, start, end});
        } else if (line.rfind("check ", 0) == 0) {
            // If the worker prints several check lines, the last one is kept.
            run.Check = line.substr(6);
        } else if (line.rfind("bytes-per-row ", 0) == 0) {
            run.BytesPerRow = std::strtod(line.c_str() + 14, nullptr);
        }
    }
    return run;
}

// The "totals:" line of a callgrind output file: the instructions collected. (Its "summary:" line
// stays 0 when collection was switched on by the program.)
std::optional<double> CallgrindTotal(const fs::path& file) {
    // A missing output file, as after a failed valgrind run, gives nullopt.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("totals:", 0) == 0)
            return std::strtod(line.c_str() + 7, nullptr);
    return std::nullopt;
}

// Sorts a copy. With an odd count it takes the middle value; with an even count, the mean of the
// two middle values. Example: {3, 1, 2, 10} sorts to 1, 2, 3, 10 and gives 2.5. An empty list
// gives NaN, which the formatters turn into "n/a" or a blank ratio.
double Median(std::vector<double> values) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The spread of the samples: the interquartile range over the median, in percent.
double Spread(std::vector<double> values) {
    // With fewer than four samples the spread is NaN and Report leaves the column blank. Example:
    // samples 1..8 give q1 = values[2] = 3, q3 = values[6] = 7 and median 4.5, so the spread is
    // 100 × 4 / 4.5 ≈ 89 %.
    if (values.size() < 4)
        return NAN;
    std::sort(values.begin(), values.end());
    const double q1 = values[values.size() / 4];
    const double q3 = values[values.size() * 3 / 4];
    return 100 * (q3 - q1) / Median(values);
}

// ---- the benchmark

struct TOptions {
    // main raises any --rounds value below 1 to 1.
    int Rounds = 5;
    bool Callgrind = true;
    bool RoundTrips = true;
    // Entries may be case keys or numbers; Selected accepts either.
    std::vector<std::string> Cases; // empty: all
    // Leaves FDir in place after the run, with its databases, errors files and captures.
    bool Keep = false;
};

// Run drives the passes in order: temporary directory, SetUpServer, SetUpProgramCopies, an
// unmeasured warm-up, TimeRound once per round, CountRoundTrips, CountInstructions, then Report.
// Every pass reads and writes FResults, keyed by case key and implementation key. A Failure set
// while timing makes the later passes skip that entry.
class TBench {
public:
    explicit TBench(TOptions options) : FOptions(std::move(options)) {}
    int Run();

private:
    // Example: "--cases 3,attach" selects the fetch case by number and the attach case by key.
    bool Selected(const TBenchCase& c) const {
        return FOptions.Cases.empty() ||
               std::find(FOptions.Cases.begin(), FOptions.Cases.end(), c.Key) != FOptions.Cases.end() ||
               std::find(FOptions.Cases.begin(), FOptions.Cases.end(), c.Number) != FOptions.Cases.end();
    }
    void SetUpServer();
    void SetUpProgramCopies();
    std::optional<fs::path> ProgramOf(const TBenchCase& c, const TImplementation& impl) const;
    std::vector<std::string> Command(const TBenchCase& c, const TImplementation& impl, int repetitions) const;
    TEnvironment Environment(const TBenchCase& c) const;
    void TimeRound(int round);
    void CountInstructions();
    void CountRoundTrips();
    void Report() const;
    // operator[] creates an empty entry on first use. Find never creates one, so Report shows "not
    // run" for a pair no pass touched.
    TMeasurement& At(const TBenchCase& c, const TImplementation& impl) { return FResults[{c.Key, impl.Key}]; }
    const TMeasurement* Find(const char* caseKey, const char* implKey) const {
        const auto it = FResults.find({caseKey, implKey});
        return it == FResults.end() ? nullptr : &it->second;
    }

    TOptions FOptions;
    fs::path FDir;
    // The private server lives under FDir. SetUpServer copies its environment into this process
    // before starting it.
    std::unique_ptr<TFbTestServer> FServer;
    std::string FDatabase;
    // Run releases both held attachments before resetting FServer, so the server is not stopped
    // under open attachments.
    std::unique_ptr<TFbDatabase> FHolder;
    std::unique_ptr<TFbDatabase> FTestHolder; // keeps the system database of test-tcp open
    std::string FTestDatabaseTcp, FTestDatabaseLocal;
    std::string FServerVersion;
    std::map<std::pair<std::string, std::string>, TMeasurement> FResults;
    // Numbers the errors files, so each measured run writes a file of its own in FDir.
    int FErrorNumber = 0;
};

void TBench::SetUpServer() {
    // The instance lives under FDir and goes with it unless --keep is given.
    FServer = std::make_unique<TFbTestServer>(FDir / "instance");
    // setenv overwrites existing values, so this process uses the fixture's settings for every
    // later client call, including the holders' Open.
    for (const auto& [name, value] : FServer->Environment())
        ::setenv(name.c_str(), value.c_str(), 1);
    FServer->Start();
    const std::string path = (FDir / "bench.fdb").string();
    CreateFbTestDatabase(*FServer, path);
    // 100 000 rows made by the server itself. The texts are Polish in Windows-1250, the connection's
    // character set; their lengths vary, some timestamps fall at midnight, amounts of both signs end
    // in zeros now and then.
    const std::string fill =
        Utf8ToCp1250("execute block as\n"
                     "  declare k integer = 0;\n"
                     "begin\n"
                     "  while (k < 100000) do begin\n"
                     "    insert into BENCH_ROWS values (:k, :k * 1000000007 - 50000000000000,\n"
                     "      substring('Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ źdźbło żółw' from mod(:k, 11) + 1 for 12 "
                     "+ mod(:k, 13)) || :k,\n"
                     "      (:k * 7919 - 400000000) * 0.01,\n"
                     "      dateadd(:k * 7919 second to timestamp '2024-01-01 00:00:00'));\n"
                     "    k = k + 1;\n"
                     "  end\n"
                     "end");
    // The statements run in order. BENCH_ROWS is filled before BENCH_WIDE copies it, so both
    // tables hold the same values. The ADRES row refers to KRAJ 1, so deleting that country
    // violates the key named by kBenchForeignKeyName.
    ExecuteFbTestSql(
        *FServer, path,
        {"create table BENCH_ROWS (i integer not null primary key, bi bigint, v varchar(30),"
         " n numeric(15,2), ts timestamp)",
         fill,
         "create table BENCH_WIDE (i integer not null primary key, bi bigint, v varchar(1000),"
         " n numeric(15,2), ts timestamp)",
         "insert into BENCH_WIDE select i, bi, v, n, ts from BENCH_ROWS",
         // The server errors of the translation case: a country still used by an
         // address, and a table whose CHECK refuses a negative amount.
         "create table KRAJ (KRAJ_ID integer not null primary key)",
         "create table ADRES (ID integer not null primary key, KRAJ_ID integer,"
         " constraint " +
             std::string(kBenchForeignKeyName) + " foreign key (KRAJ_ID) references KRAJ (KRAJ_ID))",
         "create table BENCH_CHECKED (AMOUNT integer constraint CHK_BENCH_AMOUNT check (AMOUNT >= 0))",
         "insert into KRAJ values (1)", "insert into ADRES values (1, 1)"});
    // The server's name for the file. Workers receive it as ZELWAN_BENCH_DATABASE.
    FDatabase = FServer->TcpName(path);
    // One attachment held through the whole run keeps the database open in the server, so that no
    // case pays for opening the file and the page cache stays warm.
    FHolder = std::make_unique<TFbDatabase>();
    FHolder->SetDBName(FDatabase);
    FHolder->SetDBParams(FbTestParams());
    FHolder->Open();
    // Read once here for the report's heading line.
    FServerVersion = FHolder->FirebirdVersionText();

    // The suite's system database for the cases of zelwan --test: one reached through the server (kept
    // open, like the others), one that only the embedded engine opens (the server would hold it
    // exclusively).
    for (const char* dir : {"tcp", "embedded"}) {
        // Each directory holds its own systemkw.gdb, and the matching settings file points
        // DATABASE_DIR at that directory.
        fs::create_directories(FDir / dir);
        CreateFbTestDatabase(*FServer, (FDir / dir / "systemkw.gdb").string());
    }
    // Reached through the server by its TCP name. The embedded copy below is a plain file path.
    FTestDatabaseTcp = FServer->TcpName((FDir / "tcp" / "systemkw.gdb").string());
    FTestDatabaseLocal = (FDir / "embedded" / "systemkw.gdb").string();
    // Only the TCP copy is held open; the embedded one stays unattached, as the comment above
    // requires.
    FTestHolder = std::make_unique<TFbDatabase>();
    FTestHolder->SetDBName(FTestDatabaseTcp);
    FTestHolder->SetDBParams(FbTestParams());
    FTestHolder->Open();
}

void TBench::SetUpProgramCopies() {
    // The program keeps baza.set beside itself: a copy alone in a directory of its own starts as on a
    // fresh workstation.
    fs::create_directories(FDir / "app" / "alone");
    fs::create_directories(FDir / "app" / "config");
    const fs::path program = OwnDirectory() / "zelwan";
    // When zelwan is not built, no copy is made. ProgramOf then finds nothing, and the start
    // case's zelwan row fails as "not built".
    if (fs::exists(program))
        fs::copy_file(program, FDir / "app" / "alone" / "zelwan", fs::copy_options::overwrite_existing);
    std::ofstream(FDir / "app" / "test-tcp.set")
        << "[MAIN]\nREMOTE=1\nSERWER_NAME=127.0.0.1/" << FServer->Port()
        << "\nPROTOCOL_NAME=0\nDATABASE_DIR=" << (FDir / "tcp").string() << "\nDATABASE_FILE_EXT=.gdb\n";
    std::ofstream(FDir / "app" / "test-embedded.set")
        << "[MAIN]\nREMOTE=0\nDATABASE_DIR=" << (FDir / "embedded").string() << "\nDATABASE_FILE_EXT=.gdb\n";
}

// The start case's zelwan runs from its lone copy. Any other named program runs from this
// program's directory. An empty Program means this program itself, run as a worker. A missing file
// gives nullopt.
std::optional<fs::path> TBench::ProgramOf(const TBenchCase& c, const TImplementation& impl) const {
    fs::path program;
    if (c.Kind == TCaseKind::ProgramStart && std::strcmp(impl.Program, "zelwan") == 0)
        program = FDir / "app" / "alone" / "zelwan";
    else
        program = *impl.Program ? OwnDirectory() / impl.Program : fs::read_symlink("/proc/self/exe");
    if (!fs::exists(program))
        return std::nullopt;
    return program;
}

std::vector<std::string> TBench::Command(const TBenchCase& c, const TImplementation& impl,
                                         int repetitions) const {
    std::vector<std::string> command = {ProgramOf(c, impl)->string()};
    // For a Process case the raw program takes only the database name, TCP or local according to
    // the case key. zelwan instead gets --test and the case's settings file. The repetitions
    // argument is not used for these cases.
    if (c.Kind == TCaseKind::Process) {
        if (std::strcmp(impl.Program, kRawTest) == 0)
            command.push_back(std::strcmp(c.Key, "test-tcp") == 0 ? FTestDatabaseTcp : FTestDatabaseLocal);
        else
            command.insert(command.end(),
                           {"--test", "--settings", (FDir / "app" / (std::string(c.Key) + ".set")).string()});
    }
    // Example: "--worker fetch raw 2". main hands this form to RunBenchWorker before reading any
    // option.
    if (c.Kind == TCaseKind::Worker) {
        command.push_back("--worker");
        command.push_back(c.Key);
        command.push_back(impl.Key);
        command.push_back(std::to_string(repetitions));
    }
    return command;
}

// Start cases get only the offscreen Qt platform, the quit-when-shown switch, and configuration
// and registry paths under FDir/app. Process cases get the server environment, the password and
// the same paths. Worker cases get the server environment plus the instance directory and the
// database name. RunProcess lets these replace any inherited values.
TEnvironment TBench::Environment(const TBenchCase& c) const {
    if (c.Kind == TCaseKind::ProgramStart) {
        const fs::path app = FDir / "app";
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"ZELWAN_QUIT_WHEN_SHOWN", "1"},
                {"XDG_CONFIG_HOME", (app / "config").string()},
                {"ZELWAN_REGISTRY_USER", (app / "user.reg").string()},
                {"ZELWAN_REGISTRY_MACHINE", (app / "machine.reg").string()}};
    }
    TEnvironment env = FServer->Environment();
    if (c.Kind == TCaseKind::Process) {
        const fs::path app = FDir / "app";
        env.emplace_back("ZELWAN_SYSKWR_PASSWORD", FbTestPassword());
        env.emplace_back("XDG_CONFIG_HOME", (app / "config").string());
        env.emplace_back("ZELWAN_REGISTRY_USER", (app / "user.reg").string());
        env.emplace_back("ZELWAN_REGISTRY_MACHINE", (app / "machine.reg").string());
        return env;
    }
    env.emplace_back("ZELWAN_FB_INSTANCE", FServer->Dir().string());
    env.emplace_back("ZELWAN_BENCH_DATABASE", FDatabase);
    return env;
}

void TBench::TimeRound(int round) {
    for (const TBenchCase& c : kCases) {
        if (!Selected(c))
            continue;
        const std::size_t count = c.Implementations.size();
        for (std::size_t k = 0; k < count; ++k) {
            // The order rotates from round to round. With four implementations, round 0 runs 0, 1,
            // 2, 3 and round 1 runs 1, 2, 3, 0, so each comes first once in every four rounds.
            const TImplementation& impl = c.Implementations[(k + static_cast<std::size_t>(round)) % count];
            TMeasurement& m = At(c, impl);
            // A failure in an earlier round keeps the entry out of every later round.
            if (!m.Failure.empty())
                continue;
            // Recorded as a failure, so no later pass tries the missing program either.
            if (!ProgramOf(c, impl)) {
                m.Failure = "not built";
                continue;
            }
            // One file per implementation per round. The separate runs of a non-worker case share
            // it, and each run truncates it.
            const fs::path errors = FDir / ("errors-" + std::to_string(++FErrorNumber));
            if (c.Kind != TCaseKind::Worker) {
                // Each repetition is its own process. The first non-zero exit stops this
                // implementation's repetitions for good, and Report then shows the failure instead
                // of the values already collected.
                for (int i = 0; i < c.Repetitions; ++i) {
                    const TProcessResult r = RunProcess(Command(c, impl, 1), Environment(c), errors);
                    if (r.Code != 0) {
                        m.Failure = "exit " + std::to_string(r.Code) + ": " + r.Errors;
                        break;
                    }
                    m.Wall.push_back(r.WallSeconds);
                    m.Cpu.push_back(r.CpuSeconds);
                }
                continue;
            }
            // One process runs all the repetitions. An exit of 0 that prints no sample line still
            // counts as a failure.
            const TProcessResult r = RunProcess(Command(c, impl, c.Repetitions), Environment(c), errors);
            const TWorkerRun run = ParseWorkerOutput(r.Output);
            if (r.Code != 0 || run.Samples.empty()) {
                m.Failure = "exit " + std::to_string(r.Code) + ": " + r.Errors;
                continue;
            }
            for (const TSample& s : run.Samples) {
                // Per call. Example: a 0.02 s repetition making 1000 calls is recorded as 20 µs.
                m.Wall.push_back(s.Wall / c.CallsPerRepetition);
                m.Cpu.push_back(s.Cpu / c.CallsPerRepetition);
            }
            // Overwritten every round, so the last round's values are kept.
            m.Check = run.Check;
            m.BytesPerRow = run.BytesPerRow;
        }
    }
}

void TBench::CountInstructions() {
    const auto valgrind = FindOnPath("valgrind");
    if (!valgrind) {
        std::fprintf(stderr, "valgrind is not installed: no instruction counts\n");
        return;
    }
    for (const TBenchCase& c : kCases) {
        if (!Selected(c))
            continue;
        for (const TImplementation& impl : c.Implementations) {
            TMeasurement& m = At(c, impl);
            if (!m.Failure.empty())
                continue;
            // One output file per case and implementation, named by their keys.
            const fs::path out = FDir / ("callgrind-" + std::string(c.Key) + "-" + impl.Key);
            std::vector<std::string> command = {valgrind->string(), "--tool=callgrind",
                                                "--callgrind-out-file=" + out.string()};
            // Only the repetitions count; the set-up and the warm-up run uninstrumented. A program's start
            // counts from its first instruction to its end.
            if (c.Kind == TCaseKind::Worker) {
                command.push_back("--instr-atstart=no");
                command.push_back("--collect-atstart=no");
            }
            // valgrind's own options come first, then the benchmarked command.
            for (const std::string& part : Command(c, impl, c.CallgrindRepetitions))
                command.push_back(part);
            std::fprintf(stderr, "  callgrind: case %s, %s\n", c.Number, impl.Label);
            const TProcessResult r =
                RunProcess(command, Environment(c), FDir / ("errors-" + std::to_string(++FErrorNumber)));
            // A failed run leaves Instructions empty, shown as "n/a", without setting Failure, so
            // its timings still appear.
            const auto total = CallgrindTotal(out);
            if (r.Code != 0 || !total) {
                std::fprintf(stderr, "callgrind of case %s, %s failed (exit %d):\n%s\n", c.Number, impl.Label,
                             r.Code, r.Errors.c_str());
                continue;
            }
            // Example: a worker whose 3 repetitions total 300 M instructions gets 100 M. A start
            // or process run counts as one repetition. Both are then divided by the calls per
            // repetition.
            m.Instructions =
                *total / (c.Kind == TCaseKind::Worker ? c.CallgrindRepetitions : 1) / c.CallsPerRepetition;
        }
    }
}

void TBench::CountRoundTrips() {
    const auto tcpdump = FindOnPath("tcpdump");
    // Without tcpdump or root, every RoundTrips stays empty and server cases show "n/a".
    if (!tcpdump || ::geteuid() != 0) {
        std::fprintf(stderr, "tcpdump %s: no round trips counted\n",
                     tcpdump ? "needs root" : "is not installed");
        return;
    }
    const fs::path capture = FDir / "loopback.pcap";
    const fs::path log = FDir / "tcpdump.log";
    const std::string filter = "tcp port " + std::to_string(FServer->Port());
    // Captures on loopback without name lookups, writes each packet as it comes (-U), keeps 128
    // bytes of each, stays root (-Z root), and keeps only the server port's traffic.
    std::vector<std::string> argv = {
        tcpdump->string(), "-i", "lo", "-n", "-U", "-s", "128", "-Z", "root", "-w", capture.string(), filter};
    std::vector<char*> args;
    for (auto& s : argv)
        args.push_back(s.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    // tcpdump's standard output and errors go to the log, where the loop below looks for
    // "listening on".
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // tcpdump says when it listens.
    for (int i = 0; i < 100 && ReadWholeFile(log).find("listening on") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Waits a further 200 ms after the message, or after the 5 s limit (100 × 50 ms) if the
    // message never appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // A realtime interval whose packets are counted for one case and implementation. The pointers
    // refer into kCases, which lives for the whole program.
    struct TWindow {
        const TBenchCase* Case;
        const TImplementation* Impl;
        std::int64_t Start, End;
    };
    std::vector<TWindow> windows;
    for (const TBenchCase& c : kCases) {
        // A start case makes no server traffic; Report shows "—" for it.
        if (!Selected(c) || c.Kind == TCaseKind::ProgramStart)
            continue;
        for (const TImplementation& impl : c.Implementations) {
            if (!At(c, impl).Failure.empty())
                continue;
            if (c.Kind == TCaseKind::Process) {
                // The whole run is the window: the process's own conversation with the server.
                const std::int64_t start = RealtimeNs();
                const TProcessResult r = RunProcess(Command(c, impl, 1), Environment(c),
                                                    FDir / ("errors-" + std::to_string(++FErrorNumber)));
                // A failed run gets no window, so its RoundTrips stay empty.
                if (r.Code == 0)
                    windows.push_back({&c, &impl, start, RealtimeNs()});
                continue;
            }
            // Only one repetition runs. Its window is the sample's own bounds, so traffic before
            // or after the repetition falls outside it.
            const TProcessResult r = RunProcess(Command(c, impl, 1), Environment(c),
                                                FDir / ("errors-" + std::to_string(++FErrorNumber)));
            const TWorkerRun run = ParseWorkerOutput(r.Output);
            if (r.Code == 0 && !run.Samples.empty())
                windows.push_back({&c, &impl, run.Samples.front().Start, run.Samples.front().End});
        }
    }
    // tcpdump stops reading at once when told to: first let it write what the kernel holds, until
    // the capture has not grown for a second.
    std::uintmax_t size = 0;
    // Stops after 10 checks with no growth (1 s) or 200 checks (20 s) in all. The error_code form
    // keeps a failing size query from throwing.
    for (int quiet = 0, i = 0; quiet < 10 && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code ec;
        const std::uintmax_t now = fs::file_size(capture, ec);
        quiet = now == size ? quiet + 1 : 0;
        size = now;
    }
    ::kill(pid, SIGINT);
    // SIGINT is sent first; waiting for tcpdump to exit comes before the file is read.
    int status = 0;
    ::waitpid(pid, &status, 0);
    try {
        // Each window's segments are then counted by the free CountRoundTrips, named with ::
        // because the member function has the same name.
        const std::vector<TCapturedSegment> segments = ReadCapture(capture.string(), FServer->Port());
        for (const TWindow& w : windows)
            At(*w.Case, *w.Impl).RoundTrips = ::CountRoundTrips(segments, w.Start, w.End);
    } catch (const std::exception& e) {
        // A capture that cannot be read leaves every RoundTrips empty and prints tcpdump's log.
        std::fprintf(stderr, "the capture could not be read: %s\n%s\n", e.what(), ReadWholeFile(log).c_str());
    }
}

std::string Ratio(double value, double reference) {
    if (!std::isfinite(value) || !std::isfinite(reference) || reference <= 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", value / reference);
    return text;
}

// Below 1 ms it prints three significant digits, for example 0.0123 gives "0.0123". Otherwise the
// decimals shrink as the value grows: 250.4 gives "250", 42.37 gives "42.4", 3.456 gives "3.46".
std::string Milliseconds(double seconds) {
    if (!std::isfinite(seconds))
        return "n/a";
    char text[32];
    const double ms = seconds * 1000;
    if (ms < 1)
        std::snprintf(text, sizeof text, "%.3g", ms); // a case measured per call
    else
        std::snprintf(text, sizeof text, ms >= 100 ? "%.0f" : ms >= 10 ? "%.1f" : "%.2f", ms);
    return text;
}

// Example: 1.5e9 gives "1.500 G", 2.345e6 gives "2.35 M", 999 gives "999".
std::string Instructions(const std::optional<double>& count) {
    if (!count)
        return "n/a";
    char text[32];
    if (*count >= 1e9)
        std::snprintf(text, sizeof text, "%.3f G", *count / 1e9);
    else if (*count >= 1e6)
        std::snprintf(text, sizeof text, "%.2f M", *count / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f", *count);
    return text;
}

// Returns the text after the colon and space of the first "model name" line, or "unknown" when
// there is none.
std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

void TBench::Report() const {
    const std::time_t now = std::time(nullptr);
    char date[32];
    // The date is in UTC.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    std::printf("\nMeasured %s on %ld cores (%s), Firebird %s on the loopback, %d rounds.\n\n", date,
                ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), FServerVersion.c_str(), FOptions.Rounds);
    std::printf(
        "| case | implementation | wall ms | × ref | spread | client CPU ms | × ref | instructions | × ref | "
        "round trips |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const TBenchCase& c : kCases) {
        if (!Selected(c))
            continue;
        // If several implementations are flagged as reference, the last one wins. If none is,
        // every ratio of the case is blank.
        const TMeasurement* reference = nullptr;
        for (const TImplementation& impl : c.Implementations)
            if (impl.Reference)
                reference = Find(c.Key, impl.Key);
        const double refWall = reference ? Median(reference->Wall) : NAN;
        const double refCpu = reference ? Median(reference->Cpu) : NAN;
        // A reference without an instruction count makes the instruction ratios blank.
        const double refIr = reference && reference->Instructions ? *reference->Instructions : NAN;
        bool first = true;
        for (const TImplementation& impl : c.Implementations) {
            const TMeasurement* m = Find(c.Key, impl.Key);
            // The case's number and title appear only on its first row.
            const std::string title = first ? std::string(c.Number) + ". " + c.Title : "";
            first = false;
            // Failed or never-run entries print just the first line of the reason.
            if (!m || !m->Failure.empty()) {
                std::printf("| %s | %s | %s | | | | | | | |\n", title.c_str(), impl.Label,
                            m ? (m->Failure.substr(0, m->Failure.find('\n'))).c_str() : "not run");
                continue;
            }
            const double wall = Median(m->Wall);
            const double cpu = Median(m->Cpu);
            const double spread = Spread(m->Wall);
            char spreadText[16] = "";
            if (std::isfinite(spread))
                std::snprintf(spreadText, sizeof spreadText, "%.0f %%", spread);
            // A missing round-trip count shows "n/a" for server cases and "—" for start cases.
            std::printf("| %s | %s%s | %s | %s | %s | %s | %s | %s | %s | %s |\n", title.c_str(), impl.Label,
                        impl.Reference ? " (ref)" : "", Milliseconds(wall).c_str(),
                        Ratio(wall, refWall).c_str(), spreadText, Milliseconds(cpu).c_str(),
                        Ratio(cpu, refCpu).c_str(), Instructions(m->Instructions).c_str(),
                        m->Instructions ? Ratio(*m->Instructions, refIr).c_str() : "",
                        m->RoundTrips ? std::to_string(*m->RoundTrips).c_str()
                                      : (c.Kind != TCaseKind::ProgramStart ? "n/a" : "—"));
        }
    }
    std::printf("\nWall time and client CPU: medians of every repetition of every round; spread: the "
                "interquartile range of the wall times over their median. Instructions: callgrind, per "
                "repetition, client process only (the client library included). Round trips: turns of "
                "the conversation on the loopback in one repetition.\n");

    // The targets.
    std::printf("\nTargets:\n");
    // A target is met when the value is finite and at most the limit. A NaN value prints "not
    // measured".
    auto line = [](const char* what, double value, double limit, const char* unit) {
        const bool met = std::isfinite(value) && value <= limit;
        std::printf("- %s: %.3f%s (at most %.2f): %s\n", what, value, unit, limit,
                    std::isfinite(value) ? (met ? "met" : "MISSED") : "not measured");
    };
    const TMeasurement* zf = Find("fetch", "zelwan");
    const TMeasurement* rf = Find("fetch", "raw");
    if (zf && rf && zf->Instructions && rf->Instructions)
        line("fetch, Zelwan's instructions over the raw loop's", *zf->Instructions / *rf->Instructions, 1.05,
             "×");
    if (zf && !zf->Wall.empty()) {
        for (const char* peer : {"soci", "qibase"}) {
            const TMeasurement* p = Find("fetch", peer);
            if (!p || p->Wall.empty()) {
                std::printf("- fetch, Zelwan ahead of %s in wall time: not measured\n", peer);
                continue;
            }
            // Here the target is ratio below 1. Example: Zelwan at 80 ms against a peer at 100 ms
            // gives 0.800×, which is met.
            const double ratio = Median(zf->Wall) / Median(p->Wall);
            std::printf("- fetch, Zelwan ahead of %s in wall time: %.3f× its time: %s\n", peer, ratio,
                        ratio < 1 ? "met" : "MISSED");
        }
    }
    // Texts count as the same only when they are equal and not empty.
    for (const char* key : kCheckedCases) {
        const TMeasurement* z = Find(key, "zelwan");
        const TMeasurement* r = Find(key, "raw");
        if (z && r)
            std::printf("- %s, the texts Zelwan and the raw loop read: %s\n", key,
                        z->Check == r->Check && !z->Check.empty()
                            ? ("the same (" + z->Check + ")").c_str()
                            : ("DIFFERENT: " + z->Check + " / " + r->Check).c_str());
    }
    for (const char* key : {"dataset-fetch", "dataset-fetch-wide"}) {
        const TMeasurement* z = Find(key, "zelwan");
        const TMeasurement* r = Find(key, "raw");
        // Printed only when the worker reported a positive value.
        if (z && z->BytesPerRow > 0)
            std::printf("- %s, the heap a row kept takes: %.1f B\n", key, z->BytesPerRow);
        if (z && r && z->Instructions && r->Instructions)
            line((std::string(key) + ", Zelwan's instructions over the raw loop's").c_str(),
                 *z->Instructions / *r->Instructions, 1.06, "×");
    }
    // Checked against a limit of 100 B, while the line above only prints the value.
    if (const TMeasurement* wide = Find("dataset-fetch-wide", "zelwan"); wide && wide->BytesPerRow > 0)
        line("dataset-fetch-wide, bytes a row kept of the VARCHAR(1000) table", wide->BytesPerRow, 100, " B");
    const TMeasurement* za = Find("attach", "zelwan");
    const TMeasurement* ra = Find("attach", "raw");
    if (za && ra && !za->Wall.empty() && !ra->Wall.empty())
        line("attach + detach with the server clock, Zelwan's wall time over the raw same calls'",
             Median(za->Wall) / Median(ra->Wall), 1.05, "×");
    for (const char* key : {"test-tcp", "test-embedded"}) {
        const TMeasurement* zt = Find(key, "zelwan");
        const TMeasurement* rt = Find(key, "raw");
        if (!zt || !rt || zt->Wall.empty() || rt->Wall.empty())
            continue;
        // Met only when both programs made exactly as many round trips.
        if (zt->RoundTrips && rt->RoundTrips)
            std::printf("- %s, zelwan --test's round trips against the raw program's: %d and %d: %s\n", key,
                        *zt->RoundTrips, *rt->RoundTrips,
                        *zt->RoundTrips == *rt->RoundTrips ? "met" : "MISSED");
        // Only test-tcp has a wall-time target; test-embedded is compared by round trips alone.
        if (std::strcmp(key, "test-tcp") == 0)
            line("test-tcp, zelwan --test's wall time over the raw program's",
                 Median(zt->Wall) / Median(rt->Wall), 1.3, "×");
    }
    const TMeasurement* zs = Find("start", "zelwan");
    const TMeasurement* bs = Find("start", "bare");
    if (zs && bs && !zs->Wall.empty() && !bs->Wall.empty())
        line("start to the dialog shown, zelwan's wall time over the bare Qt dialog's",
             Median(zs->Wall) / Median(bs->Wall), 1.4, "×");
    const TMeasurement* ds = Find("start", "design");
    if (zs && ds && !zs->Wall.empty() && !ds->Wall.empty())
        line("start to the dialog shown, zelwan's wall time over the design-only dialog's",
             Median(zs->Wall) / Median(ds->Wall), 1.15, "×");
}

int TBench::Run() {
    // mkdtemp replaces the X's in place and creates the directory.
    std::string pattern = (fs::temp_directory_path() / "zelwan-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    FDir = pattern;
    std::fprintf(stderr, "zelwan_bench: working in %s\n", FDir.c_str());
    // The server comes first because the settings files written next need its port.
    SetUpServer();
    SetUpProgramCopies();
    std::fprintf(stderr, "server on port %d, %d rows in %s\n", FServer->Port(), kBenchRows,
                 FDatabase.c_str());
    // One unmeasured run of every process first: the file system cache, fontconfig's cache.
    for (const TBenchCase& c : kCases)
        if (Selected(c) && c.Kind != TCaseKind::Worker)
            for (const TImplementation& impl : c.Implementations)
                if (ProgramOf(c, impl))
                    RunProcess(Command(c, impl, 1), Environment(c), FDir / "errors-warm-up");
    for (int round = 0; round < FOptions.Rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, FOptions.Rounds);
        TimeRound(round);
    }
    // Round trips are counted before instructions, and both only after all timing rounds.
    if (FOptions.RoundTrips) {
        std::fprintf(stderr, "round trips\n");
        CountRoundTrips();
    }
    if (FOptions.Callgrind) {
        std::fprintf(stderr, "instructions\n");
        CountInstructions();
    }
    // Failures go to stderr in full; the table shows only their first line.
    for (const auto& [key, m] : FResults)
        if (!m.Failure.empty())
            std::fprintf(stderr, "case %s, %s: %s\n", key.first.c_str(), key.second.c_str(),
                         m.Failure.c_str());
    // The report comes before the attachments and the server are torn down.
    Report();
    FHolder.reset();
    FTestHolder.reset();
    FServer.reset();
    if (!FOptions.Keep)
        fs::remove_all(FDir);
    // A broken reference or a difference of what is read makes the numbers worthless.
    for (const char* key : kCheckedCases) {
        const TMeasurement* z = Find(key, "zelwan");
        const TMeasurement* r = Find(key, "raw");
        if (z && r && z->Failure.empty() && r->Failure.empty() && z->Check != r->Check)
            return 1;
    }
    for (const auto& [key, m] : FResults)
        if ((key.second.rfind("zelwan", 0) == 0 || key.second.rfind("raw", 0) == 0) && !m.Failure.empty())
            return 1;
    return 0;
}

// Only the zelwan and raw runners are in this program; the peers run as programs of their own.
std::vector<TBenchRunnerEntry> OwnRunners() {
    std::vector<TBenchRunnerEntry> runners = ZelwanRunners();
    const auto& raw = RawRunners();
    runners.insert(runners.end(), raw.begin(), raw.end());
    return runners;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: zelwan_bench [--rounds N] [--cases KEY,...] [--no-callgrind] [--no-round-trips] "
                 "[--keep]\n  cases:");
    for (const TBenchCase& c : kCases)
        std::fprintf(stderr, " %s (%s)", c.Key, c.Number);
    std::fprintf(stderr, "\n");
}

} // namespace

// A result of 0 or more from RunBenchWorker ends the program at once, so a child started with
// --worker never reaches the option parsing. A negative result goes on to the benchmark itself.
int main(int argc, char** argv) {
    const std::vector<TBenchRunnerEntry> runners = OwnRunners();
    if (const int code = RunBenchWorker(argc, argv, runners); code >= 0)
        return code;
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            // A value atoi cannot read gives 0, which is raised to 1.
            options.Rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--cases" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            // Splits on commas; an empty item becomes an empty key that matches no case.
            for (std::string key; std::getline(list, key, ',');)
                options.Cases.push_back(key);
        } else if (arg == "--no-callgrind") {
            options.Callgrind = false;
        } else if (arg == "--no-round-trips") {
            options.RoundTrips = false;
        } else if (arg == "--keep") {
            options.Keep = true;
        } else {
            // An unknown option, or --rounds or --cases without a value, prints the usage and
            // exits with 2.
            Usage();
            return 2;
        }
    }
    // Any exception from set-up or a pass ends the run with 1. The working directory is then left
    // in place, since removing it comes after Report.
    try {
        return TBench(options).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelwan_bench: %s\n", e.what());
        return 1;
    }
}
