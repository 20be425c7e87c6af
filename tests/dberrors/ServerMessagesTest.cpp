// The translation of what the real server says: a database in the suite's naming style on the
// private Firebird test server, the statements run through the client layer, unnamed and by a
// named statement (whose messages begin with a raiser line).

#include "DbErrorsTestUtil.h"
#include "FbTestServer.h"
#include "TestUtil.h"
#include "dberrors/ErrorTranslation.h"
#include "fbclient/FbQuery.h"
#include "fbclient/FbTransaction.h"

#include <gtest/gtest.h>

namespace {

// Registers the environment with gtest once, during static initialization; gtest takes ownership
// of it and runs its set-up before any suite, so FbTestServer() is ready when SetUpTestSuite below
// creates the database.
[[maybe_unused]] ::testing::Environment* const gFbEnvironment =
    ::testing::AddGlobalTestEnvironment(new TFbTestEnvironment);

// Keys and exceptions named as in the suite's database: some of them have rows in the message
// tables (FK_ADRES_KRAJADR_KRAJ, PK_POZYCJALISTY, MK_KRAJ_KODKRAJU, SZABLISTPLAC_ROZDZKOSZT), the
// others do not.
const std::vector<std::string> kSchema = {
    "create table KRAJ (ID integer not null, KODKRAJU varchar(3), NAZWA varchar(40) not null,"
    " constraint PK_KRAJ primary key (ID))",
    "create unique index MK_KRAJ_KODKRAJU on KRAJ (KODKRAJU)",
    "create table ADRES (ID integer not null, KRAJADR integer, ULICA varchar(40),"
    " constraint PK_ADRES primary key (ID),"
    " constraint FK_ADRES_KRAJADR_KRAJ foreign key (KRAJADR) references KRAJ (ID))",
    "create table MAGAZYNEK (ID integer not null, KOD varchar(5), KRAJ integer, ILOSC integer,"
    " constraint PK_MAGAZYNEK primary key (ID), constraint UQ_MAGAZYNEK_ILOSC unique (ILOSC),"
    " constraint FK_MAGAZYNEK_KRAJ foreign key (KRAJ) references KRAJ (ID),"
    " constraint CK_MAGAZYNEK_ILOSC check (ILOSC >= 0))",
    "create unique index MK_MAGAZYNEK_KOD on MAGAZYNEK (KOD)",
    "create table POZYCJALISTY (ID integer not null, PRACOWNIK integer,"
    " constraint PK_POZYCJALISTY primary key (ID))",
    "create domain D_CENA as numeric(9, 2) check (value >= 0)",
    "create table CENNIK (ID integer not null, CENA D_CENA, KURS double precision)",
    "create exception SZABLISTPLAC_ROZDZKOSZT 'Szablon ma już zamknięte pozycje listy płac.'",
    "create exception NIEZNANY_WYJATEK 'Zły stan magazynu: ąćęłńóśźż.'",
    // Its number is 3; the digits of its name would make it the first exception, which has a row.
    "create exception PLATNOSC_01 'Płatność przekracza limit kontrahenta.'",
    "create procedure P_SZABLON as begin exception SZABLISTPLAC_ROZDZKOSZT; end",
    "create procedure P_NIEZNANY as begin exception NIEZNANY_WYJATEK; end",
    "create procedure P_WLASNY as begin exception NIEZNANY_WYJATEK 'własny tekst ąę'; end",
    "create procedure P_ZAGNIEZDZONY as begin execute procedure P_NIEZNANY; end",
    "create procedure P_PLATNOSC as declare x integer; begin x = 1;\n  exception PLATNOSC_01; end",
    "create generator GEN_CENNIK",
    "insert into KRAJ values (1, 'PL', 'Polska')",
    "insert into KRAJ values (2, 'DE', 'Niemcy')",
    "insert into ADRES values (1, 1, 'Długa')",
    "insert into MAGAZYNEK values (1, 'M1', 2, 5)",
    "insert into POZYCJALISTY values (1, 10)",
    "insert into CENNIK values (1, 10, 4.5)",
};

// The framework's database component names exceptions from RDB$EXCEPTIONS; this one does the same.
class TExceptionNamingDatabase : public TFbDatabase, public IExceptionNameSource {
public:
    // Answers the translation's question "what is exception N called" by querying RDB$EXCEPTIONS
    // on this same attachment; the ServerMessages cases with NamingDatabase set pass this object
    // to IbErrorToStr and expect the message-table text instead of the server's own exception
    // text.
    std::string GetExceptionName(int number) override {
        // The number goes into the statement as decimal digits, so it needs no parameter; the
        // first column of the result is read as text.
        std::string name =
            QueryValue("select RDB$EXCEPTION_NAME from RDB$EXCEPTIONS where RDB$EXCEPTION_NUMBER = " +
                           std::to_string(number),
                       0)
                .Text;
        // The system table's name column is fixed width and padded with blanks. find_last_not_of
        // gives the last non-blank index: for "P_X   " that is 2, so the erase starts at 3 and
        // leaves "P_X". With an empty or all-blank result it yields npos, npos + 1 wraps to 0, and
        // everything is erased, giving "".
        name.erase(name.find_last_not_of(' ') + 1);
        return name;
    }
};

// The generic sentence for a foreign key that has no row of its own in the message tables;
// FK_MAGAZYNEK_KRAJ gets it on delete.
constexpr const char* kFkFallback =
    "Brak możliwości wykonania operacji. Ta pozycja tabeli ma powiązanie z innymi danymi.";
// Shared by a duplicate primary key, unique constraint or unique index that has no row of its own,
// such as PK_KRAJ or MK_MAGAZYNEK_KOD.
constexpr const char* kTakaPozycja = "Taka pozycja w tabeli już istnieje.";
// The delete-side sentence that FK_ADRES_KRAJADR_KRAJ has in the message tables; the insert and
// update cases of the same key must not use it.
constexpr const char* kKraj = "Nie można usunąć kraju ponieważ są adresy które z niego korzystają.";

using TNameFn = std::string (*)(std::string_view);

// One failing statement and its expected outcome. Every field is checked against both runs that
// Failure makes, the unnamed one and the named one.
struct TServerCase {
    const char* Name;
    const char* Sql;
    int Code;
    TNameFn NameFn; // the name the row looks up, or null
    // The key or index name that NameFn must pull out of the server's message. It is read only
    // when NameFn is set.
    const char* LookedUp;
    bool NamingDatabase; // the database can name its exceptions
    // The translation expected when IbErrorToStr gets the opened database, whether the naming one
    // or the plain one.
    const char* Expected;
    // Rows that leave this out get null, and that check is skipped.
    const char* WithoutDatabase = nullptr; // when it differs: the translation without the database
};

// The statements depend on the rows kSchema inserts. KRAJ 1 is referenced by ADRES 1 and KRAJ 2 by
// MAGAZYNEK 1, so deleting either fails. KRAJADR 99 matches neither KRAJ ID, so the insert fails
// too. Failure rolls back every change, so each case sees the data as loaded.
const TServerCase kServerCases[] = {
    {"ForeignKeyInTheTable", "delete from KRAJ where ID = 1", 335544466, GetForeignKeyName,
     "FK_ADRES_KRAJADR_KRAJ", false, kKraj},
    // The insert and update side of a foreign key: the referenced row is missing, whatever the key's
    // own (delete side) sentence says.
    {"ForeignKeyInTheTableOnInsert", "insert into ADRES values (2, 99, 'Krótka')", 335544466,
     GetForeignKeyName, "FK_ADRES_KRAJADR_KRAJ", false,
     "Nie można zapisać pozycji: w tabeli KRAJ nie ma wskazanej pozycji (KRAJADR = 99).",
     "Nie można zapisać pozycji: wskazana pozycja (KRAJADR = 99) nie istnieje."},
    {"ForeignKeyInTheTableOnUpdate", "update ADRES set KRAJADR = 98 where ID = 1", 335544466,
     GetForeignKeyName, "FK_ADRES_KRAJADR_KRAJ", false,
     "Nie można zapisać pozycji: w tabeli KRAJ nie ma wskazanej pozycji (KRAJADR = 98).",
     "Nie można zapisać pozycji: wskazana pozycja (KRAJADR = 98) nie istnieje."},
    {"ForeignKeyNotInTheTableOnInsert", "insert into MAGAZYNEK values (3, 'M3', 77, 8)", 335544466,
     GetForeignKeyName, "FK_MAGAZYNEK_KRAJ", false,
     "Nie można zapisać pozycji: w tabeli KRAJ nie ma wskazanej pozycji (KRAJ = 77).",
     "Nie można zapisać pozycji: wskazana pozycja (KRAJ = 77) nie istnieje."},
    {"ForeignKeyNotInTheTable", "delete from KRAJ where ID = 2", 335544466, GetForeignKeyName,
     "FK_MAGAZYNEK_KRAJ", false, kFkFallback},
    {"PrimaryKeyInTheTable", "insert into POZYCJALISTY values (1, 11)", 335544665, GetUniqueKeyName,
     "PK_POZYCJALISTY", false, "Na tej liście płac umieszczono już tego pracownika."},
    {"PrimaryKeyNotInTheTable", "insert into KRAJ values (1, 'CZ', 'Czechy')", 335544665, GetUniqueKeyName,
     "PK_KRAJ", false, kTakaPozycja},
    {"UniqueConstraintNotNamedPk", "insert into MAGAZYNEK values (2, 'M2', 1, 5)", 335544665, nullptr,
     nullptr, false, kTakaPozycja},
    {"UniqueIndexInTheTable", "insert into KRAJ values (3, 'PL', 'Polska bis')", 335544349,
     GetUniqueIndexName, "MK_KRAJ_KODKRAJU", false, "Kraj o takim kodzie już istnieje."},
    {"UniqueIndexNotInTheTable", "insert into MAGAZYNEK values (2, 'M1', 1, 6)", 335544349,
     GetUniqueIndexName, "MK_MAGAZYNEK_KOD", false, kTakaPozycja},
    {"ExceptionInTheTableWithoutNames", "execute procedure P_SZABLON", 335544517, nullptr, nullptr, false,
     "Szablon ma już zamknięte pozycje listy płac."},
    {"ExceptionInTheTable", "execute procedure P_SZABLON", 335544517, nullptr, nullptr, true,
     "Wyjątek: \rWedług tego szablonu zostały już policzone i zamknięte pozycje listy płac. Nie można "
     "zmienić "
     "znacznika rozdzielnik kosztów. Skopiuj algorytm i ustaw w nim rozdzielnik kosztów."},
    {"ExceptionNotInTheTable", "execute procedure P_NIEZNANY", 335544517, nullptr, nullptr, true,
     "Zły stan magazynu: ąćęłńóśźż."},
    {"ExceptionWithItsOwnText", "execute procedure P_WLASNY", 335544517, nullptr, nullptr, true,
     "Własny tekst ąę."},
    {"ExceptionRaisedInANestedProcedure", "execute procedure P_ZAGNIEZDZONY", 335544517, nullptr, nullptr,
     true, "Zły stan magazynu: ąćęłńóśźż."},
    // The number of an exception whose name ends in digits comes from its "Exception N." line.
    {"ExceptionNamedWithDigits", "execute procedure P_PLATNOSC", 335544517, nullptr, nullptr, true,
     "Płatność przekracza limit kontrahenta."},
    {"NotNullOnInsert", "insert into ADRES (ID) values (null)", 335544347, nullptr, nullptr, false,
     "Pole ID w tabeli ADRES musi być wypełnione."},
    {"NotNullOnUpdate", "update KRAJ set NAZWA = null where ID = 2", 335544347, nullptr, nullptr, false,
     "Pole NAZWA w tabeli KRAJ musi być wypełnione."},
    {"DomainCheck", "update CENNIK set CENA = -1", 335544347, nullptr, nullptr, false,
     "Błąd walidacji w kolumnie \"CENNIK\".\"CENA\", wartość \"-1.00\""},
    // Truncation and overflow say what the server adds after its first line.
    {"StringTruncation", "update ADRES set ULICA = '12345678901234567890123456789012345678901'", 335544321,
     nullptr, nullptr, false, "Tekst jest za długi dla tego pola (dopuszczalna długość: 40, podana: 41)."},
    {"NumericOutOfRange", "update CENNIK set CENA = 12345678901", 335544321, nullptr, nullptr, false,
     "Liczba wykracza poza dopuszczalny zakres."},
    {"IntegerDivideByZero", "update MAGAZYNEK set ILOSC = ILOSC / 0", 335544321, nullptr, nullptr, false,
     "Dzielenie przez zero."},
    {"FloatDivideByZero", "update CENNIK set KURS = KURS / 0e0", 335544321, nullptr, nullptr, false,
     "Dzielenie przez zero."},
    {"IntegerOverflow", "update MAGAZYNEK set ILOSC = 9223372036854775807 + ILOSC", 335544779, nullptr,
     nullptr, false, "Wynik obliczenia jest za duży (przepełnienie liczby całkowitej)."},
    // Marks of the status rows filled from the status vector's arguments.
    {"UndefinedGenerator", "update CENNIK set ID = gen_id(GEN_NIEZNANY, 1)", 335544343, nullptr, nullptr,
     false, "Niezdefniowany generator GEN_NIEZNANY"},
    {"Check", "update MAGAZYNEK set ILOSC = -1", 335544558, nullptr, nullptr, false,
     "Operacja naruszyła warunek CK_MAGAZYNEK_ILOSC w widoku lub tabeli MAGAZYNEK."},
    {"Conversion", "insert into ADRES (ID) values ('x')", 335544334, nullptr, nullptr, false,
     "Błąd konwersji z ciągu \"x\"."},
};

// The schema's database, made once per suite of cases.
template <class TParam> class TSchemaTest : public ::testing::TestWithParam<TParam> {
protected:
    // Runs once before the first case of each instantiated suite. It creates the file in a fresh
    // temporary directory and runs kSchema in order: referenced tables before their keys,
    // exceptions before the procedures that raise them, rows last. ServerMessages and
    // ServerConflicts instantiate the template with different parameters, so each has its own Dir
    // and Path, and therefore its own database.
    static void SetUpTestSuite() {
        Dir = new TTempDir;
        Path = *Dir / "bledy.fdb";
        CreateFbTestDatabase(FbTestServer(), Path);
        ExecuteFbTestSql(FbTestServer(), Path, kSchema);
    }
    // Clearing the pointer lets a later SetUpTestSuite start again from null.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    // Shared by every case of the suite. Path is set once above and read by each test to build the
    // TCP name.
    inline static TTempDir* Dir = nullptr;
    inline static std::string Path;
};

class ServerMessages : public TSchemaTest<TServerCase> {};

// Runs the failing statement on db, by a statement that belongs to a named form when named is set.
EFbError Failure(TFbDatabase& db, const std::string& sql, bool named) {
    // A local transaction becomes the database's default before the query is made, so the query
    // runs in it. Both exits roll it back, so no case leaves a change behind.
    TFbTransaction tr;
    db.SetDefaultTransaction(&tr);
    tr.StartTransaction();
    // The query is made with the form as its owner. Only when both are named does the message
    // start with "FZamowienia.Q1:\r\n", which the test checks.
    TComponent form;
    TFbQuery q(&form);
    if (named) {
        form.SetName("FZamowienia");
        q.SetName("Q1");
    }
    q.SetDatabase(&db);
    q.SetSQLText(sql);
    // Only EFbError is caught; any other exception propagates to gtest and fails the case.
    try {
        q.ExecQuery();
    } catch (const EFbError& e) {
        tr.Rollback();
        return e;
    }
    // The statement went through: its change is undone and the case fails without stopping. An
    // error with code 0 and empty text is returned, so the caller's checks report the mismatch
    // instead of reading a missing error.
    tr.Rollback();
    ADD_FAILURE() << sql << " did not fail";
    return EFbError(0, nullptr, std::string());
}

TEST_P(ServerMessages, TranslatesWhatTheServerSays) {
    const TServerCase& c = GetParam();
    // Both kinds are built on every run and db refers to one of them; only that one is opened,
    // given to IbErrorToStr and closed.
    TExceptionNamingDatabase naming;
    TFbDatabase plain;
    TFbDatabase& db = c.NamingDatabase ? naming : plain;
    db.SetDBName(FbTestServer().TcpName(Path));
    db.SetDBParams(FbTestParams());
    db.SetSQLDialect(3);
    db.Open();
    // The same statement fails twice, first unnamed and then named. The code and translation must
    // match in both runs, so the raiser line that the named run adds must not change either
    // result.
    for (const bool named : {false, true}) {
        const EFbError e = Failure(db, c.Sql, named);
        // Adds the run and the server's full message to any failure reported in this loop body.
        SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " statement, message:\n" + e.Message());
        EXPECT_EQ(e.Message().starts_with("FZamowienia.Q1:\r\n"), named);
        EXPECT_EQ(e.IBErrorCode(), c.Code);
        // Only the key and index cases set NameFn; the rest leave it null and skip this check.
        if (c.NameFn) {
            EXPECT_EQ(c.NameFn(e.Message()), c.LookedUp);
        }
        EXPECT_EQ(IbErrorToStr(e, &db), c.Expected);
        // The translation without a database is checked only where it differs, as in the insert
        // and update foreign key cases, which then cannot name the table KRAJ.
        if (c.WithoutDatabase) {
            EXPECT_EQ(IbErrorToStr(e, nullptr), c.WithoutDatabase);
        }
    }
    db.Close();
}

// Each instance is named by its Name field, which must be unique in the array and made only of
// characters gtest allows in test names.
INSTANTIATE_TEST_SUITE_P(ErrorTranslation, ServerMessages, ::testing::ValuesIn(kServerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two users change one row: Firebird 3 reports every such conflict as a deadlock followed by the
// update conflict and the other transaction's number, in every isolation and lock wait of the second.
// (A true deadlock, with no second code, keeps "Zakleszczenie".)
struct TConflictCase {
    const char* Name;
    // Passed unchanged to SetTRParams of the second transaction; the first keeps its default
    // parameters.
    std::vector<std::string> Params; // of the second user's transaction
};

// With nowait, the second update fails at once. With wait and lock_timeout=1, it waits up to one
// second for the first transaction, which is still open, and then fails. The test expects the same
// code and text in all four cases.
const TConflictCase kConflictCases[] = {
    {"ReadCommittedNoWait", {"read_committed", "rec_version", "nowait"}},
    {"ReadCommittedLockTimeout", {"read_committed", "rec_version", "wait", "lock_timeout=1"}},
    {"SnapshotNoWait", {"concurrency", "nowait"}},
    {"SnapshotLockTimeout", {"concurrency", "wait", "lock_timeout=1"}},
};

class ServerConflicts : public TSchemaTest<TConflictCase> {};

TEST_P(ServerConflicts, ReadAsAnotherUserChangingTheRow) {
    const TConflictCase& c = GetParam();
    // Two separate attachments, so that the two transactions act as two users.
    TFbDatabase first, second;
    for (TFbDatabase* db : {&first, &second}) {
        db->SetDBName(FbTestServer().TcpName(Path));
        db->SetDBParams(FbTestParams());
        db->SetSQLDialect(3);
        db->Open();
    }
    TFbTransaction t1, t2;
    t1.SetDefaultDatabase(&first);
    t2.SetDefaultDatabase(&second);
    t2.SetTRParams(c.Params);
    t1.StartTransaction();
    t2.StartTransaction();
    TFbQuery q1, q2;
    q1.SetDatabase(&first);
    q1.SetTransaction(&t1);
    q1.SetSQLText("update KRAJ set NAZWA = 'Polska 1' where ID = 1");
    // The first transaction changes row 1 and keeps its uncommitted version, so the second update
    // below meets it.
    q1.ExecQuery();
    q2.SetDatabase(&second);
    q2.SetTransaction(&t2);
    q2.SetSQLText("update KRAJ set NAZWA = 'Polska 2' where ID = 1");
    try {
        q2.ExecQuery();
        ADD_FAILURE() << "the second change went through";
    } catch (const EFbError& e) {
        SCOPED_TRACE(e.Message());
        EXPECT_EQ(e.IBErrorCode(), 335544336);
        EXPECT_EQ(IbErrorToStr(e, &second), "Inny użytkownik zmienia lub właśnie zmienił ten sam wiersz. "
                                            "Odczekaj chwilę, odśwież dane i spróbuj ponownie.");
    }
    // Both rollbacks run after the catch, also when the second change went through, so KRAJ 1
    // keeps its loaded name.
    t2.Rollback();
    t1.Rollback();
}

INSTANTIATE_TEST_SUITE_P(ErrorTranslation, ServerConflicts, ::testing::ValuesIn(kConflictCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An attachment that fails on the file: the marks of the status row take the server's arguments.
TEST(ServerMessagesTest, AFileThatIsMissingOrNoDatabaseIsNamed) {
    TTempDir dir;
    const std::string missing = dir / "brak.fdb";
    const std::string notADatabase = dir / "notatki.fdb";
    // The file exists and has content but no database header, so the server refuses it with a
    // different code than the missing file.
    WriteWholeFile(notADatabase, std::string(8192, 'x'));
    const struct {
        std::string Path;
        int Code;
        std::string Expected;
    } cases[] = {
        {missing, 335544344, "Błąd wejścia/wyjścia podczas operacji \"open\" na pliku \"" + missing + "\""},
        {notADatabase, 335544323, "Plik " + notADatabase + " nie jest poprawną bazą danych"},
    };
    // A fresh component for each case, so the first failed attach leaves nothing for the second.
    for (const auto& c : cases) {
        TFbDatabase db;
        db.SetDBName(FbTestServer().TcpName(c.Path));
        db.SetDBParams(FbTestParams());
        try {
            db.Open();
            ADD_FAILURE() << c.Path << " attached";
        } catch (const EFbError& e) {
            SCOPED_TRACE(e.Message());
            EXPECT_EQ(e.IBErrorCode(), c.Code);
            EXPECT_EQ(IbErrorToStr(e, &db), c.Expected);
        }
    }
}

TEST(ServerMessagesTest, AnUnreachableServerIsTheLostConnection) {
    TFbDatabase db;
    // Port 1 on the local host, where the test expects no server listening, so the attach fails
    // before any database is reached.
    db.SetDBName("127.0.0.1/1:/nonexistent/bledy.fdb");
    db.SetDBParams(FbTestParams());
    try {
        db.Open();
        // FAIL stops the test at once, so the checks in the catch are the only ones that run.
        FAIL() << "attached";
    } catch (const EFbError& e) {
        EXPECT_EQ(e.IBErrorCode(), 335544721) << e.Message();
        // The code for an unreachable server is translated as a lost connection, with the text
        // announcing that the program will exit.
        EXPECT_EQ(IbErrorToStr(e, &db),
                  "Połączenie z bazą danych zostało zerwane!\r\rNastąpi awaryjne wyjście z programu.");
    }
}

} // namespace
