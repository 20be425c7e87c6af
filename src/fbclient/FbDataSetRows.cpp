// The client dataset: the rows kept (the row store), fetching into it, and the current row's values
// loaded from and stored into it.

#include "fbclient/FbDataSetInternal.h"

#include "fbclient/FbQuery.h"

// Closes without any client call (the cursor is gone already or goes with its statement).
void TFbDataSet::CloseRows() noexcept {
    FreeRows();
    FState = dsInactive;
    FModified = false;
    FBof = FEof = FAllFetched = true;
    for (int i = 0; i < FRecord->Count(); ++i) {
        TFbXSQLVAR& var = FRecord->Vars(i);
        var.FHasBlobText = false;
        var.FBlobText.clear();
        var.FNullInd = -1;
    }
}

void TFbDataSet::FreeRows() noexcept {
    // Swapped with empty ones, so the memory goes back now, not when the dataset dies.
    std::vector<std::byte*>().swap(FRows);
    std::vector<std::vector<std::byte>>().swap(FChunks);
    FBlobTexts.clear();
    FChunkUsed = 0;
    FCurrent = FInsertPos = 0;
}

std::byte* TFbDataSet::NewRow() {
    if (FChunks.empty() || FChunkUsed + FRowSize > FChunks.back().size()) {
        FChunks.emplace_back(FRowSize * static_cast<std::size_t>(FBufferChunks));
        FChunkUsed = 0;
    }
    std::byte* row = FChunks.back().data() + FChunkUsed;
    FChunkUsed += FRowSize;
    return row;
}

// Keeps the row the select has just fetched: its values' bytes as the client wrote them.
void TFbDataSet::KeepRow() {
    std::byte* row = NewRow();
    const TFbXSQLDA& values = FSelect->Current();
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& column = FColumns[i];
        const TFbXSQLVAR& var = values.Vars(static_cast<int>(i));
        if (column.Size)
            std::memcpy(row + column.Offset, var.FData.data(), column.Used(var.FData.data()));
        row[FNullOffset + i] = std::byte{var.FNullInd == -1};
    }
    FRows.push_back(row);
}

// Fetches up to `limit` rows (every row for a negative limit); returns how many came.
int TFbDataSet::FetchRows(int limit) {
    int fetched = 0;
    while (!FAllFetched && (limit < 0 || fetched < limit)) {
        ++FFetchCount;
        FSelect->Next();
        if (FSelect->Eof()) {
            FAllFetched = true;
            FSelect->Close();
            break;
        }
        KeepRow();
        ++fetched;
    }
    return fetched;
}

void TFbDataSet::FetchAll() {
    CheckActive();
    FetchRows(-1);
}

void TFbDataSet::LoadRecord(const std::byte* row) {
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& column = FColumns[i];
        TFbXSQLVAR& var = FRecord->Vars(static_cast<int>(i));
        if (var.FHasBlobText)
            var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
        if (column.Size)
            std::memcpy(var.FData.data(), row + column.Offset, column.Size);
        var.FNullInd = row[FNullOffset + i] != std::byte{0} ? -1 : 0;
    }
    for (auto it = FBlobTexts.lower_bound({row, 0}); it != FBlobTexts.end() && it->first.first == row; ++it) {
        TFbXSQLVAR& var = FRecord->Vars(it->first.second);
        var.FBlobText = it->second;
        var.FHasBlobText = true;
        var.FNullInd = 0;
    }
}

void TFbDataSet::ClearRecord() {
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        TFbXSQLVAR& var = FRecord->Vars(static_cast<int>(i));
        if (var.FHasBlobText) {
            const TColumn& column = FColumns[i];
            var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
        }
        var.FNullInd = -1;
    }
}

void TFbDataSet::LoadCurrent() {
    if (FRows.empty())
        ClearRecord();
    else
        LoadRecord(FRows[FCurrent]);
}

void TFbDataSet::StoreRecord(std::byte* row) {
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& column = FColumns[i];
        const TFbXSQLVAR& var = FRecord->Vars(static_cast<int>(i));
        if (column.Size)
            std::memcpy(row + column.Offset, var.FData.data(), std::min(column.Size, var.FData.size()));
        row[FNullOffset + i] = std::byte{var.FNullInd == -1};
        const auto key = std::make_pair(static_cast<const std::byte*>(row), static_cast<int>(i));
        if (var.FHasBlobText && var.FNullInd != -1)
            FBlobTexts[key] = var.FBlobText;
        else if (!FBlobTexts.empty())
            FBlobTexts.erase(key);
    }
}

// Gives `var` the column's type and the value the row holds (null without a row).
void TFbDataSet::LoadRaw(TFbXSQLVAR& var, int index, const std::byte* row) const {
    const TColumn& column = FColumns[static_cast<std::size_t>(index)];
    var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
    var.FModified = true;
    if (!row) {
        var.FNullInd = -1;
        return;
    }
    if (column.Size)
        std::memcpy(var.FData.data(), row + column.Offset, column.Size);
    var.FNullInd = row[FNullOffset + static_cast<std::size_t>(index)] != std::byte{0} ? -1 : 0;
    const auto it = FBlobTexts.find({row, index});
    if (it != FBlobTexts.end()) {
        var.FBlobText = it->second;
        var.FHasBlobText = true;
    }
}

bool TFbDataSet::SameAsRow(int index, const std::byte* row) const {
    const TColumn& column = FColumns[static_cast<std::size_t>(index)];
    const TFbXSQLVAR& var = FRecord->Vars(index);
    const bool rowNull = row[FNullOffset + static_cast<std::size_t>(index)] != std::byte{0};
    const bool varNull = var.FNullInd == -1;
    if (rowNull || varNull)
        return rowNull == varNull;
    const auto text = FBlobTexts.find({row, index});
    if (var.FHasBlobText && text == FBlobTexts.end() && column.Type == kSqlBlob) {
        // The row holds the blob the server gave: the content decides, read from the server, so that
        // a blob set to its own content is no change.
        TFbXSQLVAR& stored = FScratch->Vars(1);
        stored.FHasBlobText = false;
        stored.FBlobText.clear();
        LoadRaw(stored, index, row);
        return !stored.FHasBlobText && stored.AsString() == var.FBlobText;
    }
    if (var.FHasBlobText || text != FBlobTexts.end())
        return var.FHasBlobText && text != FBlobTexts.end() && text->second == var.FBlobText;
    const std::size_t used = column.Used(var.FData.data());
    return used == column.Used(row + column.Offset) &&
           std::memcmp(var.FData.data(), row + column.Offset, used) == 0;
}
