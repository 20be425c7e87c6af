// How values enter the client layer, through statement parameters and through dataset fields: empty
// texts, text the connection's character set cannot hold, integers given as text, and the text
// AsString gives taken back by SetAsString. Against the private Firebird test server.

#include "FbTestHelpers.h"
#include "fbclient/FbDataSet.h"
#include "fbclient/FbQuery.h"

#include <optional>
#include <ostream>

namespace {

// One table with a column of every type; each test works in its own transaction, rolled back at its
// end, so the table stays empty between tests.
struct TValuesDb {
    // Runs once, from ValuesDb, so the table is created only once however many tests use it.
    TValuesDb() {
        File.Execute({"create table vals (id integer not null primary key, c char(6), vc varchar(10),"
                      " txt blob sub_type text, bin blob sub_type binary, si smallint, i integer, bi bigint,"
                      " n numeric(15,2), n4 numeric(4,2), n9 numeric(9,8), n18 numeric(18,4),"
                      " dp double precision, fl float, d date, t time, ts timestamp, b boolean)"});
    }
    TTestDatabase File;
};

// The function-local static is built on the first call and shared by every later test; ValueRules
// uses it only for the name it connects by.
const TTestDatabase& ValuesDb() {
    static const TValuesDb db;
    return db.File;
}

class ValueRules : public ::testing::Test {
protected:
    // The dialect and the default transaction are set before Open, and Tr is started before any
    // statement runs, so every statement a test issues goes into that one transaction.
    ValueRules() {
        SetUpDatabase(Db, ValuesDb().TcpName());
        Db.SetSQLDialect(3);
        Db.SetDefaultTransaction(&Tr);
        Db.Open();
        Tr.StartTransaction();
        Ds.SetDatabase(&Db);
    }
    // Gives the text of the first column through Tr; the tests use it to read counts and stored
    // values back.
    std::string Value(const std::string& sql) { return Db.QueryValue(sql, 0, &Tr).Text; }
    // Runs the statement; its parameter V, when given, set from the text.
    void Exec(const std::string& sql, const std::optional<std::string>& v = std::nullopt) {
        TFbQuery q;
        q.SetDatabase(&Db);
        q.SetSQLText(sql);
        // The name is "V" although the statements write ":v", because the scanner upper-cases
        // unquoted parameter names.
        if (v)
            q.ParamByName("V").SetAsString(*v);
        q.ExecQuery();
    }
    // The dataset on the column, writing through statements it generates.
    void OpenColumn(const std::string& column) {
        // The rows are ordered by id. UpdateTableName and KeyFields let Post write through inserts
        // and updates the dataset builds for table vals, keyed on ID.
        Ds.SelectSQL().SetText("select id, " + column + " from vals order by id");
        Ds.AutoUpdateOptions.UpdateTableName = "vals";
        Ds.AutoUpdateOptions.KeyFields = "ID";
        Ds.Open();
    }
    // A new row of the given id whose column gets the text through its field.
    void AppendWith(const std::string& column, int id, const std::string& text) {
        // Each call opens the dataset and closes it after Post, so the next OpenColumn reads the
        // table afresh.
        OpenColumn(column);
        Ds.Append();
        Ds.FieldByName("ID").SetAsInteger(id);
        Ds.FieldByName(column).SetAsString(text);
        Ds.Post();
        Ds.Close();
    }

    // Declared first, so it is constructed before, and destroyed after, the connection,
    // transaction and dataset.
    TPolishFormats Formats;
    TFbDatabase Db;
    TFbTransaction Tr;
    TFbDataSet Ds;
};

// A case's name in the test's name, as its table gives it.
constexpr auto CaseName = [](const auto& info) { return std::string(info.param.Name); };

// The two ways a value enters: a statement parameter set by SetAsString, or a dataset field set by
// SetAsString and then posted.
enum class TPath { Parameter, Field };

// ---- An empty text is an empty string, not a null and not a failed statement.

struct TEmptyCase {
    // Name labels the instance; Column is a column of vals; Path chooses how the empty text is
    // written.
    const char* Name;
    const char* Column;
    TPath Path;
};

// Lets the test framework print a failing parameter by its name.
std::ostream& operator<<(std::ostream& out, const TEmptyCase& c) {
    return out << c.Name;
}

class EmptyText : public ValueRules, public ::testing::WithParamInterface<TEmptyCase> {};

// An empty text is stored in row 1, found by an equality with an empty parameter, then replaced by
// 'x' and emptied again through the same path.
TEST_P(EmptyText, IsStoredAndComparedAsAnEmptyString) {
    const TEmptyCase& c = GetParam();
    const std::string column = c.Column;
    if (c.Path == TPath::Parameter)
        Exec("insert into vals (id, " + column + ") values (1, :v)", "");
    else
        AppendWith(column, 1, "");
    // trim matters because char(6) pads an empty text to six blanks; coalesce turns a null into
    // -1, so a stored null shows "-1" and not "0".
    EXPECT_EQ(Value("select coalesce(char_length(trim(" + column + ")), -1) from vals where id = 1"), "0");
    // Compared through a parameter, and changed to an empty text from another.
    TFbQuery q;
    q.SetDatabase(&Db);
    q.SetSQLText("select count(*) from vals where " + column + " = :v");
    q.ParamByName("V").SetAsString("");
    q.ExecQuery();
    // A count of 1 shows the empty parameter equals the stored value; a null on either side would
    // match no row and give 0.
    EXPECT_EQ(q.Fields(0).AsString(), "1");
    // Closed before the next statements run on the same transaction.
    q.Close();
    // Setting 'x' first makes the second write a real change from a non-empty value.
    Exec("update vals set " + column + " = 'x' where id = 1");
    if (c.Path == TPath::Parameter) {
        Exec("update vals set " + column + " = :v where id = 1", "");
    } else {
        OpenColumn(column);
        Ds.Edit();
        Ds.FieldByName(column).SetAsString("");
        Ds.Post();
        Ds.Close();
    }
    EXPECT_EQ(Value("select coalesce(char_length(trim(" + column + ")), -1) from vals where id = 1"), "0");
}

INSTANTIATE_TEST_SUITE_P(ValueRules, EmptyText,
                         ::testing::Values(TEmptyCase{"CharParameter", "c", TPath::Parameter},
                                           TEmptyCase{"VarcharParameter", "vc", TPath::Parameter},
                                           TEmptyCase{"TextBlobParameter", "txt", TPath::Parameter},
                                           TEmptyCase{"CharField", "c", TPath::Field},
                                           TEmptyCase{"VarcharField", "vc", TPath::Field},
                                           TEmptyCase{"TextBlobField", "txt", TPath::Field}),
                         CaseName);

// ---- Text the connection's character set (WIN1250) cannot hold is refused where it enters.

enum class TEntry { Parameter, PreparedParameter, Field, StatementText };

// Message is the exact text the refusal must carry; Text holds the character the connection's
// character set lacks, sometimes after letters it holds.
struct TUnwritableCase {
    const char* Name;
    TEntry Entry;
    const char* Column;
    const char* Text;
    const char* Message;
};

std::ostream& operator<<(std::ostream& out, const TUnwritableCase& c) {
    return out << c.Name;
}

class UnwritableText : public ValueRules, public ::testing::WithParamInterface<TUnwritableCase> {};

// Each route writes row 1. message stays empty when nothing throws, so the final comparison fails
// too. The cases show that the refusal names the first character the set lacks: "Łódź ☃" names
// only "☃".
TEST_P(UnwritableText, IsRefusedNamingWhereAndWhichCharacterAndNothingIsWritten) {
    const TUnwritableCase& c = GetParam();
    const std::string column = c.Column;
    std::string message;
    try {
        switch (c.Entry) {
        case TEntry::Parameter:
            Exec("insert into vals (id, " + column + ") values (1, :v)", c.Text);
            break;
        case TEntry::PreparedParameter: {
            TFbQuery q;
            q.SetDatabase(&Db);
            q.SetSQLText("insert into vals (id, " + column + ") values (1, :v)");
            // Prepared first, so the text arrives on a parameter the server has already described.
            q.Prepare();
            q.ParamByName("V").SetAsString(c.Text);
            q.ExecQuery();
            break;
        }
        case TEntry::Field:
            OpenColumn(column);
            Ds.Append();
            Ds.FieldByName("ID").SetAsInteger(1);
            // The inner handler checks that a refused SetAsString leaves the field null and that
            // the row still posts, then rethrows so the outer handler records the message.
            try {
                Ds.FieldByName(column).SetAsString(c.Text);
            } catch (...) {
                EXPECT_TRUE(Ds.FieldByName(column).IsNull()); // the field kept its value
                Ds.Post();                                    // the rest of the row can still be saved
                throw;
            }
            break;
        case TEntry::StatementText:
            // The text goes into the statement as a literal, so the refusal names the statement
            // text and no parameter or field.
            Exec("insert into vals (id, " + column + ") values (1, '" + c.Text + "')");
            break;
        }
        ADD_FAILURE() << "the text was taken";
    } catch (const EFbClientError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, c.Message);
    // Only the field route saves a row, with id set and the column null: count(*) gives 1 but
    // count(column) skips the null, hence "1/0"; every other route leaves "0/0".
    const bool rowSaved = c.Entry == TEntry::Field;
    EXPECT_EQ(Value("select count(*) || '/' || count(" + column + ") from vals"), rowSaved ? "1/0" : "0/0");
}

// Appended to each expected message by adjacent string literal joining.
#define WIN1250 " cannot be written in the connection's character set WIN1250."

INSTANTIATE_TEST_SUITE_P(
    ValueRules, UnwritableText,
    ::testing::Values(TUnwritableCase{"VarcharParameter", TEntry::Parameter, "vc", "Søren",
                                      "Parameter \"V\": the character \"ø\" (U+00F8)" WIN1250},
                      TUnwritableCase{"CharParameter", TEntry::Parameter, "c", "ab😀",
                                      "Parameter \"V\": the character \"😀\" (U+1F600)" WIN1250},
                      TUnwritableCase{"TextBlobParameter", TEntry::Parameter, "txt", "Жук",
                                      "Parameter \"V\": the character \"Ж\" (U+0416)" WIN1250},
                      TUnwritableCase{"PreparedVarcharParameter", TEntry::PreparedParameter, "vc", "Łódź ☃",
                                      "Parameter \"V\": the character \"☃\" (U+2603)" WIN1250},
                      TUnwritableCase{"PreparedTextBlobParameter", TEntry::PreparedParameter, "txt", "ß ŋ",
                                      "Parameter \"V\": the character \"ŋ\" (U+014B)" WIN1250},
                      TUnwritableCase{"VarcharField", TEntry::Field, "vc", "Søren",
                                      "Field \"VC\": the character \"ø\" (U+00F8)" WIN1250},
                      TUnwritableCase{"CharField", TEntry::Field, "c", "€ 😀",
                                      "Field \"C\": the character \"😀\" (U+1F600)" WIN1250},
                      TUnwritableCase{"TextBlobField", TEntry::Field, "txt", "Żuk Жук",
                                      "Field \"TXT\": the character \"Ж\" (U+0416)" WIN1250},
                      TUnwritableCase{"StatementText", TEntry::StatementText, "vc", "Søren",
                                      "The statement text: the character \"ø\" (U+00F8)" WIN1250}),
    CaseName);

#undef WIN1250

// ---- An integer takes only a whole number.

struct TIntegerCase {
    const char* Name;
    const char* Column;
    TPath Path;
    const char* Text;
    // Name, Column and Path as in the empty-text cases; Text is what SetAsString gets.
    const char* Stored; // empty: refused with "'<text>' is not a valid integer value"
};

std::ostream& operator<<(std::ostream& out, const TIntegerCase& c) {
    return out << c.Name;
}

class IntegerText : public ValueRules, public ::testing::WithParamInterface<TIntegerCase> {};

TEST_P(IntegerText, TakesOnlyAWholeNumber) {
    const TIntegerCase& c = GetParam();
    const std::string column = c.Column;
    // Writes row 1 by the case's path; both branches below call it.
    auto store = [&] {
        if (c.Path == TPath::Parameter)
            Exec("insert into vals (id, " + column + ") values (1, :v)", c.Text);
        else
            AppendWith(column, 1, c.Text);
    };
    // A non-empty Stored means the text must be accepted and read back as exactly that number.
    if (*c.Stored) {
        store();
        EXPECT_EQ(Value("select " + column + " from vals"), c.Stored);
        return;
    }
    // The error store threw; it must carry feInvalidDataConversion and leave no row behind.
    const EFbClientError e = Raised(store);
    EXPECT_EQ(e.Message(), "'" + std::string(c.Text) + "' is not a valid integer value");
    EXPECT_EQ(e.SQLCode(), feInvalidDataConversion);
    EXPECT_EQ(Value("select count(*) from vals"), "0");
}

// Fractions with a point or a comma, and letters, are refused for every integer size and both
// paths. Surrounding blanks and a sign are accepted: " -42 " is stored as -42 and
// "+9223372036854775807" as the largest bigint.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, IntegerText,
    ::testing::Values(TIntegerCase{"SmallintParameterFraction", "si", TPath::Parameter, "12.5", ""},
                      TIntegerCase{"IntegerParameterFraction", "i", TPath::Parameter, "12.5", ""},
                      TIntegerCase{"BigintParameterFraction", "bi", TPath::Parameter, "12.5", ""},
                      TIntegerCase{"IntegerParameterCommaFraction", "i", TPath::Parameter, "12,5", ""},
                      TIntegerCase{"IntegerParameterLetters", "i", TPath::Parameter, "abc", ""},
                      TIntegerCase{"IntegerParameterWhole", "i", TPath::Parameter, " -42 ", "-42"},
                      TIntegerCase{"SmallintFieldFraction", "si", TPath::Field, "12.5", ""},
                      TIntegerCase{"IntegerFieldFraction", "i", TPath::Field, "12.5", ""},
                      TIntegerCase{"BigintFieldFraction", "bi", TPath::Field, "12.5", ""},
                      TIntegerCase{"IntegerFieldCommaFraction", "i", TPath::Field, "12,5", ""},
                      TIntegerCase{"IntegerFieldLetters", "i", TPath::Field, "abc", ""},
                      TIntegerCase{"BigintFieldWhole", "bi", TPath::Field, "+9223372036854775807",
                                   "9223372036854775807"}),
    CaseName);

// ---- The text AsString gives goes back through SetAsString to the same value, for every type.

struct TRoundTripCase {
    // Column is a column of vals; Literal is written into SQL as it stands; Text is the exact
    // string AsString must give.
    const char* Name;
    const char* Column;
    const char* Literal; // the value, as SQL writes it
    std::string Text;    // as AsString shows it
};

std::ostream& operator<<(std::ostream& out, const TRoundTripCase& c) {
    return out << c.Name;
}

class RoundTrip : public ValueRules, public ::testing::WithParamInterface<TRoundTripCase> {};

// Row 1 takes the literal and its AsString text is checked. The text is then written back as row 2
// through a field and as row 3 through a parameter, and the self-join must find both equal to row
// 1.
TEST_P(RoundTrip, AsStringIsTakenBackByFieldsAndParametersAsTheSameValue) {
    const TRoundTripCase& c = GetParam();
    const std::string column = c.Column;
    Exec("insert into vals (id, " + column + ") values (1, " + c.Literal + ")");
    OpenColumn(column);
    const std::string text = Ds.FieldByName(column).AsString();
    Ds.Close();
    EXPECT_EQ(text, c.Text);
    AppendWith(column, 2, text);
    Exec("insert into vals (id, " + column + ") values (3, :v)", text);
    // Blobs compare by content as text.
    const std::string value = column == "txt" || column == "bin" ? "cast(%s as varchar(100))" : "%s";
    auto of = [&](const char* row) {
        std::string expression = value;
        expression.replace(expression.find("%s"), 2, std::string(row) + "." + column);
        return expression;
    };
    // b.id > 1 pairs row 1 with rows 2 and 3, so "2" needs both written-back rows equal to the
    // original.
    EXPECT_EQ(Value("select count(*) from vals a join vals b on b.id > 1 where a.id = 1 and " + of("a") +
                    " = " + of("b")),
              "2");
}

// The expected texts use a decimal comma and drop trailing zeros ("-12.30" gives "-12,3"). Very
// small or large values switch to an exponent ("1E-8", "1E300"). A char(6) comes back padded ("ab
// "), a timestamp at midnight shows only its date, and booleans read "True" or "False". The binary
// text is built with length 3 so its zero byte is kept.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, RoundTrip,
    ::testing::Values(
        TRoundTripCase{"Char", "c", "'ab'", "ab    "}, TRoundTripCase{"Varchar", "vc", "'żółw €'", "żółw €"},
        TRoundTripCase{"TextBlob", "txt", "'Łódź'", "Łódź"},
        TRoundTripCase{"BinaryBlob", "bin", "x'00FF10'", std::string("\0\xff\x10", 3)},
        TRoundTripCase{"Smallint", "si", "-32768", "-32768"},
        TRoundTripCase{"Integer", "i", "2147483647", "2147483647"},
        TRoundTripCase{"Bigint", "bi", "-9223372036854775808", "-9223372036854775808"},
        TRoundTripCase{"Numeric", "n", "-12.30", "-12,3"},
        TRoundTripCase{"NumericOnSmallint", "n4", "-1.5", "-1,5"},
        TRoundTripCase{"NumericTinyOnInteger", "n9", "0.00000001", "1E-8"},
        TRoundTripCase{"NumericLargest", "n18", "922337203685477.5807", "922337203685477,5807"},
        TRoundTripCase{"Double", "dp", "0.1", "0,1"}, TRoundTripCase{"DoubleHuge", "dp", "1e300", "1E300"},
        TRoundTripCase{"DoubleTinyNegative", "dp", "-1.5e-10", "-1,5E-10"},
        TRoundTripCase{"Float", "fl", "1.5", "1,5"},
        TRoundTripCase{"Date", "d", "'2024-02-29'", "2024-02-29"},
        TRoundTripCase{"DateFirst", "d", "'0001-01-01'", "0001-01-01"},
        TRoundTripCase{"Time", "t", "'23:59:58'", "23:59:58"},
        TRoundTripCase{"Timestamp", "ts", "'2024-02-29 13:14:15'", "2024-02-29 13:14:15"},
        TRoundTripCase{"TimestampAtMidnight", "ts", "'2001-02-03 00:00:00'", "2001-02-03"},
        TRoundTripCase{"TimestampBefore1899", "ts", "'1899-12-29 06:00:00'", "1899-12-29 06:00:00"},
        TRoundTripCase{"BooleanTrue", "b", "true", "True"},
        TRoundTripCase{"BooleanFalse", "b", "false", "False"}),
    CaseName);

} // namespace
