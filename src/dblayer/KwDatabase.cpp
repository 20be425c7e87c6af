/*
 * Database component of the suite, built on TFbDatabase. It fixes SQL dialect 3 and chains its own
 * OnConnect and AfterDisconnect handlers behind any handlers already set. It fills the connection
 * parameters with a fixed user and the system account password, and wipes the password lines once
 * the DPB has been built from them. It also caches nullable schema facts that are cleared on
 * disconnect, and creates a plan preprocessor lazily on first use. GetExceptionName answers
 * database exception lookups with a query of its own. PrepareParams must run before Open for the
 * parameters to hold the password.
 */
#include "dblayer/KwDatabase.h"

#include "core/KwUtils.h"
#include "dblayer/KwGenerator.h"
#include "dblayer/KwSQL.h"
#include "dblayer/KwTransaction.h"
#include "dblayer/SqlPlanPreProc.h"
#include "fbclient/FbParams.h"
#include "platform/Credentials.h"
#include "platform/VersionInfo.h"

#include <cctype>
#include <string_view>

std::string MakeIbDatabaseName(bool remote, const std::string& serwer, TIBNetProtocol protocol,
                               const std::string& dir, const std::string& fileName) {
    return DatabaseLocation(remote, serwer, protocol, MakeFileName(dir, fileName));
}

namespace {
// A connection line of the DPB's password item, as the DPB builder names items; only the name is
// looked at, so that no copy of the value is made.
bool IsPasswordLine(const std::string& line) {
    // When there is no '=', find returns npos and the whole trimmed line is taken as the name;
    // lower-casing lets "PASSWORD=..." match as well.
    std::string name = FbTrim(std::string_view(line).substr(0, line.find('=')));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "password" || name == "isc_dpb_password";
}
} // namespace

std::string StrUserName() {
    return "SYSKWR";
}

TkwDatabase::TkwDatabase(TComponent* owner) : TFbDatabase(owner), FParams(&DBParams()) {
    SetSQLDialect(3);
    PresetSchemaFacts(platform::ProgramGroupId());
    // The handlers that were set before are moved aside and called first from the new ones, so
    // both keep running.
    fOldConnected = std::move(OnConnect);
    OnConnect = [this](TObject* sender) { NewConnectet(sender); };
    fOldAfterDisconnect = std::move(AfterDisconnect);
    AfterDisconnect = [this](TObject* sender) { NewAfterDisconnect(sender); };
}

TkwDatabase::~TkwDatabase() {
    Destroy();
}

void TkwDatabase::Destroy() noexcept {
    // Password lines are wiped and erased, and the preprocessor built on DefaultTransaction is
    // released, before the base class tears the component down.
    WipePasswordLines(true);
    FPlanPreProcessor.reset();
    TFbCustomDatabase::Destroy();
}

void TkwDatabase::PresetSchemaFacts(int programGroupId) {
    ResetSchemaFacts();
    // Only group id -2 gets preset answers; for any other id every fact stays nbNull.
    if (programGroupId != -2)
        return;
    fIsFieldWersjaPR = nbTrue;
    fIsTablePlatform = nbTrue;
    fIsFieldBLOKADA_ID_FIRMA = nbTrue;
    fIsTableBLOKADA_PING = nbTrue;
    fIsTableREJESTROPER = nbTrue;
    fIsFieldFILTRDEF_USER_WYWOLAJ_DLA_MNIE = nbTrue;
    fIsFieldBLOKADA_SESJA = nbTrue;
    fIsFieldUzytkownik_Aktywny = nbTrue;
    fIsProcedureNieaktywnyIndex = nbFalse;
}

void TkwDatabase::ResetSchemaFacts() noexcept {
    // All nine facts go back to nbNull; the disconnect handler calls this too, so no answer
    // survives a disconnect.
    for (TNullBoolean* fact :
         {&fIsFieldWersjaPR, &fIsTablePlatform, &fIsFieldBLOKADA_ID_FIRMA, &fIsTableBLOKADA_PING,
          &fIsProcedureNieaktywnyIndex, &fIsTableREJESTROPER, &fIsFieldFILTRDEF_USER_WYWOLAJ_DLA_MNIE,
          &fIsFieldBLOKADA_SESJA, &fIsFieldUzytkownik_Aktywny})
        *fact = nbNull;
}

void TkwDatabase::PrepareParams() {
    std::string name = FDatabaseFileName;
    // The extension is added only when the name contains no dot at all, e.g. "KW" with ".FDB"
    // becomes "KW.FDB".
    if (name.find('.') == std::string::npos && !FDatabaseFileExt.empty())
        name += FDatabaseFileExt;
    SetDBName(MakeIbDatabaseName(FRemoteSerwer, FSerwerName, FProtocolName, FDatabaseDir, name));
    TFbStrings& params = DBParams();
    // Old password text is overwritten before Clear, rather than just freed with the text still in
    // memory.
    WipePasswordLines(false);
    params.Clear();
    params.Add("user_name=" + StrUserName());
    std::string password = platform::SystemAccountPassword();
    // Built in a buffer of its final size, so that no outgrown copy is left behind unwiped.
    std::string line;
    // sizeof counts the literal's terminating zero, so capacity is one byte above need, e.g. 18
    // for an 8-character password that needs 17; append therefore never reallocates.
    line.reserve(sizeof "password=" + password.size());
    line.append("password=").append(password);
    platform::WipeSecret(password);
    params.Add(std::move(line));
    params.Add("lc_ctype=WIN1250");
    if (FUseMinBuffers)
        params.Add("num_buffers=250");
}

void TkwDatabase::Open() {
    // Whether the attachment succeeds or fails, the lines go once the DPB holds them.
    struct TWipeOnExit {
        TkwDatabase& Database;
        // Runs on a normal return and on an exception alike; while DPBCurrent() is false the lines
        // are kept.
        ~TWipeOnExit() {
            if (Database.DPBCurrent())
                Database.WipePasswordLines(true);
        }
    } wipe{*this};
    TFbDatabase::Open();
}

void TkwDatabase::WipePasswordLines(bool remove) noexcept {
    std::vector<std::string>& lines = DBParams().RawLines();
    for (auto it = lines.begin(); it != lines.end();) {
        if (!IsPasswordLine(*it)) {
            ++it;
            continue;
        }
        platform::WipeSecret(*it);
        // With remove false the entry is overwritten but kept, since PrepareParams clears the list
        // right after; erase returns the following element, so none is skipped.
        it = remove ? lines.erase(it) : it + 1;
    }
}

void TkwDatabase::NewConnectet(TObject* sender) {
    if (fOldConnected)
        fOldConnected(sender);
    // A fresh generator is made on every connect, after the earlier handler has run.
    fGetGenerator = std::make_unique<TkwGetGenerator>(this, 1);
    DoConnect();
}

void TkwDatabase::NewAfterDisconnect(TObject* sender) {
    if (fOldAfterDisconnect)
        fOldAfterDisconnect(sender);
    fOdczytanoWersje = false;
    ResetSchemaFacts();
    // The generator is dropped and the preprocessor only closed; CheckPlanPreProcessor reopens it
    // on the next use.
    fGetGenerator.reset();
    DoDisconnect();
}

void TkwDatabase::DoDisconnect() {
    if (FPlanPreProcessor && FPlanPreProcessor->Active())
        FPlanPreProcessor->Close();
}

void TkwDatabase::CheckPlanPreProcessor() {
    if (!FPlanPreProcessor)
        FPlanPreProcessor = std::make_unique<TSqlPlanPreProc>(DefaultTransaction());
    if (!FPlanPreProcessor->Active())
        FPlanPreProcessor->Open();
}

std::string TkwDatabase::PreProcPlan(const std::string& plan) {
    // An empty plan returns at once, without creating or opening the preprocessor.
    if (plan.empty())
        return {};
    CheckPlanPreProcessor();
    return FPlanPreProcessor->ProcessPlan(plan);
}

std::string TkwDatabase::GetExceptionName(int number) {
    TkwTransaction transaction(nullptr);
    transaction.SetDefaultDatabase(this);
    transaction.kwBeginTrans("");
    TkwSQL sql(nullptr);
    sql.SetTransaction(&transaction);
    sql.SetDatabase(this);
    // number is an int, so the text added to the query is only digits and an optional sign.
    sql.SQL().Assign({"SELECT RDB$EXCEPTION_NAME", "FROM RDB$EXCEPTIONS",
                      "WHERE RDB$EXCEPTION_NUMBER = " + std::to_string(number)});
    // Both end on every path; the statement and the transaction are released by their scopes.
    const auto finish = [&] {
        sql.kwClose("");
        transaction.kwCommit("");
    };
    std::string name;
    try {
        // A false result or a result with no field leaves the name empty.
        if (sql.kwExecQuery("") && sql.FieldCount() > 0)
            name = FbTrim(sql.Fields(0).AsString());
    } catch (...) {
        // The statement is closed and the transaction committed before the exception propagates.
        finish();
        throw;
    }
    finish();
    return name;
}
