// The query dataset and its tool against the private Firebird test server: opening with the sort
// check, plans through the preprocessor, new rows with defaults and generator ids, the patience of a
// save with a row another user holds, failures through the exception handler, change descriptions,
// and the memory of a large dataset.

#include "datasets/KwQuery.h"
#include "DbLayerTestUtil.h"
#include "core/Exception.h"
#include "core/KwUtils.h"
#include "dberrors/ErrorTranslation.h"
#include "dblayer/KwSQL.h"
#include "dblayer/KwTransaction.h"
#include "fbclient/FbErrors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using TLines = std::vector<std::string>;

const TLines kSchema = {
    "create table kraj (id integer not null constraint pk_kraj primary key using index ix_kraj,"
    " nazwa varchar(40))",
    "create table osoba (id integer default 0 not null constraint pk_osoba primary key,"
    " nazwa varchar(40) default 'ABC', ilosc integer default 5, kwota numeric(15,2) default 1.25,"
    " opis varchar(20) not null, uwagi varchar(20), duzy bigint default 7,"
    " kraj_id integer constraint fk_osoba_kraj references kraj(id))",
    "create generator gen_osoba",
    "set generator gen_osoba to 100",
    "insert into kraj values (1, 'Polska')",
    "insert into osoba (id, nazwa, ilosc, opis, kraj_id) values (1, 'Nowak', 10, 'x', 1)",
    "insert into osoba (id, nazwa, ilosc, opis) values (2, 'Kowalski', 20, 'y')",
};

// A new row that names a country that does not exist: the insert side of the foreign key.
constexpr const char* kFkSentence =
    "Nie można zapisać pozycji: w tabeli KRAJ nie ma wskazanej pozycji (KRAJ_ID = 999).";

// An editing query over OSOBA on a framework transaction of an attached database; every attempt
// to save and every pause of the patience recorded.
struct TQueryTest : public ::testing::Test {
    TQueryTest() : Base(kSchema), Q(nullptr, &Tr, false, false, false) {
        Tr.SetDefaultDatabase(&Base.Db);
        Base.Db.SetDefaultTransaction(&Tr);
        Q.SetTransaction(&Tr);
        Q.SetDatabase(&Base.Db);
        Q.SetPrimaryTableName("OSOBA");
        Q.SetIdColumns("ID");
        Q.BeforePost = [this](TObject*) { ++Attempts; };
        Q.DataSetTool().SetLockPause([this](int ms) {
            Pauses.push_back(ms);
            CursorInPause.push_back(KlepsydraCount() == 1 && Ui.Cursor() == TCursorKind::crHourGlass);
            if (OnPause)
                OnPause(static_cast<int>(Pauses.size()));
        });
    }
    void OpenOsoba(const std::string& columns = "*") {
        Q.SqlSet(columns, "OSOBA", "", "", "", "ID", "", "", "");
        ASSERT_TRUE(Q.kwOpen(""));
        Q.CreateUpdateSql();
    }
    // Another user's work on the same database, left uncommitted.
    void OtherHolds(const std::string& sql) {
        PrepareFor(Db2, Base.File);
        Db2.SetConnected(true);
        Tr2.SetDefaultDatabase(&Db2);
        TkwSQL statement;
        statement.SetTransaction(&Tr2);
        statement.SetSQLText(sql);
        ASSERT_TRUE(Tr2.kwBeginTrans(""));
        ASSERT_TRUE(statement.kwExecQuery(""));
    }
    std::string Committed(const std::string& sql) const { return Base.File.Query(sql); }

    TFakeUi Ui;
    TAttached Base;
    TkwTransaction Tr;
    TkwQuery Q;
    TkwDatabase Db2;
    TkwTransaction Tr2;
    int Attempts = 0;
    std::vector<int> Pauses;
    std::vector<bool> CursorInPause;
    std::function<void(int)> OnPause;
};
using QueryTest = TQueryTest;

TEST_F(QueryTest, AnOrderTheServerRefusesIsDroppedWithTheSortCheck) {
    Q.SetCheckSortOnOpen(true);
    Q.SqlSet("ID, NAZWA", "OSOBA", "", "", "", "NIE_MA_TAKIEJ", "DESC", "", "");
    EXPECT_TRUE(Q.kwOpen(""));
    EXPECT_TRUE(Q.Active());
    EXPECT_EQ(Q.SqlOrderBy(), "");
    EXPECT_EQ(Q.SqlOrderType(), "");
    EXPECT_EQ(Q.SelectSQL().Lines(), (TLines{"SELECT ID, NAZWA", "FROM OSOBA"}));
    EXPECT_EQ(Q.RecordCount(), 2);
    EXPECT_TRUE(Ui.IbErrorWnds.empty());
    // Open already: nothing happens, whatever the options.
    const long long fetches = Q.FetchCount();
    EXPECT_TRUE(Q.kwOpen("+t+r"));
    EXPECT_EQ(Q.FetchCount(), fetches);
}

TEST_F(QueryTest, WithoutTheSortCheckTheRefusedOrderGoesToTheHandler) {
    Q.SqlSet("ID, NAZWA", "OSOBA", "", "", "", "NIE_MA_TAKIEJ", "DESC", "", "");
    EXPECT_FALSE(Q.kwOpen("-a"));
    EXPECT_FALSE(Q.Active());
    ASSERT_EQ(Ui.IbErrorWnds.size(), 1u);
    EXPECT_EQ(Ui.IbErrorWnds[0].ObjectName, "OSOBA");
    EXPECT_EQ(Ui.IbErrorWnds[0].Sql, Q.SelectSQL().Text());
    EXPECT_NE(Ui.IbErrorWnds[0].Message.find("NIE_MA_TAKIEJ"), std::string::npos);
    EXPECT_EQ(Q.SqlOrderBy(), "NIE_MA_TAKIEJ");
    // The default route: the window, then the silent abort.
    EXPECT_EQ(Outcome([&] { Q.kwOpen(""); }).Raised, rsAbort);
    EXPECT_EQ(Ui.IbErrorWnds.size(), 2u);
}

// A plan naming the key constraint reaches the server with the index behind it; the framework's
// inactive transaction is begun by the opening.
TEST_F(QueryTest, APlanNamesTheIndexOfItsConstraint) {
    Q.SqlSet("ID", "KRAJ", "ID = 1", "", "", "", "", "", "(KRAJ INDEX (PK_KRAJ))");
    EXPECT_EQ(Q.SqlPlan(), "(KRAJ INDEX (IX_KRAJ))");
    EXPECT_EQ(Q.SelectSQL().Lines().back(), "PLAN (KRAJ INDEX (IX_KRAJ))");
    if (Tr.Active())
        Tr.Commit();
    EXPECT_TRUE(Q.kwOpen(""));
    EXPECT_TRUE(Tr.Active());
    EXPECT_EQ(Tr.CallCount(), 0);
    EXPECT_EQ(Q.FieldByName("ID").AsInteger(), 1);
}

// The column defaults as the server keeps them; a value the row has already (the id the generator
// gave on the new row) is kept, a required text without default gets the empty text.
TEST_F(QueryTest, ANewRowTakesTheColumnDefaults) {
    OpenOsoba();
    Q.AutoUpdateOptions.WhenGetGenID = gaOnNewRecord;
    ASSERT_TRUE(Q.DataSetTool().kwAppend(""));
    EXPECT_EQ(Q.FieldByName("ID").AsInteger(), 101);
    EXPECT_EQ(Q.FieldByName("NAZWA").AsString(), "ABC");
    EXPECT_EQ(Q.FieldByName("ILOSC").AsInteger(), 5);
    EXPECT_EQ(Q.FieldByName("KWOTA").AsDouble(), 1.25);
    EXPECT_EQ(Q.FieldByName("DUZY").AsInt64(), 7);
    EXPECT_FALSE(Q.FieldByName("OPIS").IsNull());
    EXPECT_EQ(Q.FieldByName("OPIS").AsString(), "");
    EXPECT_TRUE(Q.FieldByName("UWAGI").IsNull());
    EXPECT_TRUE(Q.FieldByName("KRAJ_ID").IsNull());
    ASSERT_TRUE(Q.kwPost(""));
    Tr.Commit();
    EXPECT_EQ(Committed("select nazwa || '/' || ilosc || '/' || kwota || '/' || duzy || '/' || opis || '/'"
                        " from osoba where id = 101"),
              "ABC/5/1.25/7//");
}

// A new row of a table of the test's own ("ID" its key), appended through the tool of a query
// whose write statements CreateUpdateSql made.
struct TNewRowOfOwnTable {
    TNewRowOfOwnTable(const std::string& ddl, const std::string& table)
        : Base({ddl}), Q(nullptr, &Tr, false, false, false), Table(table) {
        Tr.SetDefaultDatabase(&Base.Db);
        Q.SetDatabase(&Base.Db);
        Q.SetPrimaryTableName(table);
        Q.SetIdColumns("ID");
        Q.SqlSet("*", table, "", "", "", "ID", "", "", "");
        EXPECT_TRUE(Q.kwOpen(""));
        Q.CreateUpdateSql();
        EXPECT_TRUE(Q.DataSetTool().kwAppend(""));
    }
    // Saves the row as ID 1, commits, and gives the value of the select list over the saved row.
    std::string SaveAndRead(const std::string& select) {
        Q.FieldByName("ID").SetAsInteger(1);
        EXPECT_TRUE(Q.kwPost(""));
        Tr.Commit();
        return Base.File.Query(select + " from " + Table + " where id = 1");
    }

    TFakeUi Ui;
    TAttached Base;
    TkwTransaction Tr;
    TkwQuery Q;
    std::string Table;
};

// A scaled integer's default reaches the new row digit for digit, up to the 18 digits of the
// column and its extremes: never through a double, which keeps about 15.
struct TScaledDefaultCase {
    const char* Name;
    const char* Type;
    const char* Default;
    const char* Saved; // as the server gives it back
};

class ScaledDefault : public ::testing::TestWithParam<TScaledDefaultCase> {};

TEST_P(ScaledDefault, ReachesTheRowDigitForDigit) {
    const TScaledDefaultCase& c = GetParam();
    TNewRowOfOwnTable t(std::string("create table liczby (id integer not null primary key, v ") + c.Type +
                            " default " + c.Default + ")",
                        "LICZBY");
    EXPECT_EQ(t.SaveAndRead("select cast(v as varchar(30))"), c.Saved);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ScaledDefault,
    ::testing::Values(
        TScaledDefaultCase{"Numeric18x4", "numeric(18,4)", "12345678901234.5678", "12345678901234.5678"},
        TScaledDefaultCase{"Numeric18x2Largest", "numeric(18,2)", "92233720368547758.07", "92233720368547758.07"},
        TScaledDefaultCase{"Numeric18x2Smallest", "numeric(18,2)", "-92233720368547758.08", "-92233720368547758.08"},
        TScaledDefaultCase{"Decimal18x6", "decimal(18,6)", "123456789012.345678", "123456789012.345678"},
        TScaledDefaultCase{"Numeric18x4FewerDigits", "numeric(18,4)", "7.5", "7.5000"},
        TScaledDefaultCase{"Numeric15x2", "numeric(15,2)", "1.25", "1.25"},
        TScaledDefaultCase{"Numeric9x3", "numeric(9,3)", "-0.001", "-0.001"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The id from the database's generator, and a foreign key that fails the save at once: no pause,
// the Polish sentence, the error window naming the table.
TEST_F(QueryTest, ANewIdFromTheGeneratorAndAForeignKeyFailingAtOnce) {
    OpenOsoba();
    ASSERT_TRUE(Q.kwAppendNextRow(""));
    EXPECT_EQ(Q.FieldByName("ID").AsInteger(), 101);
    EXPECT_GE(std::stoll(Committed("select gen_id(gen_osoba, 0) from rdb$database")), 101);
    Q.FieldByName("OPIS").SetAsString("nowy");
    Q.FieldByName("KRAJ_ID").SetAsInteger(999);

    EXPECT_EQ(Outcome([&] { Q.kwPost(""); }).Raised, rsAbort);
    EXPECT_EQ(Attempts, 1);
    EXPECT_TRUE(Pauses.empty());
    EXPECT_TRUE(Ui.Windows.empty());
    ASSERT_EQ(Ui.IbErrorWnds.size(), 1u);
    EXPECT_EQ(Ui.IbErrorWnds[0].IBErrorCode, 335544466);
    EXPECT_EQ(Ui.IbErrorWnds[0].ObjectName, "OSOBA");
    EXPECT_EQ(LastDbErrorPolMessage(), kFkSentence);
    ASSERT_NE(Q.DataSetTool().LastIbError(), nullptr);
    EXPECT_EQ(Q.DataSetTool().LastIbError()->IBErrorCode(), 335544466);

    {
        TMode mode(htBezOkna);
        const TOutcome outcome = Outcome([&] { Q.kwPost(""); });
        EXPECT_EQ(outcome.Raised, rsKwDbError);
        EXPECT_EQ(outcome.PolMessage, kFkSentence);
    }
    EXPECT_EQ(Attempts, 2);
    // The row is still there for the user to mend.
    EXPECT_EQ(Q.State(), dsInsert);
    Q.FieldByName("KRAJ_ID").SetAsInteger(1);
    EXPECT_TRUE(Q.kwPost(""));
    EXPECT_TRUE(Pauses.empty());
}

struct TLockCase {
    const char* Name;
    const char* Options;
    TkwDbErrorHandlingType Mode;
    std::vector<TKomButtonType> Answers;
    int Attempts;
    std::size_t Questions;
    bool Window;
    TRaised Raised;
};

const TLockCase kLockCases[] = {
    {"AskedAfterElevenAttempts", "", htOknoIAbort, {kNie}, 11, 1, true, rsAbort},
    {"YesGrantsTheSameAgain", "", htOknoIAbort, {kTak, kNie}, 22, 2, true, rsAbort},
    {"PatientWaitsThirty", "+c", htOknoIAbort, {kNie}, 31, 1, true, rsAbort},
    {"NoWindowNoQuestion", "-e", htOknoIAbort, {}, 11, 0, false, rsAbort},
    {"BezOknaNoQuestion", "", htBezOkna, {}, 11, 0, false, rsKwDbError},
    {"NoAbortReturnsFalse", "-a", htOknoIAbort, {kNie}, 11, 1, true, rsNothing},
};

class LockPatience : public TQueryTest, public ::testing::WithParamInterface<TLockCase> {};

// A row another user holds: the save is tried again after pauses of 500 ms with the wait cursor,
// then the user is asked; giving up hands the conflict to the handler.
TEST_P(LockPatience, AttemptsPausesAndTheQuestion) {
    const TLockCase& c = GetParam();
    OpenOsoba("ID, NAZWA");
    OtherHolds("update osoba set uwagi = 'zajęty' where id = 1");
    Ui.Answers.assign(c.Answers.begin(), c.Answers.end());
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{1}}, 0, ""));
    Q.Edit();
    Q.FieldByName("NAZWA").SetAsString("Nowakowski");

    TMode mode(c.Mode);
    bool result = true;
    const TOutcome outcome = Outcome([&] { result = Q.kwPost(c.Options); });
    EXPECT_EQ(outcome.Raised, c.Raised) << outcome.Message;
    if (c.Raised == rsNothing) {
        EXPECT_FALSE(result);
    }
    EXPECT_EQ(Attempts, c.Attempts);
    EXPECT_EQ(Pauses, std::vector<int>(static_cast<std::size_t>(c.Attempts - 1), 500));
    EXPECT_EQ(CursorInPause, std::vector<bool>(Pauses.size(), true));
    EXPECT_EQ(KlepsydraCount(), 0);
    ASSERT_EQ(Ui.Windows.size(), c.Questions);
    for (const TRecordedWindow& w : Ui.Windows) {
        EXPECT_EQ(w.Tresc, "Podczas próby zapisu wiersza wystąpiła blokada jednego z powiązanych wierszy przez "
                           "innego użytkownika.^Tabela: \"OSOBA\". Powtórzyć?");
        EXPECT_EQ(w.Przyciski, (std::vector<TKomButtonType>{kTak, kNie}));
        EXPECT_EQ(w.Skala, 100);
    }
    ASSERT_EQ(Ui.IbErrorWnds.size(), c.Window ? 1u : 0u);
    if (c.Window) {
        EXPECT_EQ(Ui.IbErrorWnds[0].IBErrorCode, 335544336);
    }
    // The conflict reads as what it is, not as "Zakleszczenie".
    constexpr const char* kRecordConflict =
        "Inny użytkownik zmienia lub właśnie zmienił ten sam wiersz. Odczekaj "
        "chwilę, odśwież dane i spróbuj ponownie.";
    if (c.Mode == htOknoIAbort) {
        EXPECT_EQ(LastDbErrorPolMessage(), kRecordConflict);
    }
    if (c.Raised == rsKwDbError) {
        EXPECT_EQ(outcome.IBErrorCode, 335544336);
        EXPECT_EQ(outcome.PolMessage, kRecordConflict);
    }
    ASSERT_NE(Q.DataSetTool().LastIbError(), nullptr);
    EXPECT_EQ(Q.DataSetTool().LastIbError()->IBErrorCode(), 335544336); // isc_deadlock, not 335544345
    EXPECT_EQ(Q.State(), dsEdit);
}

INSTANTIATE_TEST_SUITE_P(Routes, LockPatience, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A snapshot transaction meets the row another user changed since its snapshot began, committed or
// not: the server gives the same conflict either way, and no wait can end it there, so the save goes
// to the handler at once with the server's message. Read committed, the committed change is no
// conflict at all.
struct TSnapshotCase {
    const char* Name;
    TkwTransIsolation Isolation;
    bool OtherCommits;
    TRaised Raised;
};

class ConflictInASnapshot : public TQueryTest, public ::testing::WithParamInterface<TSnapshotCase> {};

TEST_P(ConflictInASnapshot, EndsAtOnce) {
    const TSnapshotCase& c = GetParam();
    Tr.SetTransIsolation(c.Isolation);
    OpenOsoba("ID, NAZWA");
    OtherHolds("update osoba set uwagi = 'zmieniony' where id = 1");
    if (c.OtherCommits)
        Tr2.Commit();
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{1}}, 0, ""));
    Q.Edit();
    Q.FieldByName("NAZWA").SetAsString("Nowakowski");
    TMode mode(htBezOkna);
    const TOutcome outcome = Outcome([&] { Q.kwPost(""); });
    EXPECT_EQ(outcome.Raised, c.Raised) << outcome.Message;
    EXPECT_EQ(Attempts, 1);
    EXPECT_TRUE(Pauses.empty());
    EXPECT_TRUE(Ui.Windows.empty());
    if (c.Raised == rsKwDbError) {
        EXPECT_EQ(outcome.IBErrorCode, 335544336);
        EXPECT_NE(outcome.Message.find("Update conflicts with concurrent update."), std::string::npos)
            << outcome.Message;
        EXPECT_EQ(Q.State(), dsEdit);
    }
}

INSTANTIATE_TEST_SUITE_P(Isolations, ConflictInASnapshot,
                         ::testing::Values(TSnapshotCase{"SnapshotCommittedChange", tiSnapshot, true, rsKwDbError},
                                           TSnapshotCase{"SnapshotHeldRow", tiSnapshot, false, rsKwDbError},
                                           TSnapshotCase{"ReadCommittedCommittedChange", tiReadCommitted, true,
                                                         rsNothing}),
                         [](const auto& info) { return std::string(info.param.Name); });

// While the save waits for the row, another user changes a column this edit did not touch and
// commits: a generated update sets only the columns changed in the edit, so the other user's value
// stays. An update text the program gave is run as it stands.
enum TUpdateRoute : std::uint8_t { urCreateUpdateSql, urDataSetGenerated, urProgramGiven };

struct TLostUpdateCase {
    const char* Name;
    TUpdateRoute Route;
    const char* Saved; // NAZWA/ILOSC after both saves
};

class ConcurrentChange : public TQueryTest, public ::testing::WithParamInterface<TLostUpdateCase> {};

TEST_P(ConcurrentChange, SurvivesAGeneratedUpdate) {
    const TLostUpdateCase& c = GetParam();
    OpenOsoba("ID, NAZWA, ILOSC");
    if (c.Route == urDataSetGenerated) {
        Q.InsertSQL().Clear();
        Q.ModifySQL().Clear();
    } else if (c.Route == urProgramGiven) {
        Q.ModifySQL().Assign({"UPDATE OSOBA", "SET NAZWA = :NAZWA, ILOSC = :ILOSC", "WHERE ID = :OLD_ID"});
    }
    OtherHolds("update osoba set ilosc = 99 where id = 1");
    OnPause = [this](int pause) {
        if (pause == 1)
            Tr2.Commit();
    };
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{1}}, 0, ""));
    Q.Edit();
    Q.FieldByName("NAZWA").SetAsString("Nowakowski");
    EXPECT_TRUE(Q.kwPost(""));
    EXPECT_EQ(Attempts, 2);
    Tr.Commit();
    EXPECT_EQ(Committed("select nazwa || '/' || ilosc from osoba where id = 1"), c.Saved);
}

INSTANTIATE_TEST_SUITE_P(Routes, ConcurrentChange,
                         ::testing::Values(TLostUpdateCase{"CreateUpdateSql", urCreateUpdateSql, "Nowakowski/99"},
                                           TLostUpdateCase{"DataSetGenerated", urDataSetGenerated, "Nowakowski/99"},
                                           TLostUpdateCase{"ProgramGiven", urProgramGiven, "Nowakowski/10"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A new row leaves a column whose default the server evaluates (USER, CURRENT_DATE,
// CURRENT_TIMESTAMP) null, and the insert leaves it out, so the server applies it; literal defaults
// the new row takes at once; a column without default stays null.
struct TServerDefaultCase {
    const char* Name;
    const char* Column;
    bool FilledInTheNewRow;
    const char* Check; // a single-value select over the saved row
    const char* Expected;
};

class ServerDefault : public ::testing::TestWithParam<TServerDefaultCase> {};

TEST_P(ServerDefault, AppliesWhereTheRowLeavesItNull) {
    const TServerDefaultCase& c = GetParam();
    TNewRowOfOwnTable t("create table zdarzenie (id integer not null primary key, kto varchar(31) default user,"
                        " dzien date default current_date, chwila timestamp default current_timestamp,"
                        " slowo varchar(10) default 'USER', ilosc integer default 5, opis varchar(20))",
                        "ZDARZENIE");
    EXPECT_EQ(t.Q.FieldByName(c.Column).IsNull(), !c.FilledInTheNewRow);
    EXPECT_EQ(t.SaveAndRead(c.Check), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ServerDefault,
    ::testing::Values(
        TServerDefaultCase{"User", "KTO", false, "select kto", "SYSKWR"},
        TServerDefaultCase{"CurrentDate", "DZIEN", false, "select iif(dzien = current_date, 'dziś', dzien)", "dziś"},
        TServerDefaultCase{"CurrentTimestamp", "CHWILA", false,
                           "select iif(chwila > dateadd(-1 hour to current_timestamp), 'teraz', chwila)", "teraz"},
        TServerDefaultCase{"TheWordUserQuoted", "SLOWO", true, "select slowo", "USER"},
        TServerDefaultCase{"Number", "ILOSC", true, "select ilosc", "5"},
        TServerDefaultCase{"NoDefault", "OPIS", false, "select coalesce(opis, 'null')", "null"}),
    [](const auto& info) { return std::string(info.param.Name); });

// "+z" compares a text blob by its content: set to its own text the row is unchanged and nothing is
// written, not even when another user holds it; another text is saved.
struct TBlobEditCase {
    const char* Name;
    const char* NewText;
    bool OtherHolds;
    int Attempts;
    const char* Saved;
};

class BlobOnlyChanges : public TQueryTest, public ::testing::WithParamInterface<TBlobEditCase> {};

TEST_P(BlobOnlyChanges, ComparesTheContent) {
    const TBlobEditCase& c = GetParam();
    Base.File.Execute({"create table notatka (id integer not null primary key, tresc blob sub_type text)",
                       "insert into notatka values (1, 'Notatka o kliencie')"});
    Q.SetPrimaryTableName("NOTATKA");
    Q.SqlSet("*", "NOTATKA", "", "", "", "ID", "", "", "");
    ASSERT_TRUE(Q.kwOpen(""));
    Q.CreateUpdateSql();
    if (c.OtherHolds)
        OtherHolds("update notatka set tresc = 'zajęty' where id = 1");
    Ui.Answers = {kNie}; // a save that waits for the held row gives up when asked
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{1}}, 0, ""));
    Q.Edit();
    Q.FieldByName("TRESC").SetAsString(c.NewText);
    EXPECT_TRUE(Q.kwPost("+z"));
    EXPECT_EQ(Attempts, c.Attempts);
    EXPECT_TRUE(Pauses.empty());
    EXPECT_EQ(Q.State(), dsBrowse);
    if (c.OtherHolds)
        Tr2.Rollback();
    Tr.Commit();
    EXPECT_EQ(Committed("select cast(tresc as varchar(100)) from notatka where id = 1"), c.Saved);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BlobOnlyChanges,
    ::testing::Values(TBlobEditCase{"OwnText", "Notatka o kliencie", false, 0, "Notatka o kliencie"},
                      TBlobEditCase{"OwnTextWhileHeld", "Notatka o kliencie", true, 0, "Notatka o kliencie"},
                      TBlobEditCase{"AnotherText", "Inna notatka", false, 1, "Inna notatka"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The other user lets go during the third pause: the fourth attempt saves, nobody is asked.
TEST_F(QueryTest, ARowLetGoDuringThePatienceIsSaved) {
    OpenOsoba("ID, NAZWA");
    OtherHolds("update osoba set uwagi = 'zajęty' where id = 1");
    OnPause = [this](int pause) {
        if (pause == 3)
            Tr2.Rollback();
    };
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{1}}, 0, ""));
    Q.Edit();
    Q.FieldByName("NAZWA").SetAsString("Nowakowski");
    EXPECT_TRUE(Q.kwPost(""));
    EXPECT_EQ(Attempts, 4);
    EXPECT_EQ(Pauses.size(), 3u);
    EXPECT_TRUE(Ui.Windows.empty());
    EXPECT_TRUE(Ui.IbErrorWnds.empty());
    Tr.Commit();
    EXPECT_EQ(Committed("select nazwa from osoba where id = 1"), "Nowakowski");
}

// A row another user deleted after it was read: the save finds nothing to update, and the user reads
// what happened and what to do, in the window and in the layer's exception alike.
TEST_F(QueryTest, ASaveOfARowAnotherUserDeletedSaysSo) {
    OpenOsoba("ID, NAZWA");
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{2}}, 0, ""));
    OtherHolds("delete from osoba where id = 2");
    ASSERT_TRUE(Tr2.kwCommit(""));
    Q.Edit();
    Q.FieldByName("NAZWA").SetAsString("Kowalczyk");
    constexpr const char* kDeleted =
        "Nie można zapisać wiersza: w międzyczasie inny użytkownik go zmienił lub "
        "usunął. Odśwież dane i wprowadź zmiany ponownie.";
    EXPECT_EQ(Outcome([&] { Q.kwPost(""); }).Raised, rsAbort);
    ASSERT_EQ(Ui.IbErrorWnds.size(), 1u);
    EXPECT_EQ(LastDbErrorPolMessage(), kDeleted);
    {
        TMode mode(htBezOkna);
        const TOutcome outcome = Outcome([&] { Q.kwPost(""); });
        EXPECT_EQ(outcome.Raised, rsKwDbError);
        EXPECT_EQ(outcome.PolMessage, kDeleted);
    }
    EXPECT_TRUE(Pauses.empty());
    // Deleting it once more finds nothing to delete either.
    Q.Cancel();
    try {
        Q.Delete();
        ADD_FAILURE() << "deleted";
    } catch (const EFbError& e) {
        EXPECT_EQ(
            IbErrorToStr(e, &Base.Db),
            "Nie można usunąć wiersza: w międzyczasie inny użytkownik go usunął lub zmienił. Odśwież dane.");
    }
}

// Nothing edited or inserted: a save has nothing to do and is no failure.
TEST_F(QueryTest, ASaveWithNothingPendingSucceedsQuietly) {
    OpenOsoba("ID, NAZWA");
    ASSERT_EQ(Q.State(), dsBrowse);
    EXPECT_TRUE(Q.kwPost(""));
    EXPECT_TRUE(Q.DataSetTool().kwPost(""));
    EXPECT_EQ(Attempts, 0);
    EXPECT_TRUE(Ui.IbErrorWnds.empty());
    EXPECT_TRUE(Ui.Windows.empty());
    EXPECT_EQ(Q.State(), dsBrowse);
}

// The description of a change from the tracked fields, and "+z", which saves only what changed.
TEST_F(QueryTest, ChangeDescriptionsAndSavingOnlyChanges) {
    OpenOsoba("ID, ILOSC, NAZWA");
    Q.SetSledzenieZmian(true);
    Q.SetIdentyfyFieldCount(1);
    Q.SetCiagPrzedCiagLastZmian("Zmiana: ");
    Q.SetCiagPoCiagLastZmian(".");
    Q.FieldByName("ILOSC").SetDisplayLabel("Ilość");
    Q.FieldToSledz() = {&Q.FieldByName("ID"), &Q.FieldByName("ILOSC"), &Q.FieldByName("NAZWA")};
    ASSERT_TRUE(Q.kwLocate("ID", {std::int64_t{1}}, 0, ""));
    Q.StoreSledzFieldValues(Q.SledzBeforeValues());
    EXPECT_EQ(Q.SledzBeforeValues(), (TLines{"1", "10", "Nowak"}));

    Q.Edit();
    Q.FieldByName("ILOSC").SetAsInteger(12);
    ASSERT_TRUE(Q.kwPost(""));
    EXPECT_TRUE(Q.JestZmiana());
    EXPECT_EQ(Q.BeforePostState(), dsEdit);
    EXPECT_EQ(Q.SledzAfterValues(), (TLines{"1", "12", "Nowak"}));
    EXPECT_EQ(Q.GetCiagLastZmian(F5, false), "Zmiana: ID:1;  Ilość:10:12.");
    EXPECT_EQ(Q.GetCiagLastZmian(F8, false), "Zmiana: ID:1;  Ilość:10;  NAZWA:Nowak.");
    EXPECT_EQ(Q.GetCiagLastZmian(F3, false), "Zmiana: ID:1;  Ilość:12;  NAZWA:Nowak.");
    EXPECT_EQ(Q.GetCiagLastZmian(F1, false), "Zmiana: .");

    // ":" separates the parts of an item, so a value's own ":" becomes ".".
    Q.Edit();
    Q.FieldByName("NAZWA").SetAsString("Nowak: senior");
    EXPECT_EQ(Q.GetCiagLastZmian(F5, true), "Zmiana: ID:1;  Ilość:10:12;  NAZWA:Nowak:Nowak. senior.");

    // The same values again: "+z" does not save, it cancels.
    Q.FieldByName("NAZWA").SetAsString("Nowak");
    Q.FieldByName("ILOSC").SetAsInteger(12);
    const int attempts = Attempts;
    EXPECT_TRUE(Q.kwPost("+z"));
    EXPECT_EQ(Attempts, attempts);
    EXPECT_EQ(Q.State(), dsBrowse);
    EXPECT_FALSE(Q.JestZmiana());
    Q.SetZawszeJestZmianaPoF5(true);
    EXPECT_TRUE(Q.JestZmiana());
}

TEST_F(QueryTest, TheSelectRowStatementAndTheDataFields) {
    OpenOsoba("ID, NAZWA, ILOSC");
    EXPECT_EQ(Q.GetDataFields(true), "ID;NAZWA;ILOSC");
    Q.FieldByName("ILOSC").SetReadOnly(true);
    EXPECT_EQ(Q.GetDataFields(false), "ID;NAZWA");
    ASSERT_TRUE(Q.kwClose(""));
    Q.SetSelectRowSql();
    EXPECT_EQ(Q.SelectSQL().Lines(), (TLines{"SELECT ID,NAZWA,ILOSC", "FROM OSOBA", "WHERE", "((ID = :ID))"}));
    Q.ParamByName("ID").SetAsInteger(2);
    ASSERT_TRUE(Q.kwOpen(""));
    EXPECT_EQ(Q.RecordCount(), 1);
    EXPECT_EQ(Q.FieldByName("NAZWA").AsString(), "Kowalski");
}

// A row lock the tool holds is released by a cancel, and only once.
TEST_F(QueryTest, CancelReleasesTheRowLock) {
    OpenOsoba();
    std::vector<std::string> released;
    Q.DataSetTool().SetUnLockRowService([&](const std::string& db, const std::string& table, std::int64_t id) {
        released.push_back(db + "/" + table + "/" + std::to_string(id));
    });
    Q.DataSetTool().SetLockedRow(2, "DB_TEST", "OSOBA");
    Q.Edit();
    EXPECT_TRUE(Q.kwCancel(""));
    EXPECT_TRUE(Q.kwCancel(""));
    EXPECT_EQ(released, (TLines{"DB_TEST/OSOBA/2"}));
    EXPECT_EQ(Q.DataSetTool().IDLockedRow(), 0);
}

// Bytes the allocator has handed out and not taken back.
long long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

class QueryMemory : public ::testing::TestWithParam<int> {};

// Rows opened with "+t" (to the end and back at once), then closed: the query keeps nothing of its own
// beside the rows, so the memory per row is the same for a quarter and for all of 100 000 rows; each
// row is fetched once, and closing gives the memory back.
TEST_P(QueryMemory, RowsOpenedWalkedAndClosed) {
    const int kRows = GetParam();
    TFakeUi ui;
    TAttached base({"create table big (id integer not null, name varchar(20))",
                    "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
                        ") do begin insert into big values (:i, 'row ' || :i); i = i + 1; end end"});
    TkwTransaction tr;
    tr.SetDefaultDatabase(&base.Db);
    TkwQuery q;
    q.SetDatabase(&base.Db);
    q.SetTransaction(&tr);
    q.SqlSet("id, name", "big", "", "", "", "id", "", "", "");
    ASSERT_TRUE(q.kwOpen("+r"));
    ASSERT_TRUE(q.kwClose(""));

    const long long base0 = HeapInUse();
    ASSERT_TRUE(q.kwOpen("+t"));
    const long long full = HeapInUse() - base0;
    EXPECT_EQ(q.RecordCount(), kRows);
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_EQ(q.FetchCount(), kRows + 1);
    ASSERT_TRUE(q.kwLast(""));
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), kRows - 1);
    EXPECT_EQ(q.FetchCount(), kRows + 1);
    ASSERT_TRUE(q.kwClose(""));
    const long long after = HeapInUse() - base0;
    std::printf("[ memory   ] %d rows through the query: %lld bytes open (%.1f per row), %lld after close\n",
                kRows, full, static_cast<double>(full) / kRows, after);
    // The client dataset's own bound for these rows: the values (the text at its length), null flags
    // and the row pointer.
    EXPECT_GT(full, 22LL * kRows);
    EXPECT_LT(full, 34LL * kRows);
    EXPECT_LT(after, 64 * 1024);
    EXPECT_TRUE(ui.IbErrorWnds.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, QueryMemory, ::testing::Values(25000, 100000));

} // namespace
