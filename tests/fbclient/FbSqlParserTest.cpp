// Statement kinds and the parameter scan, which run before the server is asked.

#include "fbclient/FbErrors.h"
#include "fbclient/FbSqlParser.h"

#include <gtest/gtest.h>

namespace {

// One row of the kind table: a statement text and the kind SqlKind must give it.
struct TKindCase {
    const char* text;
    TSQLKind kind;
};

// One scan case: processed is the text with each parameter turned into "?", names holds each
// distinct parameter once in the order first seen, and places gives, for each "?" in order, the
// index in names it fills; ":A or :a" gives names {"A"} and places {0, 0}.
struct TScanCase {
    const char* name;
    std::string text;
    std::string processed;
    std::vector<std::string> names;
    std::vector<std::size_t> places;
};

} // namespace

// Blanks, line breaks and both comment styles before the first word are skipped, and case is
// ignored. "execute" and "set" also depend on their second word, so "execute statement" and "set
// transaction" stay skUnknown. Empty text and an unterminated comment give skUnknown instead of an
// error.
TEST(SqlParser, KindByTheFirstWord) {
    const TKindCase cases[] = {
        {"select * from t", skSelect},
        {"  \r\n\tSeLeCt 1", skSelect},
        {"-- note\nupdate t set a=1", skUpdate},
        {"/* c */ /* d */ delete from t", skDelete},
        {"insert into t values (1)", skInsert},
        {"execute procedure p", skExecuteProc},
        {"EXECUTE   BLOCK AS BEGIN END", skExecuteBlock},
        {"execute statement 'x'", skUnknown},
        {"create table t (a int)", skDDL},
        {"ALTER TABLE t ADD b INT", skDDL},
        {"comment on table t is 'x'", skDDL},
        {"drop table t", skDDL},
        {"declare external function f", skDDL},
        {"recreate table t (a int)", skDDL},
        {"set generator g to 1", skDDL},
        {"set transaction", skUnknown},
        {"selected from", skUnknown}, // a keyword counts only as a whole word
        {"select\u00A0* from t", skSelect}, // a no-break space is no letter of a word
        {"create_x", skUnknown},
        {"", skUnknown},
        {"/* unterminated", skUnknown},
        {"commit", skUnknown},
    };
    // The text is streamed into the failure so the failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(SqlKind(c.text), c.kind) << c.text;
}

// Unquoted names come back upper-cased and quoted ones keep their case. Positional marks are not
// merged: "select ? , ?" gives two empty names and places {0, 1}, while a repeated named parameter
// is one name used twice.
TEST(SqlParser, ParametersBecomePlaces) {
    const TScanCase cases[] = {
        {"one", "select * from t where a = :a", "select * from t where a = ?", {"A"}, {0}},
        {"repeated name is one parameter", "select * from t where a = :A or b = :a", "select * from t where a = ? or b = ?",
         {"A"}, {0, 0}},
        {"two", "insert into t values (:x_1, :Y$2)", "insert into t values (?, ?)", {"X_1", "Y$2"}, {0, 1}},
        {"quoted name keeps its case", "select :\"Mixed Name\" from r", "select ? from r", {"Mixed Name"}, {0}},
        {"positional", "select ? , ? from r", "select ? , ? from r", {"", ""}, {0, 1}},
        {"question mark with a name", "execute procedure p (?A, ?B)", "execute procedure p (?, ?)", {"A", "B"}, {0, 1}},
        {"colon in a string", "select ':x' from r where a = :p", "select ':x' from r where a = ?", {"P"}, {0}},
        {"doubled quote stays in the string", "select 'it''s :x' from r", "select 'it''s :x' from r", {}, {}},
        {"colon in a double-quoted name", "select \"a:b\" from r", "select \"a:b\" from r", {}, {}},
        {"colon in a line comment", "select 1 -- :x\nfrom r", "select 1 -- :x\nfrom r", {}, {}},
        {"colon in a block comment", "select /* :x */ 1 from r", "select /* :x */ 1 from r", {}, {}},
        {"bare colon", "select a : b", "select a : b", {}, {}},
        {"national letters", "select :zażółć from r", "select ? from r", {"ZAŻÓŁĆ"}, {0}},
        // Beyond ASCII only the code page's letters continue a name.
        {"no-break space ends the name", "select * from t where a = :x\u00A0and b = 1",
         "select * from t where a = ?\u00A0and b = 1", {"X"}, {0}},
        {"a sign of the code page ends the name", "select :kwota€ from r", "select ?€ from r", {"KWOTA"}, {0}},
        {"a letter outside the code page ends the name", "select :xя from r", "select ?я from r", {"X"}, {0}},
        {"an emoji ends the name", "select :x😀 from r", "select ?😀 from r", {"X"}, {0}},
        {"quoted name keeps national letters", "select :\"zażółć\" from r", "select ? from r", {"zażółć"}, {0}},
        {"dot and hash", "select :a.b#c%d from r", "select ? from r", {"A.B#C%D"}, {0}},
    };
    for (const auto& c : cases) {
        // true turns parameter recognition on; the last argument is the name the parse error
        // quotes, as the refusal test shows with "Form.Query".
        const TScannedSql s = ScanSql(c.text, true, "Q");
        EXPECT_EQ(s.ProcessedSQL, c.processed) << c.name;
        EXPECT_EQ(s.Names, c.names) << c.name;
        EXPECT_EQ(s.Places, c.places) << c.name;
    }
}

TEST(SqlParser, WithoutRecognitionTheTextStays) {
    // With recognition off nothing is replaced and no names are collected, so ":y" inside the
    // procedure body reaches the server unchanged.
    const TScannedSql s = ScanSql("create procedure p as declare x int; begin x = :y; end", false, "Q");
    EXPECT_EQ(s.ProcessedSQL, "create procedure p as declare x int; begin x = :y; end");
    EXPECT_TRUE(s.Names.empty());
}

// A refusal is an EFbClientError with code feSQLParseError, whose message joins the name given to
// ScanSql, two CRLF pairs and the detail. "'it''s" has no closing quote because the doubled quote
// stays inside the string.
TEST(SqlParser, UnterminatedStringsAndCommentsAreRefused) {
    const struct {
        const char* text;
        const char* detail;
    } cases[] = {
        {"select 'abc from r", "EOF in string detected"},
        {"select \"abc from r", "EOF in string detected"},
        {"select 'it''s", "EOF in string detected"},
        {"select 1 /* open", "EOF in comment detected"},
    };
    for (const auto& c : cases) {
        try {
            ScanSql(c.text, true, "Form.Query");
            // Reached only when ScanSql returned; ADD_FAILURE records the case and the loop goes
            // on.
            ADD_FAILURE() << c.text;
        } catch (const EFbClientError& e) {
            EXPECT_EQ(e.SQLCode(), feSQLParseError);
            EXPECT_EQ(e.Message(), std::string("SQL Parse Error in :Form.Query \r\n\r\n") + c.detail) << c.text;
        }
    }
}
