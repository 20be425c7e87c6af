/*
 * Runs dynamic SQL through the client library. A query scans its text for parameters, prepares it
 * on the server and describes its input and output descriptors. It then checks and converts text
 * parameters, writes blob parameters and executes, and for a select it fetches rows until end of
 * cursor. State shared across the methods sits in the statement handle cell and the FPrepared,
 * FOpen, FEof, FBOF and FProcExecuted flags: ExecQuery prepares on demand, Next needs an open
 * cursor, and Close and FreeHandle reset the flags even when the client call fails. TFbQuery adds
 * a retry handler around execution, and TFbStoredProc builds an EXECUTE PROCEDURE text from the
 * catalog's input parameters, cached per database name and procedure.
 */
#include "fbclient/FbQuery.h"

#include "core/Encoding.h"
#include "core/Exception.h"
#include "core/FormatSettings.h"
#include "fbclient/FbApi.h"
#include "fbclient/FbDatabase.h"
#include "fbclient/FbErrors.h"
#include "fbclient/FbTransaction.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace {

// Whether the calling thread's status vector names the error code anywhere.
bool StatusHolds(ISC_LONG code) {
    const ISC_STATUS* sv = StatusVector();
    // Entries are pairs of kind and value, except isc_arg_cstring, which takes three slots (kind,
    // length, pointer). The loop stops one slot short of the end so that sv[i + 1] stays inside
    // the vector; for {isc_arg_gds, code, isc_arg_end} the first step already matches.
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && sv[i] != isc_arg_end;) {
        const ISC_STATUS arg = sv[i];
        if (arg == isc_arg_gds && sv[i + 1] == code)
            return true;
        i += arg == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// Also true for an empty text, since all_of over nothing holds, so an empty SQL text counts as
// blank.
bool IsBlankText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Callers pass the type with its nullable bit already masked off (& ~1), so only the even base
// codes are listed.
bool KnownType(int type) {
    switch (type) {
    case kSqlVarying: case kSqlText: case kSqlDouble: case kSqlFloat: case kSqlLong: case kSqlShort:
    case kSqlTimestamp: case kSqlBlob: case kSqlDFloat: case kSqlArray: case kSqlQuad: case kSqlTypeTime:
    case kSqlTypeDate: case kSqlInt64: case kSqlBooleanIB: case kSqlBoolean: case kSqlNull:
        return true;
    default:
        return false;
    }
}

// Caps the alias bytes read from a descriptor entry, whatever length the entry claims.
constexpr std::size_t kNameField = 31; // the descriptor's alias name field

} // namespace

// Passes no database, so a cell still holding a live handle is handed to KeepHandleCell without an
// owner.
TFbStatementHandle::~TFbStatementHandle() {
    GiveUp(nullptr);
}

// Created on first use with a zero handle, so the client library has a stable address to write the
// new statement handle into; the same cell is returned until it is given up.
TFbHandle* TFbStatementHandle::Address() {
    if (!FCell)
        FCell = std::make_unique<TFbHandle>(0);
    return FCell.get();
}

// Only a cell holding a nonzero handle is handed over. Moving the unique_ptr leaves FCell empty,
// so the next Address call starts a fresh zero cell.
void TFbStatementHandle::GiveUp(TFbCustomDatabase* database) noexcept {
    if (FCell && *FCell != 0)
        TFbCustomDatabase::KeepHandleCell(database, std::move(FCell));
}

// Wires the component's events: text changes are refused while a cursor is open, and each accepted
// change drops the prepared statement. Transaction and database events close, free or forget the
// server statement.
TFbCustomQuery::TFbCustomQuery(TComponent* owner)
    : TComponent(owner), FBase(this), FSQLParams(this, true), FSQLRecord(this, false) {
    // OnChanging runs before the lines change, so raising here leaves the SQL text as it was.
    FSQL.OnChanging = [this] {
        if (FOpen)
            FbError(feDatasetOpen, {"change sql text", CmpFullName(this)});
    };
    FSQL.OnChange = [this] { SQLChanged(); };
    FBase.OnTransactionEnding = [this] {
        TFbCustomTransaction* tr = Transaction();
        if (!FOpen || !AutoCloseOnTransactionEnd || !tr)
            return;
        // Retaining ends keep the cursor; a full end takes it with the transaction.
        if (tr->State() == tsDoCommit || tr->State() == tsDoRollback)
            Close();
    };
    // The attachment is still alive at this point, so the cursor and statement are dropped through
    // the client before it goes.
    FBase.OnDatabaseDisconnecting = [this] {
        if (FHandle) {
            Close();
            FreeHandle();
        }
    };
    // Here the attachment is already gone, so no client call is made; the handle's cell only
    // passes to the database.
    FBase.OnDatabaseLost = [this] { ForgetHandle(); };
    FBase.OnDatabaseFree = [this] { ForgetHandle(); };
}

TFbCustomQuery::~TFbCustomQuery() {
    // Errors are swallowed so the destructor never throws; whatever handle survives is given up
    // below.
    try {
        if (FOpen)
            Close();
        FreeHandle();
    } catch (...) {
        // The server statement goes with the attachment at the latest.
    }
    // A handle the client still holds leaves its cell with the database until the detach.
    FHandle.GiveUp(Database());
}

// Makes no client call; every state flag is cleared so the next use prepares from scratch.
void TFbCustomQuery::ForgetHandle() noexcept {
    FHandle.GiveUp(Database());
    FPrepared = false;
    FOpen = FEof = FBOF = FProcExecuted = false;
}

// Raises feDatabaseNotAssigned or the database's own inactive error before any library is
// returned.
IIBClientLibrary& TFbCustomQuery::Library() const {
    CheckDatabase();
    return Database()->ClientLibrary();
}

// IBError reads the calling thread's status vector, so this must follow the client call directly,
// before another call overwrites that vector.
void TFbCustomQuery::CallChecked(TFbStatus status) {
    if (status != 0)
        IBError(Database()->ClientLibrary(), this);
}

// Any accepted change of the text drops the server statement, reclassifies the text and forces a
// rescan on the next ScanParams.
void TFbCustomQuery::SQLChanged() {
    FreeHandle();
    FSQLKind = SqlKind(FSQL.Text());
    FDoParamCheck = false;
    FProcessedSQL.clear();
}

// Switching parameter checking changes the text sent to the server, so the prepared statement and
// the scan both become stale.
void TFbCustomQuery::SetParamCheck(bool value) {
    if (value == FParamCheck)
        return;
    FParamCheck = value;
    FreeHandle();
    FDoParamCheck = false;
}

// The result is cached until SQLChanged or SetParamCheck clears FDoParamCheck. With checking off,
// or for DDL, the text goes unchanged and no parameters are named. Otherwise each place gets the
// name it refers to: Places {0, 1, 0} over Names {A, B} yield three parameters A, B, A.
void TFbCustomQuery::ScanParams() {
    if (FDoParamCheck)
        return;
    const std::string text = FSQL.Text();
    if (!FParamCheck || FSQLKind == skDDL) {
        FProcessedSQL = text;
        FSQLParams.SetNames({});
    } else {
        const TScannedSql scanned = ScanSql(text, true, CmpFullName(this));
        std::vector<std::string> perPlace;
        perPlace.reserve(scanned.Places.size());
        for (std::size_t place : scanned.Places)
            perPlace.push_back(scanned.Names[place]);
        FProcessedSQL = scanned.ProcessedSQL;
        FSQLParams.SetNames(perPlace);
    }
    FDoParamCheck = true;
}

const std::string& TFbCustomQuery::ProcessedSQL() {
    ScanParams();
    return FProcessedSQL;
}

// A Unicode connection takes the UTF-8 text as it is. Otherwise the first character outside
// Windows-1250 is refused, naming `what`, and the rest is converted.
std::string TFbCustomQuery::ServerText(const std::string& text, const std::string& what) const {
    if (Database() && Database()->IsUnicodeConnect())
        return text;
    if (const char32_t c = FirstNotInCp1250(text))
        RefuseUnwritableText(what, c);
    return Utf8ToCp1250(text);
}

// The statement is dropped while Database() still names the old database, because FreeHandle frees
// it through that database. The database's default transaction is adopted only when the query has
// none.
void TFbCustomQuery::SetDatabase(TFbCustomDatabase* database) {
    if (database == Database())
        return;
    if (FPrepared || FHandle)
        FreeHandle();
    FBase.SetDatabase(database);
    if (database && !Transaction() && database->DefaultTransaction())
        SetTransaction(database->DefaultTransaction());
}

// A transaction that does not include the query's database moves the query to the transaction's
// main database; a transaction with no databases leaves the query's database alone.
void TFbCustomQuery::SetTransaction(TFbCustomTransaction* transaction) {
    FBase.SetTransaction(transaction);
    if (transaction && transaction->DatabaseCount() > 0 &&
        (!Database() || transaction->FindDatabase(Database()) < 0))
        SetDatabase(transaction->MainDatabase());
}

void TFbCustomQuery::CheckDatabase() const {
    if (!Database())
        FbError(feDatabaseNotAssigned, {CmpFullName(this)});
    Database()->CheckActive();
}

void TFbCustomQuery::CheckTransaction() const {
    if (!Transaction())
        FbError(feTransactionNotAssigned, {CmpFullName(this)});
}

TFbXSQLDA& TFbCustomQuery::Params() {
    ScanParams();
    return FSQLParams;
}

TFbXSQLVAR& TFbCustomQuery::ParamByName(const std::string& name) { return Params().ParamByName(name); }

TFbXSQLVAR* TFbCustomQuery::FindParam(const std::string& name) { return Params().ByName(name); }

// Indexes are zero-based; an index out of range raises feFieldNotFound with "Field No: n".
TFbXSQLVAR& TFbCustomQuery::Fields(int index) {
    if (index < 0 || index >= FSQLRecord.Count())
        FbError(feFieldNotFound, {"Field No: " + std::to_string(index)});
    return FSQLRecord.Vars(index);
}

TFbXSQLVAR& TFbCustomQuery::FieldByName(const std::string& name) {
    TFbXSQLVAR* var = FSQLRecord.ByName(name);
    if (!var)
        FbError(feFieldNotFound, {name});
    return *var;
}

// Null when there are no parameters, so the client is given no input descriptor at all.
void* TFbCustomQuery::ParamsDescriptor() { return FSQLParams.Count() > 0 ? FSQLParams.Descriptor() : nullptr; }

// An open cursor is closed first even when the statement is already prepared. A new statement is
// allocated, prepared with a one-entry output descriptor, asked for its type, and then described
// according to that type.
void TFbCustomQuery::Prepare() {
    if (FOpen)
        Close();
    CheckDatabase();
    CheckTransaction();
    Transaction()->CheckInTransaction();
    ScanParams();
    // The scan runs before this test; a rescan caused by new text has already cleared FPrepared
    // through FreeHandle.
    if (FPrepared)
        return;
    // A text made only of characters up to code 32, or empty, raises feEmptyQuery.
    if (IsBlankText(FProcessedSQL))
        FbError(feEmptyQuery, {"Prepare"});
    TFbCustomDatabase* db = Database();
    IIBClientLibrary& lib = db->ClientLibrary();
    const std::string text = ServerText(FProcessedSQL);
    CallChecked(lib.isc_dsql_alloc_statement2(StatusVector(), db->HandleAddress(), FHandle.Address()));
    try {
        // One entry is enough for the prepare to report the column count in sqld; DescribeOutput
        // enlarges the descriptor when there are more columns.
        FSQLRecord.Resize(1);
        CallChecked(lib.isc_dsql_prepare(StatusVector(), Transaction()->HandleAddress(), FHandle.Address(), 0, text.c_str(),
                                         static_cast<unsigned short>(db->SQLDialect()),
                                         static_cast<::XSQLDA*>(FSQLRecord.Descriptor())));
        char item = isc_info_sql_stmt_type;
        // Eight bytes hold the single answer item, its two-byte length and the value; FindInfoItem
        // returns just the value bytes.
        std::string answer(8, '\0');
        CallChecked(lib.isc_dsql_sql_info(StatusVector(), FHandle.Address(), 1, &item,
                                          static_cast<short>(answer.size()), answer.data()));
        std::string type;
        if (!FindInfoItem(answer, isc_info_sql_stmt_type, type))
            FbError(feUnknownError);
        FSQLType = static_cast<TFbSQLTypes>(VaxInteger(type, 0, type.size()));
        // FbError never returns, so the refused types cannot fall into the select-for-update case.
        switch (FSQLType) {
        case SQLGetSegment:
        case SQLPutSegment:
        case SQLStartTransaction:
            FbError(feNotPermitted);
        case SQLSelectForUpdate:
            // A random ten-digit name is drawn once and kept in CursorName, so later prepares
            // reuse it.
            if (CursorName.empty()) {
                std::random_device rd;
                std::uniform_int_distribution<int> digit(0, 9);
                for (int i = 0; i < 10; ++i)
                    CursorName += static_cast<char>('0' + digit(rd));
            }
            // The name is set on the server statement so other statements can refer to this cursor
            // by it.
            CallChecked(lib.isc_dsql_set_cursor_name(StatusVector(), FHandle.Address(), CursorName.c_str(), 0));
            [[fallthrough]];
        case SQLSelect:
        case SQLExecProcedure:
            DescribeBind();
            DescribeOutput();
            break;
        // These statements take parameters but produce no row, so the output descriptor is
        // emptied.
        case SQLInsert:
        case SQLUpdate:
        case SQLDelete:
            DescribeBind();
            FSQLRecord.Clear();
            break;
        default:
            FSQLRecord.Clear();
            break;
        }
        FPrepared = true;
        MonitorHook().Report(this, "[Prepare]", FProcessedSQL);
    } catch (const std::exception& e) {
        MonitorHook().Report(this, "[Prepare]", e.what());
        // A failed prepare leaves no server statement behind; one the client cannot drop (a dead
        // connection) leaves its cell with the database.
        if (FHandle) {
            if (lib.isc_dsql_free_statement(StatusVector(), FHandle.Address(), DSQL_drop) == 0)
                FHandle.Released();
            else
                FHandle.GiveUp(db);
        }
        FSQLRecord.Clear();
        FPrepared = false;
        throw;
    }
}

// The types our values were set with are saved, because describe_bind overwrites the descriptor
// with the server's types. Non-null values get their own types back so the client converts them;
// null values take the server's. A value aimed at a blob or array column but set as something else
// is turned into blob text, which WriteBlobParams writes later.
void TFbCustomQuery::DescribeBind() {
    if (FSQLParams.Count() == 0)
        return;
    TFbCustomDatabase* db = Database();
    IIBClientLibrary& lib = db->ClientLibrary();
    struct TOurs {
        short type, len, scale, subtype;
    };
    auto* da = static_cast<::XSQLDA*>(FSQLParams.Descriptor());
    std::vector<TOurs> ours;
    for (int i = 0; i < FSQLParams.Count(); ++i)
        ours.push_back({da->sqlvar[i].sqltype, da->sqlvar[i].sqllen, da->sqlvar[i].sqlscale, da->sqlvar[i].sqlsubtype});
    CallChecked(lib.isc_dsql_describe_bind(StatusVector(), FHandle.Address(), static_cast<unsigned short>(db->SQLDialect()), da));
    // When the server reports more places than the descriptor holds, it is enlarged and described
    // again. The new places get the null type, so each of them becomes null with the server's
    // type; for example, 2 scanned places and sqld 3 make the third place null.
    if (da->sqld > da->sqln) {
        // More places than the text showed (cannot happen with our own scan, but the server decides).
        FSQLParams.Resize(da->sqld);
        da = static_cast<::XSQLDA*>(FSQLParams.Descriptor());
        CallChecked(lib.isc_dsql_describe_bind(StatusVector(), FHandle.Address(), static_cast<unsigned short>(db->SQLDialect()), da));
        ours.resize(static_cast<std::size_t>(da->sqld), TOurs{kSqlNull | 1, 0, 0, 0});
    }
    for (int i = 0; i < FSQLParams.Count(); ++i) {
        TFbXSQLVAR& var = FSQLParams.Vars(i);
        XSQLVAR& raw = da->sqlvar[i];
        var.FSrvSQLType = raw.sqltype;
        var.FSrvSQLSubType = raw.sqlsubtype;
        var.FSrvSQLLen = raw.sqllen;
        var.FSrvSQLScale = raw.sqlscale;
        // The server types are recorded in the FSrv fields first; CheckTextParams and
        // WriteBlobParams read them after the descriptor has been changed back.
        const int serverType = raw.sqltype & ~1;
        if (!KnownType(serverType))
            FbError(feUnknownSQLDataType, {serverType});
        // A value counts as null when its indicator is -1 or the type it was set with is the null
        // type.
        const bool isNull = var.FNullInd == -1 || (ours[static_cast<std::size_t>(i)].type & ~1) == kSqlNull;
        if (isNull) {
            // A null value takes the type the server describes.
            var.SetType(serverType, raw.sqllen, raw.sqlscale, raw.sqlsubtype);
            var.FNullInd = -1;
            continue;
        }
        // Putting our type back into the descriptor makes the client convert our bytes to the
        // column's type.
        raw.sqltype = ours[static_cast<std::size_t>(i)].type;
        raw.sqllen = ours[static_cast<std::size_t>(i)].len;
        raw.sqlscale = ours[static_cast<std::size_t>(i)].scale;
        raw.sqlsubtype = ours[static_cast<std::size_t>(i)].subtype;
        // The length 8 is the size of the blob id (ISC_QUAD). WriteBlobParams writes FBlobText as
        // a blob and copies the id into FData.
        if ((serverType == kSqlBlob || serverType == kSqlArray) && var.SQLType() != serverType && !var.FHasBlobText) {
            // Text set as such keeps its own bytes; anything else goes as its text form.
            const std::string text = var.SQLType() == kSqlText && !var.FBlobText.empty() ? var.FBlobText : var.AsString();
            // The blob's sub-type as the server describes it: raw now holds our value's type.
            var.SetType(serverType, 8, 0, var.FSrvSQLSubType);
            var.FBlobText = text;
            var.FHasBlobText = true;
            var.FNullInd = 0;
        }
        var.Bind();
    }
}

// The prepare already filled sqld. The descriptor is described again only when it is too small,
// and each column starts null until a fetch fills it.
void TFbCustomQuery::DescribeOutput() {
    TFbCustomDatabase* db = Database();
    IIBClientLibrary& lib = db->ClientLibrary();
    auto* da = static_cast<::XSQLDA*>(FSQLRecord.Descriptor());
    const int columns = da->sqld;
    if (columns == 0) {
        FSQLRecord.Clear();
        return;
    }
    // Example: a select of five columns reports sqld 5 against sqln 1, so the descriptor is
    // resized to 5 and described again.
    if (columns > da->sqln) {
        FSQLRecord.Resize(columns);
        da = static_cast<::XSQLDA*>(FSQLRecord.Descriptor());
        CallChecked(lib.isc_dsql_describe(StatusVector(), FHandle.Address(), static_cast<unsigned short>(db->SQLDialect()), da));
    }
    for (int i = 0; i < columns; ++i) {
        TFbXSQLVAR& var = FSQLRecord.Vars(i);
        XSQLVAR& raw = da->sqlvar[i];
        const int type = raw.sqltype & ~1;
        if (!KnownType(type))
            FbError(feUnknownSQLDataType, {type});
        var.FSrvSQLType = raw.sqltype;
        var.FSrvSQLSubType = raw.sqlsubtype;
        var.FSrvSQLLen = raw.sqllen;
        var.FSrvSQLScale = raw.sqlscale;
        var.SetType(type, raw.sqllen, raw.sqlscale, raw.sqlsubtype);
        var.FNullInd = -1;
    }
    NameColumns();
}

// Column names come from the alias. Empty aliases become F_1, F_2 and so on, counted among unnamed
// columns only. A repeated name gets the smallest free number: ID, ID, ID become ID, ID1, ID2.
// Names are compared exactly, byte for byte, before any conversion to UTF-8.
void TFbCustomQuery::NameColumns() {
    auto* da = static_cast<::XSQLDA*>(FSQLRecord.Descriptor());
    std::vector<std::string> names;
    int unnamed = 0;
    for (int i = 0; i < FSQLRecord.Count(); ++i) {
        const XSQLVAR& raw = da->sqlvar[i];
        // A negative alias length counts as zero, and at most 31 bytes are read.
        const auto length = std::min<std::size_t>(static_cast<std::size_t>(std::max<short>(raw.aliasname_length, 0)), kNameField);
        std::string name(raw.aliasname, length);
        if (name.empty())
            name = "F_" + std::to_string(++unnamed);
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            for (int n = 1;; ++n) {
                const std::string suffix = std::to_string(n);
                std::string base = name;
                // Keeps base plus suffix within 31 bytes: a 30-byte base with suffix "1" would
                // make 31, which is over 30, so the base is cut to 30 and the name is 31 bytes.
                if (base.size() + suffix.size() > 30)
                    base.resize(kNameField - suffix.size());
                if (std::find(names.begin(), names.end(), base + suffix) == names.end()) {
                    name = base + suffix;
                    break;
                }
            }
        }
        names.push_back(name);
    }
    // Alias names come in the connection's character set.
    const bool unicode = Database()->IsUnicodeConnect();
    for (int i = 0; i < FSQLRecord.Count(); ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        FSQLRecord.Vars(i).FName = unicode ? name : Cp1250ToUtf8(name);
    }
    FSQLRecord.RebuildNames();
}

// Text values set before the statement knew their places, checked now that it does: a text that the
// connection cannot hold is refused, a text for an integer must be a whole number, and a number's
// decimal separator becomes the point the server reads.
void TFbCustomQuery::CheckTextParams() {
    for (int i = 0; i < FSQLParams.Count(); ++i) {
        TFbXSQLVAR& var = FSQLParams.Vars(i);
        // A server type of zero marks a place the server has not described, such as a parameter of
        // ExecImmediate; it is skipped like a null.
        const int serverType = var.FSrvSQLType & ~1;
        if (var.FNullInd == -1 || serverType == 0)
            continue;
        // Text the connection cannot hold is refused unless it goes to a binary blob (sub-type
        // other than 1), where its bytes pass as they are.
        if (var.FUnwritable && !(serverType == kSqlBlob && var.FSrvSQLSubType != 1))
            RefuseUnwritableText(var.Described(), var.FUnwritable);
        if (var.SQLType() != kSqlText)
            continue;
        // Scaled integers are handled like floating types: only the separator changes. With ',' as
        // separator, "12,5" becomes "12.5" for a column of scale -1, while an unscaled INTEGER
        // column must receive a whole number.
        const bool scaled = var.FSrvSQLScale < 0;
        switch (serverType) {
        case kSqlShort:
        case kSqlLong:
        case kSqlInt64:
            if (!scaled) {
                CheckIntegerText(var.RawText());
                break;
            }
            [[fallthrough]];
        case kSqlFloat:
        case kSqlDouble:
        case kSqlDFloat:
            if (const char separator = FormatSettings().DecimalSeparator; separator != '.')
                std::replace(var.FData.begin(), var.FData.end(), separator, '.');
            break;
        default:
            break;
        }
    }
}

// Each non-null parameter that holds blob text is written as a new blob in chunks of at most 32768
// bytes, then closed, and its 8-byte id is copied into the parameter's data. 70000 bytes go as
// 32768, 32768 and 4464; an empty text makes an empty blob.
void TFbCustomQuery::WriteBlobParams() {
    TFbCustomDatabase* db = Database();
    for (int i = 0; i < FSQLParams.Count(); ++i) {
        TFbXSQLVAR& var = FSQLParams.Vars(i);
        if (!var.FHasBlobText || var.FNullInd == -1)
            continue;
        IIBClientLibrary& lib = db->ClientLibrary();
        // Sub-type 1 is text and goes through the connection's character set; any other sub-type
        // goes as raw bytes.
        const bool binary = var.FSrvSQLSubType != 1;
        const std::string bytes = binary ? var.FBlobText : ServerText(var.FBlobText, var.Described());
        isc_blob_handle blob = 0;
        ISC_QUAD id{};
        CallChecked(lib.isc_create_blob2(StatusVector(), db->HandleAddress(), Transaction()->HandleAddress(), &blob,
                                         &id, 0, nullptr));
        for (std::size_t done = 0; done < bytes.size();) {
            const auto chunk = static_cast<unsigned short>(std::min<std::size_t>(bytes.size() - done, 32768));
            const ISC_STATUS status = lib.isc_put_segment(StatusVector(), &blob, chunk, bytes.data() + done);
            if (status) {
                // The error is built from the thread's status vector before the close, so the
                // close cannot overwrite it.
                try {
                    IBError(lib, this);
                } catch (...) {
                    ISC_STATUS scratch[ISC_STATUS_LENGTH] = {}; // keeps the error's status vector intact
                    lib.isc_close_blob(scratch, &blob);
                    throw;
                }
            }
            done += chunk;
        }
        CallChecked(lib.isc_close_blob(StatusVector(), &blob));
        std::memcpy(var.FData.data(), &id, sizeof id);
    }
}

// The BeforeExecute handler runs before the transaction check, so a transaction it assigns passes
// that check.
void TFbCustomQuery::DoBeforeExecute() {
    if (BeforeExecute)
        BeforeExecute(this);
    CheckTransaction();
    Transaction()->DoOnSQLExec(this, true);
}

// Every parameter is marked unmodified after a successful execution.
void TFbCustomQuery::DoAfterExecute() {
    if (AfterExecute)
        AfterExecute(this);
    if (Transaction())
        Transaction()->DoOnSQLExec(this, false);
    for (int i = 0; i < FSQLParams.Count(); ++i)
        FSQLParams.Vars(i).FModified = false;
}

// DDL skips the prepare: any prepared statement is dropped and the text is executed immediately.
// Other statements are prepared on demand, their texts checked and blobs written, and they are
// then executed according to their type.
void TFbCustomQuery::ExecQuery() {
    if (FSQLKind == skDDL) {
        DoBeforeExecute();
        FreeHandle();
        CheckDatabase();
        ScanParams();
        TFbCustomDatabase* db = Database();
        const std::string text = ServerText(FProcessedSQL);
        try {
            CallChecked(db->ClientLibrary().isc_dsql_execute_immediate(
                StatusVector(), db->HandleAddress(), Transaction()->HandleAddress(), 0, text.c_str(),
                static_cast<unsigned short>(db->SQLDialect()), static_cast<::XSQLDA*>(ParamsDescriptor())));
        } catch (const std::exception& e) {
            MonitorHook().Report(this, "[Execute]", e.what());
            throw;
        }
        DoAfterExecute();
        return;
    }
    DoBeforeExecute();
    if (!FPrepared)
        Prepare();
    TFbCustomDatabase* db = Database();
    IIBClientLibrary& lib = db->ClientLibrary();
    const auto dialect = static_cast<unsigned short>(db->SQLDialect());
    try {
        CheckTextParams();
        WriteBlobParams();
        // A select reopens its cursor, and every column is null until a fetch. FRecordCount counts
        // the rows fetched, and GoToFirstRecordOnExecute fetches the first row at once.
        switch (FSQLType) {
        case SQLSelect:
        case SQLSelectForUpdate: {
            if (FOpen)
                Close();
            CallChecked(lib.isc_dsql_execute(StatusVector(), Transaction()->HandleAddress(), FHandle.Address(), dialect,
                                             static_cast<::XSQLDA*>(ParamsDescriptor())));
            FOpen = true;
            FBOF = true;
            FEof = false;
            FRecordCount = 0;
            FProcExecuted = false;
            for (int i = 0; i < FSQLRecord.Count(); ++i)
                FSQLRecord.Vars(i).FNullInd = -1;
            if (GoToFirstRecordOnExecute)
                Next();
            break;
        }
        // A procedure returns its single output row in the same call; no cursor is opened.
        case SQLExecProcedure:
            CallChecked(lib.isc_dsql_execute2(StatusVector(), Transaction()->HandleAddress(), FHandle.Address(), dialect,
                                              static_cast<::XSQLDA*>(ParamsDescriptor()),
                                              FSQLRecord.Count() ? static_cast<::XSQLDA*>(FSQLRecord.Descriptor())
                                                                 : nullptr));
            FProcExecuted = true;
            break;
        // COMMIT and ROLLBACK texts are carried out by the transaction component, so its own state
        // follows the end of the transaction.
        case SQLCommit:
            Transaction()->Commit();
            break;
        case SQLRollback:
            Transaction()->Rollback();
            break;
        default:
            CallChecked(lib.isc_dsql_execute(StatusVector(), Transaction()->HandleAddress(), FHandle.Address(), dialect,
                                             static_cast<::XSQLDA*>(ParamsDescriptor())));
            break;
        }
    } catch (const std::exception& e) {
        MonitorHook().Report(this, "[Execute]", e.what());
        throw;
    }
    MonitorHook().Report(this, "[Execute]", FProcessedSQL);
    DoAfterExecute();
}

// Executes without a prepare. The caller gives the output column types, since no describe tells
// them, and the server types are recorded as nullable. On failure the output descriptor is
// emptied; on success the outputs count as executed procedure results.
void TFbCustomQuery::ExecImmediate(const std::vector<TFbColumnType>& columns) {
    DoBeforeExecute();
    FreeHandle();
    CheckDatabase();
    Transaction()->CheckInTransaction();
    ScanParams();
    TFbCustomDatabase* db = Database();
    IIBClientLibrary& lib = db->ClientLibrary();
    // Nothing was described: the descriptors say themselves how many values they hold.
    if (FSQLParams.Count() > 0)
        static_cast<::XSQLDA*>(FSQLParams.Descriptor())->sqld = static_cast<ISC_SHORT>(FSQLParams.Count());
    FSQLRecord.Resize(static_cast<int>(columns.size()));
    static_cast<::XSQLDA*>(FSQLRecord.Descriptor())->sqld = static_cast<ISC_SHORT>(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TFbXSQLVAR& var = FSQLRecord.Vars(static_cast<int>(i));
        const TFbColumnType& column = columns[i];
        var.FSrvSQLType = column.SQLType | 1;
        var.FSrvSQLSubType = 0;
        var.FSrvSQLLen = column.Length;
        var.FSrvSQLScale = column.Scale;
        var.SetType(column.SQLType, column.Length, column.Scale, 0);
        var.FNullInd = -1;
    }
    const std::string text = ServerText(FProcessedSQL);
    try {
        CheckTextParams();
        WriteBlobParams();
        CallChecked(lib.isc_dsql_exec_immed2(
            StatusVector(), db->HandleAddress(), Transaction()->HandleAddress(), 0, text.c_str(),
            static_cast<unsigned short>(db->SQLDialect()), static_cast<::XSQLDA*>(ParamsDescriptor()),
            static_cast<::XSQLDA*>(FSQLRecord.Descriptor())));
    } catch (const std::exception& e) {
        MonitorHook().Report(this, "[Execute]", e.what());
        FSQLRecord.Clear();
        throw;
    }
    FProcExecuted = true;
    MonitorHook().Report(this, "[Execute]", FProcessedSQL);
    DoAfterExecute();
}

// At end of cursor this returns quietly. Status 100, or a cursor error, marks the end. Any other
// failure builds the error first, then closes the cursor; if that close fails too, the flags are
// reset and the first error is raised.
void TFbCustomQuery::Next() {
    if (FEof)
        return;
    if (!FOpen)
        FbError(feDatasetClosed, {"fetch next record", CmpFullName(this)});
    TFbCustomDatabase* db = Database();
    IIBClientLibrary& lib = db->ClientLibrary();
    const ISC_STATUS status = lib.isc_dsql_fetch(StatusVector(), FHandle.Address(), static_cast<unsigned short>(db->SQLDialect()),
                                                 static_cast<::XSQLDA*>(FSQLRecord.Descriptor()));
    if (status == 0) {
        ++FRecordCount;
        FBOF = false;
        MonitorHook().Report(this, "[Fetch]", FProcessedSQL);
    } else if (status == 100 || StatusHolds(isc_dsql_cursor_err)) {
        FEof = true;
    } else {
        try {
            IBError(lib, this);
        } catch (...) {
            // The error was built from the status vector first; now the cursor goes.
            try {
                Close();
            } catch (...) {
                FOpen = FEof = FBOF = FProcExecuted = false;
            }
            throw;
        }
    }
}

// Only a select holds a server cursor. Errors for a bad handle or an already closed cursor are
// ignored. The flags are reset before any error is raised, so the query counts as closed either
// way, and DSQL_close keeps the statement prepared.
void TFbCustomQuery::Close() {
    const bool cursor = FHandle && FOpen && (FSQLType == SQLSelect || FSQLType == SQLSelectForUpdate);
    bool failed = false;
    if (cursor) {
        IIBClientLibrary& lib = Database()->ClientLibrary();
        failed = lib.isc_dsql_free_statement(StatusVector(), FHandle.Address(), DSQL_close) != 0 &&
                 !StatusHolds(isc_bad_stmt_handle) && !StatusHolds(isc_dsql_cursor_close_err);
    }
    FEof = FBOF = FOpen = FProcExecuted = false;
    if (failed)
        IBError(Database()->ClientLibrary(), this);
}

// The flags are reset first, so the query counts as unprepared even when the drop fails. Without a
// handle nothing more happens; without a database the cell is given up unowned. A bad-handle
// answer counts as already gone.
void TFbCustomQuery::FreeHandle() {
    FSQLRecord.Clear();
    const TFbHandle handle = FHandle.Value();
    FPrepared = false;
    FOpen = FEof = FBOF = FProcExecuted = false;
    if (!handle)
        return;
    TFbCustomDatabase* db = Database();
    if (!db) {
        FHandle.GiveUp(nullptr);
        return;
    }
    IIBClientLibrary& lib = db->ClientLibrary();
    const ISC_STATUS status = lib.isc_dsql_free_statement(StatusVector(), FHandle.Address(), DSQL_drop);
    if (status == 0 || StatusHolds(isc_bad_stmt_handle)) {
        FHandle.Released();
        return;
    }
    // The client still holds the statement (the connection is dead): it writes the cell on the detach.
    FHandle.GiveUp(db);
    IBError(lib, this);
}

// ---------------------------------------------------------------------------------------------

void TFbQuery::ExecQuery() {
    // Only EFbError reaches the handler. eaRetry runs the whole execution again, as often as the
    // handler asks; eaAbort calls Abort, and if Abort returns, the error is raised again. eaFail,
    // the default, raises it again as well.
    for (;;) {
        try {
            TFbCustomQuery::ExecQuery();
            return;
        } catch (EFbError& error) {
            if (!OnExecuteError)
                throw;
            TFbExecuteErrorAction action = eaFail;
            OnExecuteError(*this, error, action);
            if (action == eaRetry)
                continue;
            if (action == eaAbort)
                Abort();
            throw;
        }
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Shared by every stored procedure component in the process. The key is the database name, "||"
// and the unquoted procedure name; the value is the "(?A, ?B)" part, or empty. Only
// ClearParamCache empties it.
std::map<std::string, std::string>& ParamCache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// Reserved words of Firebird 3 that can name nothing unquoted.
constexpr const char* kReserved[] = {
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT", "BIT_LENGTH",
    "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHARACTER", "CHECK", "CLOSE", "COLLATE", "COLUMN",
    "COMMIT", "CONNECT", "CONSTRAINT", "COUNT", "CREATE", "CROSS", "CURRENT", "CURSOR", "DATE", "DAY", "DEC",
    "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END",
    "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN",
    "FROM", "FULL", "FUNCTION", "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSERT",
    "INT", "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX", "MERGE", "MIN",
    "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC", "OF", "ON", "ONLY",
    "OPEN", "OR", "ORDER", "OUTER", "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY",
    "PROCEDURE", "RDB$DB_KEY", "REAL", "RECORD_VERSION", "RECREATE", "REFERENCES", "RELEASE", "RETURNS",
    "REVOKE", "RIGHT", "ROLLBACK", "ROW_COUNT", "ROWS", "SAVEPOINT", "SECOND", "SELECT", "SENSITIVE", "SET",
    "SIMILAR", "SMALLINT", "SOME", "START", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING",
    "TRIGGER", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USER", "USING", "VALUE",
    "VALUES", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR",
};

// A plain identifier starts with an upper-case letter, holds only A to Z, digits, #, $, % and _,
// and is not reserved. A lower-case name or ORDER therefore needs quotes.
bool IsPlainIdentifier(const std::string& name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z')
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '$' || c == '%' || c == '_'))
            return false;
    return std::none_of(std::begin(kReserved), std::end(kReserved), [&](const char* w) { return name == w; });
}

// Embedded double quotes are doubled: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Only the outer quotes are removed; doubled quotes inside stay doubled.
std::string Unquoted(const std::string& name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        return name.substr(1, name.size() - 2);
    return name;
}

} // namespace

// Dialects below 3 upper-case the trimmed name and never quote it. Dialect 3 keeps a quoted or
// plain name as it is and quotes any other: " get_rows " becomes "get_rows" in quotes, while
// dialect 1 makes it GET_ROWS.
std::string TFbStoredProc::NormalizeName(const std::string& name, int dialect) {
    const std::string trimmed = FbTrim(name);
    if (dialect < 3)
        return UpperCase(trimmed);
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        return trimmed;
    return IsPlainIdentifier(trimmed) ? trimmed : Quoted(trimmed);
}

void TFbStoredProc::ClearParamCache() { ParamCache().clear(); }

// The text is built only once there is a database; SetDatabase builds it later if the SQL is still
// blank.
void TFbStoredProc::SetStoredProcName(const std::string& name) {
    if (name == FStoredProcName)
        return;
    FStoredProcName = name;
    if (Database())
        BuildText();
}

void TFbStoredProc::SetDatabase(TFbCustomDatabase* database) {
    TFbQuery::SetDatabase(database);
    if (database && IsBlankText(SQLText()) && !IsBlankText(FStoredProcName))
        BuildText();
}

// On a cache miss, the input parameters are read in parameter-number order through a private
// transaction and query. Nothing is cached when that fails. A procedure P with inputs X, Y and
// output Z gives "EXECUTE PROCEDURE P (?X, ?Y)".
void TFbStoredProc::BuildText() {
    if (IsBlankText(FStoredProcName)) {
        SQL().Clear();
        return;
    }
    TFbCustomDatabase* db = Database();
    const int dialect = db->SQLDialect();
    const std::string name = NormalizeName(FStoredProcName, dialect);
    const std::string bare = Unquoted(name);
    const std::string key = db->DBName() + "||" + bare;
    auto& cache = ParamCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        TFbTransaction transaction;
        transaction.SetDefaultDatabase(db);
        TFbQuery query;
        query.SetDatabase(db);
        query.SetTransaction(&transaction);
        // Single quotes in the name are doubled for the string literal: O'K becomes 'O''K'.
        std::string literal;
        for (char c : bare) {
            if (c == '\'')
                literal += '\'';
            literal += c;
        }
        query.SetSQLText("SELECT RDB$PARAMETER_NAME, RDB$PARAMETER_TYPE FROM\r\nRDB$PROCEDURE_PARAMETERS WHERE "
                         "RDB$PROCEDURE_NAME=\r\n'" +
                         literal + "'\r\nORDER BY RDB$PARAMETER_NUMBER");
        transaction.StartTransaction();
        std::string part;
        try {
            for (query.ExecQuery(); !query.Eof(); query.Next()) {
                // Parameter type 0 marks an input parameter; output parameters are left out of the
                // text.
                if (query.Fields(1).AsInteger() != 0)
                    continue;
                // FbTrim drops the blanks that pad the stored name to its field length.
                std::string param = FbTrim(query.Fields(0).AsString());
                if (dialect >= 3 && !IsPlainIdentifier(param))
                    param = Quoted(param);
                part += (part.empty() ? "" : ", ") + ("?" + param);
            }
            query.Close();
            transaction.Commit();
        } catch (...) {
            if (transaction.Active())
                transaction.Rollback();
            throw;
        }
        if (!part.empty())
            part = "(" + part + ")";
        it = cache.emplace(key, part).first;
    }
    // A procedure without inputs leaves the text ending in a single space.
    SetSQLText("EXECUTE PROCEDURE " + name + " " + it->second);
}

// ---------------------------------------------------------------------------------------------

void TFbSQLMonitorHook::Report(const TObject*, const char*, std::string_view) {
    // The line for a monitor would be "<name>: <tag> <text>"; it is built only once one listens.
    if (!FEnabled || !MonitorAttached())
        return;
}

// One hook per process, built on first use and shared by every query.
TFbSQLMonitorHook& MonitorHook() {
    static TFbSQLMonitorHook hook; // thread-safe first use
    return hook;
}
