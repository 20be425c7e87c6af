#include "fbclient/FbDatabase.h"

#include "core/Encoding.h"
#include "fbclient/FbApi.h"
#include "fbclient/FbTransaction.h"
#include "platform/Signals.h"
#include "platform/Credentials.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace {

struct TDatabaseList {
    std::mutex Lock;
    std::vector<TFbCustomDatabase*> Items;
};

TDatabaseList& DatabaseList() {
    static TDatabaseList list;
    return list;
}

// The texts of a version answer: a count, then texts each led by its length.
std::vector<std::string> InfoTexts(const std::string& data) {
    std::vector<std::string> texts;
    if (data.empty())
        return texts;
    const auto count = static_cast<unsigned char>(data[0]);
    for (std::size_t at = 1, i = 0; i < count && at < data.size(); ++i) {
        const auto length = static_cast<unsigned char>(data[at]);
        texts.push_back(data.substr(at + 1, length));
        at += 1 + length;
    }
    return texts;
}

// The first text of a version answer (empty without one).
std::string FirstVersionText(const std::string& data) {
    std::vector<std::string> texts = InfoTexts(data);
    return texts.empty() ? std::string() : std::move(texts.front());
}

// The dialect a database-info answer gives; 1 without one, the dialect of a database older than dialects.
int DialectOf(const std::string& answer) {
    std::string data;
    if (!FindInfoItem(answer, isc_info_db_sql_dialect, data) || data.empty())
        return 1;
    return static_cast<int>(VaxInteger(data, 0, data.size()));
}

// The database name is UTF-8 like every text of the program. Without this item the client library
// takes it for text in the character set of LC_CTYPE and converts it, which garbles or refuses a
// Polish letter under any other locale.
void MarkFileNameUtf8(std::string& dpb) {
    dpb += static_cast<char>(isc_dpb_utf8_filename);
    dpb += '\0';
}

// Statement handle cells whose database went before the client wrote 0 into them (an attachment
// that is not ours, or a detach that failed): kept to the end of the process, since the client may
// write them until then.
struct TProcessHandleCells {
    std::mutex Lock;
    std::vector<std::unique_ptr<TFbHandle>> Items;
};

TProcessHandleCells& ProcessHandleCells() {
    static auto* cells = new TProcessHandleCells; // never destroyed: the client may write at exit
    return *cells;
}

} // namespace

std::vector<TFbCustomDatabase*> FbDatabaseList() {
    TDatabaseList& list = DatabaseList();
    std::lock_guard<std::mutex> guard(list.Lock);
    return list.Items;
}

// ---- TFbBase

TFbBase::TFbBase(TObject* owner) : FOwner(owner) {}

TFbBase::~TFbBase() {
    SetTransaction(nullptr);
    SetDatabase(nullptr);
}

void TFbBase::SetDatabase(TFbCustomDatabase* database) {
    if (database == FDatabase)
        return;
    if (FDatabase)
        FDatabase->RemoveFbBase(FIndexInDatabase);
    FDatabase = nullptr;
    FIndexInDatabase = -1;
    if (database) {
        FIndexInDatabase = database->AddFbBase(this);
        FDatabase = database;
    }
}

void TFbBase::SetTransaction(TFbCustomTransaction* transaction) {
    if (transaction == FTransaction)
        return;
    if (FTransaction)
        FTransaction->RemoveFbBase(FIndexInTransaction);
    FTransaction = nullptr;
    FIndexInTransaction = -1;
    if (transaction) {
        FIndexInTransaction = transaction->AddFbBase(this);
        FTransaction = transaction;
    }
}

// ---- TFbCustomDatabase

TFbCustomDatabase::TFbCustomDatabase(TComponent* owner)
    : TComponent(owner), FLibraryName(kDefaultLibraryName) {
    FDBParams.OnChanging = [this] { CheckInactive(); };
    FDBParams.OnChange = [this] { FDBParamsChanged = true; };
    // The internal transaction for short internal queries.
    vInternalTransaction = new TFbTransaction(nullptr);
    vInternalTransaction->SetTPBMode(tpbDefault);
    vInternalTransaction->SetTRParams({"write", "isc_tpb_nowait", "read_committed", "rec_version"});
    vInternalTransaction->SetDefaultDatabase(this);
    TDatabaseList& list = DatabaseList();
    std::lock_guard<std::mutex> guard(list.Lock);
    list.Items.push_back(this);
}

TFbCustomDatabase::~TFbCustomDatabase() {
    Destroy();
}

void TFbCustomDatabase::Destroy() noexcept {
    if (FDestroyed)
        return;
    FDestroyed = true;
    FDestroying = true;
    if (vInternalTransaction) {
        try {
            if (vInternalTransaction->Active())
                vInternalTransaction->Commit();
        } catch (...) {
        }
        delete vInternalTransaction;
        vInternalTransaction = nullptr;
    }
    FCanTimeout = false;
    if (Connected()) {
        try {
            ForceClose();
        } catch (...) {
        }
    }
    try {
        vOnDestroy.CallLastToFirst(this);
    } catch (...) {
    }
    for (std::size_t i = FFbBases.size(); i-- > 0;) {
        TFbBase* link = i < FFbBases.size() ? FFbBases[i] : nullptr;
        if (link && link->OnDatabaseFree) {
            try {
                link->OnDatabaseFree();
            } catch (...) {
            }
        }
    }
    for (TFbBase* link : FFbBases)
        if (link) {
            link->FDatabase = nullptr;
            link->FIndexInDatabase = -1;
        }
    FFbBases.clear();
    // The statements have given up their handles; cells the client still holds go to the process
    // (the others are freed on the way).
    std::vector<std::unique_ptr<TFbHandle>> cells = std::move(FHandleCells);
    for (auto& cell : cells)
        KeepHandleCell(nullptr, std::move(cell));
    for (std::size_t i = 0; i < FTransactions.size(); ++i) {
        TFbCustomTransaction* transaction = FTransactions[i];
        if (!transaction)
            continue;
        const int index = transaction->FindDatabase(this);
        if (index >= 0)
            transaction->RemoveDatabase(index);
    }
    FTransactions.clear();
    platform::WipeSecret(FDPB);
    FClientLibrary.reset();
    FClientLibLoaded = false;
    TDatabaseList& list = DatabaseList();
    std::lock_guard<std::mutex> guard(list.Lock);
    list.Items.erase(std::remove(list.Items.begin(), list.Items.end(), this), list.Items.end());
}

void TFbCustomDatabase::CheckActive() const {
    if (!Connected())
        FbError(feDatabaseClosed, {CmpFullName(this)});
}

void TFbCustomDatabase::CheckInactive() const {
    if (Connected())
        FbError(feDatabaseOpen);
}

void TFbCustomDatabase::SetConnected(bool value) {
    if (value)
        Open();
    else
        Close();
}

void TFbCustomDatabase::SetHandle(TFbHandle handle) {
    CheckInactive();
    FHandle = handle;
    FHandleIsShared = handle != 0;
}

void TFbCustomDatabase::SetDBName(const std::string& name) {
    if (name == FDBName)
        return;
    CheckInactive();
    FDBName = name;
}

void TFbCustomDatabase::SetSQLDialect(int value) {
    if (value < 1)
        FbError(feSQLDialectInvalid);
    if (Connected() && value > DBSQLDialect())
        FbError(feSQLDialectInvalid);
    FSQLDialect = value;
}

void TFbCustomDatabase::SetLibraryName(const std::string& name) {
    CheckInactive();
    if (name == FLibraryName)
        return;
    FLibraryName = name;
    FClientLibrary.reset();
    FClientLibLoaded = false;
}

void TFbCustomDatabase::LoadLibrary() {
    if (FClientLibLoaded)
        return;
    FClientLibrary = GetClientLibrary(FLibraryName);
    FClientLibLoaded = FClientLibrary != nullptr;
}

IIBClientLibrary& TFbCustomDatabase::ClientLibrary() {
    LoadLibrary();
    return *FClientLibrary;
}

void TFbCustomDatabase::SetDefaultTransaction(TFbCustomTransaction* transaction) {
    if (transaction != FDefaultTransaction && transaction) {
        transaction->AddDatabase(this);
        AddTransaction(transaction);
        if (!transaction->DefaultDatabase())
            transaction->SetDefaultDatabase(this);
    }
    FDefaultTransaction = transaction;
}

void TFbCustomDatabase::SetDefaultUpdateTransaction(TFbCustomTransaction* transaction) {
    if (transaction != FDefaultUpdateTransaction && transaction) {
        transaction->AddDatabase(this);
        AddTransaction(transaction);
    }
    FDefaultUpdateTransaction = transaction;
}

int TFbCustomDatabase::TransactionCount() const {
    return static_cast<int>(std::count_if(FTransactions.begin(), FTransactions.end(),
                                          [](const TFbCustomTransaction* t) { return t != nullptr; }));
}

int TFbCustomDatabase::FindTransaction(const TFbCustomTransaction* transaction) const {
    for (std::size_t i = 0; i < FTransactions.size(); ++i)
        if (FTransactions[i] == transaction && transaction)
            return static_cast<int>(i);
    return -1;
}

int TFbCustomDatabase::AddTransaction(TFbCustomTransaction* transaction) {
    if (!transaction)
        return -1;
    const int found = FindTransaction(transaction);
    if (found >= 0)
        return found;
    return PutInFreeSlot(FTransactions, transaction);
}

void TFbCustomDatabase::RemoveTransaction(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= FTransactions.size())
        return;
    TFbCustomTransaction* transaction = FTransactions[static_cast<std::size_t>(index)];
    FTransactions[static_cast<std::size_t>(index)] = nullptr;
    if (transaction) {
        if (FDefaultTransaction == transaction)
            FDefaultTransaction = nullptr;
        if (FDefaultUpdateTransaction == transaction)
            FDefaultUpdateTransaction = nullptr;
    }
}

int TFbCustomDatabase::AddFbBase(TFbBase* link) {
    return PutInFreeSlot(FFbBases, link);
}

void TFbCustomDatabase::RemoveFbBase(int index) {
    EmptySlot(FFbBases, index);
}

void TFbCustomDatabase::KeepHandleCell(TFbCustomDatabase* database, std::unique_ptr<TFbHandle> cell) noexcept {
    if (!cell || *cell == 0)
        return;
    try {
        if (database) {
            database->FreeZeroedHandleCells();
            database->FHandleCells.push_back(std::move(cell));
        } else {
            TProcessHandleCells& cells = ProcessHandleCells();
            std::lock_guard<std::mutex> guard(cells.Lock);
            cells.Items.push_back(std::move(cell));
        }
    } catch (...) {
        // Without memory to note it, the cell stays allocated: never freed is never written freed.
        (void)cell.release();
    }
}

void TFbCustomDatabase::FreeZeroedHandleCells() noexcept {
    std::erase_if(FHandleCells, [](const std::unique_ptr<TFbHandle>& cell) { return *cell == 0; });
}

template <class TFn> void TFbCustomDatabase::ForEachLink(TFn fn) {
    ForEachInSlots(FFbBases, fn);
}

TFbStatus TFbCustomDatabase::Call(TFbStatus status, bool raise) {
    // The Windows original restores the FPU control word the client may have changed; the
    // Linux client leaves the floating-point environment alone.
    FCanTimeout = false;
    if (status > 0 && raise)
        IBError(ClientLibrary(), this);
    return status;
}

std::string TFbCustomDatabase::DatabaseInfo(const std::string& items) {
    CheckActive();
    IIBClientLibrary& library = ClientLibrary();
    std::string answer(1024, '\0');
    Call(library.isc_database_info(StatusVector(), &FHandle, static_cast<short>(items.size()), items.data(),
                                   static_cast<short>(answer.size()), answer.data()),
         true);
    return answer;
}

int TFbCustomDatabase::DBSQLDialect() {
    return DialectOf(DatabaseInfo(std::string(1, static_cast<char>(isc_info_db_sql_dialect))));
}

std::string TFbCustomDatabase::FirebirdVersionText() {
    std::string data;
    const std::string answer = DatabaseInfo(std::string(1, static_cast<char>(isc_info_firebird_version)));
    if (FindInfoItem(answer, isc_info_firebird_version, data))
        return FirstVersionText(data);
    return {};
}

int TFbCustomDatabase::ReadAttachmentFacts() {
    // Dialect and version in one request: each request is a turn of the conversation with the server.
    static constexpr char kItems[] = {isc_info_db_sql_dialect, isc_info_firebird_version, isc_info_version};
    const std::string answer = DatabaseInfo(std::string(kItems, sizeof kItems));
    std::string data;
    FVersionTexts.clear();
    if (FindInfoItem(answer, isc_info_firebird_version, data))
        FVersionTexts = InfoTexts(data);
    FInterBaseVersionText.clear();
    if (FindInfoItem(answer, isc_info_version, data))
        FInterBaseVersionText = FirstVersionText(data);
    return DialectOf(answer);
}

std::string TFbCustomDatabase::NetworkProtocol() const {
    // Each layer past the engine adds its text: "LI-V3.0.11.33637 Firebird 3.0/tcp (host)/P15:C".
    for (std::size_t i = 1; i < FVersionTexts.size(); ++i) {
        const std::string& text = FVersionTexts[i];
        const std::size_t slash = text.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string protocol =
            UpperCase(std::string_view(text).substr(slash + 1, text.find_first_of(" /", slash + 1) - slash - 1));
        if (!protocol.empty())
            return protocol;
    }
    return {};
}

void TFbCustomDatabase::ReadServerVersion() {
    if (FServerMajorVersion != -1 || !Connected())
        return;
    std::string text;
    if (FIsFireBirdConnect) {
        text = FVersionTexts.empty() ? FirebirdVersionText() : FVersionTexts.front();
    } else if (!FInterBaseVersionText.empty()) {
        text = FInterBaseVersionText;
    } else {
        std::string data;
        if (FindInfoItem(DatabaseInfo(std::string(1, static_cast<char>(isc_info_version))), isc_info_version,
                         data))
            text = FirstVersionText(data);
    }
    ParseServerVersion(text);
}

void TFbCustomDatabase::ParseServerVersion(const std::string& text) {
    // "LI-V3.0.11.33703 Firebird 3.0": from the fifth character, each run of digits in turn.
    int* targets[] = {&FServerMajorVersion, &FServerMinorVersion, &FServerRelease, &FServerBuild};
    std::size_t next = 0;
    for (std::size_t i = 4; i < text.size() && next < 4;) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        long long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = std::min<long long>(value * 10 + (text[i] - '0'), INT32_MAX);
            ++i;
        }
        *targets[next++] = static_cast<int>(value);
    }
}

long long TFbCustomDatabase::AttachmentID() {
    if (FAttachmentID == -1 && Connected()) {
        std::string data;
        if (FindInfoItem(DatabaseInfo(std::string(1, static_cast<char>(isc_info_attachment_id))),
                         isc_info_attachment_id, data))
            FAttachmentID = VaxInteger(data, 0, data.size());
    }
    return Connected() ? FAttachmentID : -1;
}

int TFbCustomDatabase::ServerMajorVersion() {
    ReadServerVersion();
    return FServerMajorVersion;
}

int TFbCustomDatabase::ServerMinorVersion() {
    ReadServerVersion();
    return FServerMinorVersion;
}

int TFbCustomDatabase::ServerRelease() {
    ReadServerVersion();
    return FServerRelease;
}

int TFbCustomDatabase::ServerBuild() {
    ReadServerVersion();
    return FServerBuild;
}

void TFbCustomDatabase::Open() {
    FServerMajorVersion = FServerMinorVersion = FServerRelease = FServerBuild = -1;
    CheckInactive();
    FAttachmentID = -1;
    FVersionTexts.clear();
    FInterBaseVersionText.clear();
    if (FDBName.empty())
        FbError(feDatabaseNameMissing);
    LoadLibrary();
    ForEachLink([](TFbBase& link) {
        if (link.OnDatabaseConnecting)
            link.OnDatabaseConnecting();
    });
    // The flag goes only with a block that was built: a refused one is refused again next time,
    // never replaced by the previous block.
    if (FDBParamsChanged) {
        std::string built = GenerateDPB(FDBParams.RawLines());
        MarkFileNameUtf8(built);
        platform::WipeSecret(FDPB);
        FDPB = std::move(built);
        FDBParamsChanged = false;
    }
    IIBClientLibrary& library = ClientLibrary();
    const TFbStatus status =
        library.isc_attach_database(StatusVector(), static_cast<short>(FDBName.size()), FDBName.c_str(),
                                    &FHandle, static_cast<short>(FDPB.size()), FDPB.data());
    // The client library installs its SIGINT and SIGTERM handlers on its first attach: the program's
    // own handling is put back over them.
    platform::ReclaimTerminationSignals();
    if (Call(status, false) > 0) {
        FHandle = 0;
        IBError(library, this);
    }
    FHandleIsShared = false;
    FDifferenceTime = 0;
    const int databaseDialect = ReadAttachmentFacts();
    if (databaseDialect < FSQLDialect)
        FSQLDialect = databaseDialect;
    // The clock difference, through the internal transaction; a failure propagates while
    // the database stays attached.
    if (FSynchronizeTime)
        FDifferenceTime = NowDateTime() - GetServerTime();
    DoOnConnect();
    for (std::size_t i = 0; i < FFbBases.size() && Connected(); ++i)
        if (TFbBase* link = FFbBases[i]; link && link->OnDatabaseConnected)
            link->OnDatabaseConnected();
}

void TFbCustomDatabase::DoOnConnect() {
    LoadLibrary();
    // The version answer of the attach serves both the server kind and the version numbers.
    const std::string version = FVersionTexts.empty() ? std::string() : FVersionTexts.front();
    FIsFireBirdConnect = !version.empty();
    if (FIsFireBirdConnect)
        ParseServerVersion(version);
    else
        FIsIB2007Connect = ServerMajorVersion() > 7;
    // The attachment's character set is the one the connection lines declare: the server takes
    // lc_ctype as it is (NONE without one). A WIN1250 connection is not Unicode.
    std::string charset;
    for (const auto& line : FDBParams.Lines()) {
        std::string name, value;
        SplitParamLine(FbTrim(line), "isc_dpb_", name, value);
        if (name == "lc_ctype")
            charset = UpperCase(FbTrim(value));
    }
    FIsUnicodeConnect = charset == "UNICODE_FSS" || charset == "UTF8";
    FNeedUnicodeFieldsTranslation = FIsUnicodeConnect;
    if (OnConnect)
        OnConnect(this);
    vOnConnected.CallFirstToLastWhile([this] { return Connected(); }, this);
}

void TFbCustomDatabase::Close() {
    if (Connected())
        InternalClose(false);
    FAttachmentID = -1;
}

void TFbCustomDatabase::ForceClose() {
    InternalClose(true);
}

void TFbCustomDatabase::CallDisconnectEvent(const TNotifyEvent& event, const char* eventName) {
    if (!event)
        return;
    try {
        event(this);
    } catch (const std::exception& e) {
        throw Exception(FbFormat(FDestroying ? "Error of %s.%s. Probably you are trying to get access to "
                                               "destroyed components. %s"
                                             : "Error of %s.%s. %s",
                                 {CmpFullName(this), eventName, e.what()}));
    }
}

void TFbCustomDatabase::InternalClose(bool force) {
    CheckActive();
    // A failing handler never leaves the attachment half closed (the server holding it, a
    // transaction still running, a statement holding a dead handle). A forced close ends the
    // transactions and detaches whatever a handler throws. An unforced one goes on past a failed
    // disconnect handler or statement, but stays attached when a transaction refused to end, before
    // anything is detached. The first failure propagates once the close is done.
    std::exception_ptr failure;
    const auto keep = [&failure] {
        if (!failure)
            failure = std::current_exception();
    };
    try {
        CallDisconnectEvent(BeforeDisconnect, "BeforeDisconnect");
    } catch (...) {
        keep();
    }
    try {
        vBeforeDisconnect.CallFirstToLast(this);
    } catch (...) {
        keep();
    }
    for (std::size_t i = 0; i < FTransactions.size(); ++i) {
        TFbCustomTransaction* transaction = FTransactions[i];
        if (!transaction || !transaction->Active())
            continue;
        const TTransactionAction action = ImplicitEndAction(transaction->TimeoutAction());
        std::exception_ptr refusal;
        try {
            transaction->EndTransaction(action, true);
        } catch (...) {
            refusal = std::current_exception();
        }
        // A handler may have freed the transaction meanwhile (its slot is empty then).
        const bool stillActive =
            i < FTransactions.size() && FTransactions[i] == transaction && transaction->Active();
        if (refusal && !force) {
            if (stillActive)
                std::rethrow_exception(refusal); // stays attached, nothing detached yet
            if (!failure)
                failure = refusal;
        }
        if (stillActive)
            transaction->EndDespiteHandlers(action);
    }
    // Each link on its own, by index: a handler may empty slots meanwhile.
    const auto tellLinks = [this](std::function<void()> TFbBase::*notice, const auto& failed) {
        for (std::size_t i = 0; i < FFbBases.size(); ++i) {
            TFbBase* link = FFbBases[i];
            if (!link || !(link->*notice))
                continue;
            try {
                (link->*notice)();
            } catch (...) {
                failed(i, *link);
            }
        }
    };
    tellLinks(&TFbBase::OnDatabaseDisconnecting, [&](std::size_t i, TFbBase& link) {
        if (!force)
            keep();
        // The statement could not let go of its server handle; the detach frees it on the server,
        // so it forgets the handle as after a lost connection.
        if (i < FFbBases.size() && FFbBases[i] == &link && link.OnDatabaseLost) {
            try {
                link.OnDatabaseLost();
            } catch (...) {
            }
        }
    });
    if (!FHandleIsShared && FHandle) {
        // A failed detach is swallowed: the attachment is gone for us either way.
        try {
            Call(ClientLibrary().isc_detach_database(StatusVector(), &FHandle), true);
        } catch (...) {
        }
    }
    FreeZeroedHandleCells();
    FHandle = 0;
    FHandleIsShared = false;
    tellLinks(&TFbBase::OnDatabaseDisconnected, [&](std::size_t, TFbBase&) { keep(); });
    try {
        CallDisconnectEvent(AfterDisconnect, "AfterDisconnect");
    } catch (...) {
        keep();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TFbCustomDatabase::CloseLostConnect() {
    // The client library still holds the attachment with its transactions and statements, and its
    // shutdown at program end crashes on statements of a dead attachment left there. A detach on a
    // broken connection fails at once with a network error and drops them all on the client side;
    // its result changes nothing here.
    if (FHandle && !FHandleIsShared)
        ClientLibrary().isc_detach_database(StatusVector(), &FHandle);
    FHandle = 0;
    FHandleIsShared = false;
    ForEachLink([](TFbBase& link) {
        if (!link.OnDatabaseLost)
            return;
        try {
            link.OnDatabaseLost();
        } catch (...) {
        }
    });
    FreeZeroedHandleCells();
    for (std::size_t i = 0; i < FTransactions.size(); ++i) {
        TFbCustomTransaction* transaction = FTransactions[i];
        if (!transaction || !transaction->Active())
            continue;
        try {
            // A shared handle ends without a client call: the transaction only forgets it.
            transaction->MarkHandleShared();
            transaction->EndTransaction(TACommit, true);
        } catch (...) {
        }
    }
}

// ---- TFbDatabase

TFbDatabase::TFbDatabase(TComponent* owner) : TFbCustomDatabase(owner) {}

TFbDatabase::~TFbDatabase() {
    Destroy();
}

void TFbDatabase::Open() {
    if (Connected())
        return;
    if (BeforeConnect) {
        bool doConnect = true;
        BeforeConnect(this, DBParams(), doConnect);
        if (!doConnect)
            return;
    }
    TFbCustomDatabase::Open();
}

void TFbDatabase::InternalClose(bool force) {
    if (Connected() && (force || ExTestConnected(laCloseConnect)))
        TFbCustomDatabase::InternalClose(force);
}

bool TFbDatabase::ExTestConnected(TOnLostConnectActions action) {
    try {
        DatabaseInfo(std::string(1, static_cast<char>(isc_info_base_level)));
        return true;
    } catch (EFbError& e) {
        if (OnLostConnect)
            OnLostConnect(this, e, action);
        switch (action) {
        case laTerminateApp:
            // Asking the application to end is the caller's business (the system never selects it);
            // the connection is closed as lost either way.
        case laCloseConnect:
        case laWaitRestore:
            CloseLostConnect();
            break;
        case laIgnore:
            break;
        }
        return false;
    }
}
