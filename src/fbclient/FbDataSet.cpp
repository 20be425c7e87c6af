// The client dataset as a component: its statements, database and transaction, state checks, opening
// and closing, and the hooks. The other parts lie in FbDataSet<Name>.cpp: Fields (preparing, the fields
// and the metadata), Rows (the rows kept), Moving (moving and Locate), Values (values in the columns'
// own types), Editing, and WriteStatements.

#include "fbclient/FbDataSetInternal.h"

#include "fbclient/FbDatabase.h"
#include "fbclient/FbQuery.h"
#include "fbclient/FbTransaction.h"

TFbDataSet::TFbDataSet(TComponent* owner) : TComponent(owner), FBase(this) {
    FSelect = std::make_unique<TFbQuery>(this);
    // The dataset fetches by itself, in chunks.
    FSelect->GoToFirstRecordOnExecute = false;
    FRecord = std::make_unique<TFbXSQLDA>(FSelect.get(), true);
    FScratch = std::make_unique<TFbXSQLDA>(FSelect.get(), true);
    FScratch->Resize(2);
    FSelectSQL.OnChanging = [this] {
        if (Active())
            FbError(feDatasetOpen, {"change sql text", CmpFullName(this)});
    };
    FSelectSQL.OnChange = [this] { SelectChanged(); };
    FBase.OnTransactionEnded = [this] {
        const TFbCustomTransaction* tr = FBase.Transaction();
        // A retaining end keeps the cursor and the rows; a full end took the cursor with it.
        if (!tr || (tr->State() != tsDoCommit && tr->State() != tsDoRollback))
            return;
        CloseRows();
        DoTransactionEnded();
    };
    // The statements free their server handles through links of their own.
    FBase.OnDatabaseDisconnecting = [this] { CloseRows(); };
    FBase.OnDatabaseLost = [this] { CloseRows(); };
    FBase.OnDatabaseFree = [this] { CloseRows(); };
}

TFbDataSet::~TFbDataSet() {
    CloseRows();
}

TFbCustomDatabase* TFbDataSet::Database() const noexcept {
    return FSelect->Database();
}

TFbCustomTransaction* TFbDataSet::Transaction() const noexcept {
    return FSelect->Transaction();
}

void TFbDataSet::SetDatabase(TFbCustomDatabase* database) {
    if (database == Database())
        return;
    Close();
    FSelect->SetDatabase(database);
    SyncConnection();
}

void TFbDataSet::SetTransaction(TFbCustomTransaction* transaction) {
    if (transaction == Transaction())
        return;
    Close();
    FSelect->SetTransaction(transaction);
    SyncConnection();
}

// Every statement of the dataset follows the select's database and transaction.
void TFbDataSet::SyncConnection() {
    FBase.SetDatabase(Database());
    FBase.SetTransaction(Transaction());
    auto follow = [this](std::unique_ptr<TFbQuery>& statement) {
        if (statement) {
            statement->SetDatabase(Database());
            statement->SetTransaction(Transaction());
        }
    };
    for (auto& statement : FWrite)
        follow(statement);
    follow(FGenerator);
    follow(FMetadata);
}

TFbQuery& TFbDataSet::NewStatement(std::unique_ptr<TFbQuery>& slot) {
    if (!slot) {
        slot = std::make_unique<TFbQuery>(this);
        slot->SetDatabase(Database());
        slot->SetTransaction(Transaction());
    }
    return *slot;
}

void TFbDataSet::SelectChanged() {
    FSelect->SetSQLText(FSelectSQL.Text());
    FFieldsBound = false;
    if (OnSelectSQLChange)
        OnSelectSQLChange(this);
}

void TFbDataSet::CheckActive() const {
    if (!Active())
        FbError(feDatasetClosed, {"perform this operation", CmpFullName(this)});
}

void TFbDataSet::CheckEditing() const {
    if (FState != dsEdit && FState != dsInsert)
        FbError(feNotInEditState);
}

void TFbDataSet::CheckBrowseMode() {
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (FModified)
        Post();
    else
        Cancel();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing.

void TFbDataSet::Open() {
    if (Active())
        return;
    Prepare();
    FSelect->ExecQuery();
    FState = dsBrowse;
    FAllFetched = false;
    FFetchCount = 0;
    FModified = false;
    try {
        FetchRows(FBufferChunks);
    } catch (...) {
        CloseRows();
        throw;
    }
    FCurrent = 0;
    LoadCurrent();
    FBof = true;
    FEof = FRows.empty();
}

void TFbDataSet::Close() {
    if (!Active())
        return;
    CloseRows();
    FSelect->Close();
}

void TFbDataSet::SetActive(bool value) {
    if (value)
        Open();
    else
        Close();
}

// ---------------------------------------------------------------------------------------------
// Hooks.

void TFbDataSet::Fire(const TNotifyEvent& event) {
    if (event)
        event(this);
}
