// The client dataset: inserting, editing, posting, cancelling, deleting and refreshing a row.

#include "fbclient/FbDataSetInternal.h"

#include "fbclient/FbQuery.h"

// Enters insert state for a new row to go at position in FRows (FRows.size() puts it after the
// last) and clears every value of the current row to null.
void TFbDataSet::BeginInsert(std::size_t position) {
    FInsertPos = position;
    FState = dsInsert;
    ClearRecord();
    // If the generator or the new-record hook raises, the dataset goes back to browse state. It
    // also reloads the current row's values, which ClearRecord wiped.
    try {
        if (AutoUpdateOptions.WhenGetGenID == gaOnNewRecord)
            ApplyGenerator();
        DoOnNewRecord();
    } catch (...) {
        FState = dsBrowse;
        LoadCurrent();
        FModified = false;
        throw;
    }
    // Reset after the hooks, so values set by the generator or by OnNewRecord do not count as a
    // modification.
    FModified = false;
}

void TFbDataSet::Append() {
    CheckActive();
    CheckBrowseMode();
    // Every row is fetched first, so the appended row lands after the true last row.
    FetchRows(-1);
    BeginInsert(FRows.size());
}

void TFbDataSet::Insert() {
    CheckActive();
    CheckBrowseMode();
    BeginInsert(FRows.empty() ? 0 : FCurrent);
}

void TFbDataSet::Edit() {
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (IsEmpty()) {
        Append();
        return;
    }
    FState = dsEdit;
    FModified = false;
}

void TFbDataSet::Post() {
    CheckActive();
    CheckEditing();
    DoBeforePost();
    // Checked again because the BeforePost hook may itself have posted or cancelled the row.
    CheckEditing();
    const bool inserting = FState == dsInsert;
    if (inserting && AutoUpdateOptions.WhenGetGenID == gaBeforePost)
        ApplyGenerator();
    TFbQuery& statement = WriteStatement(inserting ? wkInsert : wkModify);
    BindParams(statement);
    statement.ExecQuery();
    // Raises when an update or delete applied to no row. Nothing below has run yet, so the dataset
    // is still in edit or insert state.
    CheckRowsAffected(statement);
    // Saved: only now does the row take the values.
    if (inserting) {
        std::byte* row = NewRow();
        StoreRecord(row);
        FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(FInsertPos), row);
        FCurrent = FInsertPos;
    } else {
        StoreRecord(FRows[FCurrent]);
    }
    FState = dsBrowse;
    FModified = false;
    FBof = FEof = false;
    DoAfterPost();
}

void TFbDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert)
        return;
    DoBeforeCancel();
    // Returns to the row where the insert began. After Append on 5 rows, FInsertPos is 5, so the
    // current row becomes index 4, the last.
    if (FState == dsInsert && !FRows.empty())
        FCurrent = std::min(FInsertPos, FRows.size() - 1);
    FState = dsBrowse;
    FModified = false;
    LoadCurrent();
    DoAfterCancel();
}

void TFbDataSet::Delete() {
    CheckActive();
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    // Drops a pending edit first, so the delete binds the row's values as stored.
    Cancel();
    if (IsEmpty())
        FbErrorEx("Cannot perform this operation on an empty dataset.");
    TFbQuery& statement = WriteStatement(wkDelete);
    BindParams(statement);
    statement.ExecQuery();
    CheckRowsAffected(statement);
    const std::byte* row = FRows[FCurrent];
    std::erase_if(FBlobTexts, [row](const auto& item) { return item.first.first == row; });
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(FCurrent));
    // Deleting the last row kept fetches the next chunk, so the following row becomes current.
    // With none left, the current row steps back to the new last row, or to 0 when no rows remain.
    if (FCurrent >= FRows.size())
        FetchRows(FBufferChunks);
    if (FCurrent >= FRows.size())
        FCurrent = FRows.empty() ? 0 : FRows.size() - 1;
    LoadCurrent();
    FBof = FEof = FRows.empty();
}

void TFbDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    if (IsEmpty())
        return;
    TFbQuery& statement = WriteStatement(wkRefresh);
    BindParams(statement);
    statement.ExecQuery();
    if (statement.Eof()) {
        statement.Close();
        FbErrorEx("The row to be refreshed was not found; another user may have deleted it.");
    }
    // If a conversion fails part way, the row kept is reloaded, so no column stays half refreshed.
    try {
        for (int i = 0; i < statement.FieldCount(); ++i)
            if (const TFbXSQLVAR* var = FRecord->ByName(statement.Fields(i).Name()))
                WriteFromVar(var->Index(), statement.Fields(i));
    } catch (...) {
        LoadCurrent();
        throw;
    }
    statement.Close();
    StoreRecord(FRows[FCurrent]);
}
