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
    std::vector<std::unique_ptr<std::byte[]>>().swap(FChunks);
    FChunkSize = 0;
    FBlobTexts.clear();
    FChunkUsed = 0;
    FCurrent = FInsertPos = 0;
}

namespace {

// The least a chunk of the row store holds: rows are small and many, so they come from blocks of this
// size (a larger row gets a chunk of its own size).
constexpr std::size_t kChunkBytes = 64 * 1024;

} // namespace

// Where a row of at most `most` bytes fits; it takes the bytes it needs by adding them to FChunkUsed
// once written. Every byte of a row is written, so the chunks need no clearing.
std::byte* TFbDataSet::RowRoom(std::size_t most) {
    if (FChunks.empty() || FChunkUsed + most > FChunkSize) {
        FChunkSize = std::max(most, kChunkBytes);
        FChunks.push_back(std::make_unique_for_overwrite<std::byte[]>(FChunkSize));
        FChunkUsed = 0;
    }
    return FChunks.back().get() + FChunkUsed;
}

// Where column `index`'s value lies in a kept row: a VARCHAR after those before it in the varying part.
const std::byte* TFbDataSet::ValueAt(const std::byte* row, int index) const {
    const TColumn& column = FColumns[static_cast<std::size_t>(index)];
    if (!column.IsVarying())
        return row + column.Offset;
    const std::byte* value = row + FFixedSize;
    for (int i = 0; i < index; ++i)
        if (FColumns[static_cast<std::size_t>(i)].IsVarying())
            value += FColumns[static_cast<std::size_t>(i)].Used(value);
    return value;
}

// The bytes a kept row takes.
std::size_t TFbDataSet::RowSize(const std::byte* row) const {
    const std::byte* end = row + FFixedSize;
    for (const TColumn& column : FColumns)
        if (column.IsVarying())
            end += column.Used(end);
    return static_cast<std::size_t>(end - row);
}

// The bytes the values (of the select's row, or the current row) take as a kept row.
std::size_t TFbDataSet::KeptSize(const TFbXSQLDA& values) const {
    std::size_t size = FFixedSize;
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].IsVarying()) {
            const TFbXSQLVAR& var = values.VarAt(i);
            size += FColumns[i].Kept(var.FData.data(), var.FNullInd == -1);
        }
    return size;
}

// Writes the values' bytes as the client wrote them into a row of at least KeptSize(values) bytes,
// each VARCHAR at its length; returns the bytes written.
std::size_t TFbDataSet::WriteRow(std::byte* row, const TFbXSQLDA& values) {
    std::byte* varying = row + FFixedSize;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& column = FColumns[i];
        const TFbXSQLVAR& var = values.VarAt(i);
        const bool null = var.FNullInd == -1;
        if (column.IsVarying()) {
            const std::size_t kept = column.Kept(var.FData.data(), null);
            if (null)
                std::memset(varying, 0, kept);
            else
                std::memcpy(varying, var.FData.data(), kept);
            varying += kept;
        } else if (column.Size) {
            std::memcpy(row + column.Offset, var.FData.data(), std::min(column.Size, var.FData.size()));
        }
        row[FNullOffset + i] = std::byte{null};
    }
    return static_cast<std::size_t>(varying - row);
}

// Writes the values, which take `size` bytes as a kept row (their KeptSize), into a new row of the
// store; returns it.
std::byte* TFbDataSet::AddRow(const TFbXSQLDA& values, std::size_t size) {
    std::byte* row = RowRoom(size);
    FChunkUsed += WriteRow(row, values);
    return row;
}

// Keeps the row the select has just fetched.
void TFbDataSet::KeepRow() {
    const TFbXSQLDA& values = FSelect->Current();
    FRows.push_back(AddRow(values, KeptSize(values)));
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
    const std::byte* varying = row + FFixedSize;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& column = FColumns[i];
        TFbXSQLVAR& var = FRecord->VarAt(i);
        if (var.FHasBlobText)
            var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
        if (column.IsVarying()) {
            const std::size_t used = column.Used(varying);
            std::memcpy(var.FData.data(), varying, used);
            varying += used;
        } else if (column.Size) {
            std::memcpy(var.FData.data(), row + column.Offset, column.Size);
        }
        var.FNullInd = NullInRow(row, static_cast<int>(i)) ? -1 : 0;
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
        TFbXSQLVAR& var = FRecord->VarAt(i);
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

// Writes the current row's values into the kept row `row`, in its place when they fit there, else into
// a new row that `row` then points at (a new row for a null `row`).
void TFbDataSet::StoreRecord(std::byte*& row) {
    const std::size_t size = KeptSize(*FRecord);
    if (row && RowSize(row) >= size) {
        WriteRow(row, *FRecord);
    } else {
        if (row) {
            const std::byte* old = row;
            std::erase_if(FBlobTexts, [old](const auto& item) { return item.first.first == old; });
        }
        row = AddRow(*FRecord, size);
    }
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TFbXSQLVAR& var = FRecord->VarAt(i);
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
    if (column.Size) {
        const std::byte* value = ValueAt(row, index);
        std::memcpy(var.FData.data(), value, column.Used(value));
    }
    var.FNullInd = NullInRow(row, index) ? -1 : 0;
    const auto it = FBlobTexts.find({row, index});
    if (it != FBlobTexts.end()) {
        var.FBlobText = it->second;
        var.FHasBlobText = true;
    }
}

bool TFbDataSet::SameAsRow(int index, const std::byte* row) const {
    const TColumn& column = FColumns[static_cast<std::size_t>(index)];
    const TFbXSQLVAR& var = FRecord->Vars(index);
    const bool rowNull = NullInRow(row, index);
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
    const std::byte* value = ValueAt(row, index);
    return used == column.Used(value) && std::memcmp(var.FData.data(), value, used) == 0;
}
