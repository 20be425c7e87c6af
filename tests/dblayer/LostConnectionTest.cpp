// Statements freed after the connection to the server was lost, while the process goes on: the
// client library registered each statement handle's address (isc_dsql_alloc_statement2) so that
// the detach can zero it, and a statement freed meanwhile must not leave that address behind. The
// write would come from the uninstrumented client library, which AddressSanitizer cannot see: the
// test command runs this table under valgrind's memcheck as well (tests/dblayer/CMakeLists.txt),
// failing on any error.

#include "DbLayerTestUtil.h"
#include "core/Component.h"
#include "core/UiPort.h"
#include "dblayer/KwGenerator.h"
#include "dblayer/KwSQL.h"
#include "dblayer/KwTransaction.h"
#include "fbclient/FbErrors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>

namespace {

// What meets the dead connection, and how it goes away before the database lets go.
enum TLostStatement : std::uint8_t {
    lsGuardedStatement,  // a framework statement run through the exception handler
    lsPlainStatement,    // a client statement without a handler: the error goes to the caller
    lsGenerator,         // a generator request: a provider's statement for the name
};
// How the database lets go of the dead attachment afterwards.
enum TLetGo : std::uint8_t { lgDisconnect, lgForceClose, lgDestroy };

struct TLostCase {
    const char* Name;
    TkwDbErrorHandlingType Mode;
    TLostStatement Statement;
    bool PreparedBefore; // the statement was prepared while the server lived
    TLetGo LetGo;
};

std::ostream& operator<<(std::ostream& out, const TLostCase& c) {
    return out << c.Name;
}

class StatementFreedAfterLostConnection : public ::testing::TestWithParam<TLostCase> {};

TEST_P(StatementFreedAfterLostConnection, NothingWritesIntoItsMemory) {
    const TLostCase& c = GetParam();
    TFakeUi ui;
    TSystemPassword password;
    TMode mode(c.Mode);
    TTempDir dir;
    TFbTestServer own(dir.Path() / "instance");
    own.Start();
    const std::string path = dir / "own.fdb";
    CreateFbTestDatabase(own, path);
    ExecuteFbTestSql(own, path, {"create generator GEN_A", "create generator GEN_B"});
    auto db = std::make_unique<TkwDatabase>();
    db->SetName("DB_LOST");
    db->SetRemoteSerwer(true);
    db->SetSerwerName("127.0.0.1/" + std::to_string(own.Port()));
    db->SetDatabaseDir(dir.Path().string());
    db->SetDatabaseFileName("own.fdb");
    db->PrepareParams();
    db->SetConnected(true);
    TkwTransaction transaction;
    transaction.SetDefaultDatabase(db.get());
    ASSERT_TRUE(transaction.kwBeginTrans(""));
    // The database's generator provider has its transaction running and a statement prepared.
    ASSERT_NE(db->GetGenerator(), nullptr);
    EXPECT_EQ(db->GetGenerator()->GetIdValue("A"), 1);

    // A form owning its statements, and a generator provider of its own (a block of one, so that
    // every request asks the server): freed once the user read about the failure.
    auto form = std::make_unique<TComponent>(nullptr);
    auto provider = std::make_unique<TkwGetGenerator>(db.get(), 1);
    auto* statement = c.Statement == lsGuardedStatement ? new TkwSQL(form.get()) : new TFbQuery(form.get());
    statement->SetTransaction(&transaction);
    statement->SetDatabase(db.get());
    statement->SetSQLText("select count(*) from RDB$DATABASE");
    if (c.PreparedBefore) {
        statement->Prepare();
        EXPECT_EQ(provider->GetIdValue("B"), 1);
    }

    own.Kill();
    bool failed = false;
    try {
        switch (c.Statement) {
        case lsGuardedStatement:
            failed = !static_cast<TkwSQL*>(statement)->kwExecQuery("");
            break;
        case lsPlainStatement:
            statement->ExecQuery();
            break;
        case lsGenerator:
            provider->GetIdValue("B");
            break;
        }
    } catch (const std::exception& e) {
        // What reaches the program goes to its error box, as the application's handler does.
        failed = true;
        ShowErrorBox(e.what());
    }
    EXPECT_TRUE(failed) << "a statement ran on a dead server";
    // The handler's own window is a path that ends the process; the table holds none of those.
    EXPECT_TRUE(ui.IbErrorWnds.empty());
    EXPECT_EQ(ui.ErrorBoxes.size(), 1u);
    form.reset();
    provider.reset();

    switch (c.LetGo) {
    case lgDisconnect:
        EXPECT_NO_THROW(db->SetConnected(false));
        break;
    case lgForceClose:
        EXPECT_NO_THROW(db->ForceClose());
        break;
    case lgDestroy:
        EXPECT_NO_THROW(db.reset());
        return;
    }
    EXPECT_FALSE(db->Connected());
    // The detach let go of every statement, and the cells of those given up went with it.
    EXPECT_EQ(db->KeptHandleCells(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    LostConnection, StatementFreedAfterLostConnection,
    ::testing::Values(
        TLostCase{"BezOknaStatement", htBezOkna, lsGuardedStatement, true, lgDisconnect},
        TLostCase{"BezOknaStatementForceClose", htBezOkna, lsGuardedStatement, true, lgForceClose},
        TLostCase{"BezOknaStatementNeverPrepared", htBezOkna, lsGuardedStatement, false, lgDisconnect},
        TLostCase{"PlainStatement", htOknoIAbort, lsPlainStatement, true, lgDisconnect},
        TLostCase{"PlainStatementDestroy", htOknoIAbort, lsPlainStatement, true, lgDestroy},
        TLostCase{"PlainStatementNeverPrepared", htOknoIAbort, lsPlainStatement, false, lgDestroy},
        TLostCase{"Generator", htOknoIAbort, lsGenerator, true, lgDisconnect},
        TLostCase{"GeneratorBezOknaForceClose", htBezOkna, lsGenerator, true, lgForceClose},
        TLostCase{"GeneratorNewName", htBezOkna, lsGenerator, false, lgDestroy}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
