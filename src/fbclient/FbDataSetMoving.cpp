// The client dataset: moving among the rows kept, and Locate.

#include "fbclient/FbDataSetInternal.h"

using namespace fbdataset;

// Moves among the rows kept in FRows and finds rows by key values. FCurrent indexes FRows, and
// FBof and FEof mark the ends. LoadCurrent copies the row at FCurrent into the current record, or
// clears the record when no rows are kept. Rows come from the server on demand, FBufferChunks at a
// time through FetchRows, so Next, SetRecNo and Locate fetch more only when they run past the rows
// kept. Locate converts its keys once into column bytes or normalized text, then hands each row to
// RowMatches.
void TFbDataSet::MoveTo(std::size_t index) {
    FCurrent = index;
    LoadCurrent();
    FBof = FEof = false;
}

bool TFbDataSet::IsEmpty() {
    if (!Active())
        return true;
    // An open dataset whose rows have not been fetched yet would otherwise count as empty, so one
    // batch is fetched first.
    if (FRows.empty() && !FAllFetched)
        FetchRows(FBufferChunks);
    // A row being inserted counts, so the dataset is not empty during an insert even with nothing
    // fetched.
    return FRows.empty() && FState != dsInsert;
}

void TFbDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    // Asked before moving, because IsEmpty may fetch the first rows that LoadCurrent then reads.
    const bool empty = IsEmpty();
    FCurrent = 0;
    LoadCurrent();
    FBof = true;
    FEof = empty;
}

void TFbDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    // Every remaining row is fetched, since the last row is only known once the select reports its
    // end.
    FetchRows(-1);
    FCurrent = FRows.empty() ? 0 : FRows.size() - 1;
    LoadCurrent();
    FEof = true;
    FBof = FRows.empty();
}

void TFbDataSet::Next() {
    CheckActive();
    CheckBrowseMode();
    // Fetching only at the last kept row keeps reading lazy; a batch that brings nothing leaves
    // FRows unchanged and sets FEof below.
    if (FCurrent + 1 >= FRows.size() && !FAllFetched)
        FetchRows(FBufferChunks);
    if (FCurrent + 1 < FRows.size())
        MoveTo(FCurrent + 1);
    else
        FEof = true;
}

void TFbDataSet::Prior() {
    CheckActive();
    CheckBrowseMode();
    if (FCurrent > 0 && !FRows.empty())
        MoveTo(FCurrent - 1);
    else
        FBof = true;
}

int TFbDataSet::RecNo() const noexcept {
    // During an insert the number is the insert position, which may lie past the kept rows.
    if (FState == dsInsert)
        return static_cast<int>(FInsertPos) + 1;
    return FRows.empty() ? 0 : static_cast<int>(FCurrent) + 1;
}

void TFbDataSet::SetRecNo(int value) {
    CheckActive();
    CheckBrowseMode();
    // Numbers below 1 go to the first row. Asking for 500 when only 120 rows exist fetches to the
    // end and lands on row 120.
    const auto wanted = static_cast<std::size_t>(std::max(value, 1));
    while (FRows.size() < wanted && !FAllFetched)
        FetchRows(FBufferChunks);
    if (!FRows.empty())
        MoveTo(std::min(wanted, FRows.size()) - 1);
}

bool TFbDataSet::Locate(const std::string& keyFields, const std::vector<TFbVariant>& keyValues,
                        TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    const std::vector<std::string> names = SplitNames(keyFields);
    if (names.empty())
        FbError(feFieldListEmpty);
    if (names.size() != keyValues.size())
        FbError(feColumnListsDontMatch);
    const bool caseInsensitive = options & loCaseInsensitive;
    std::vector<TKey> keys;
    for (std::size_t k = 0; k < names.size(); ++k) {
        TKey key;
        key.Index = FieldByName(names[k]).Index();
        const TColumn& column = FColumns[static_cast<std::size_t>(key.Index)];
        const TInValue value = TInValue::From(keyValues[k]);
        key.Null = value.Kind == TInValue::ivNull;
        key.AsText = column.IsTextLike();
        if (!key.Null && key.AsText) {
            key.Text = TextOf(value);
            // CHAR values are padded with blanks, and RowMatches trims the rows' texts the same
            // way before comparing.
            if (column.Type == kSqlText)
                key.Text = TrimRight(key.Text);
            if (caseInsensitive)
                key.Text = UpperCase(key.Text);
        } else if (!key.Null) {
            // The key in the column's own type, compared with the rows' bytes.
            TFbXSQLVAR& scratch = FScratch->Vars(1);
            scratch.SetType(column.Type, column.Len, column.Scale, column.Subtype);
            // The key goes through the same conversion a field assignment uses, so its bytes match
            // a stored value byte for byte.
            WriteValue(scratch, key.Index, value);
            // A value that converts to null, such as empty text for a number column, searches for
            // null.
            key.Null = scratch.FNullInd == -1;
            key.Bytes.assign(scratch.FData.begin(), scratch.FData.end());
        }
        keys.push_back(std::move(key));
    }
    for (std::size_t i = 0;; ++i) {
        // Runs past the kept rows fetch another batch; a batch of 0 rows means every row has been
        // checked.
        if (i >= FRows.size() && FetchRows(FBufferChunks) == 0)
            return false;
        if (RowMatches(FRows[i], keys, options)) {
            MoveTo(i);
            return true;
        }
    }
}

bool TFbDataSet::RowMatches(const std::byte* row, const std::vector<TKey>& keys,
                            TLocateOptions options) const {
    for (const TKey& key : keys) {
        const TColumn& column = FColumns[static_cast<std::size_t>(key.Index)];
        const bool null = NullInRow(row, key.Index);
        // A null matches only a null, whichever side it is on.
        if (null || key.Null) {
            if (null != key.Null)
                return false;
            continue;
        }
        const std::byte* value = ValueAt(row, key.Index);
        if (!key.AsText) {
            // A non-text key is compared as the raw bytes of the column's buffer.
            if (std::memcmp(value, key.Bytes.data(), column.Used(key.Bytes.data())) != 0)
                return false;
            continue;
        }
        std::string text;
        const TFbXSQLVAR& var = FRecord->Vars(key.Index);
        if (column.Type == kSqlBlob) {
            TFbXSQLVAR& scratch = FScratch->Vars(1);
            // A text blob's content is read into a scratch var, because the row only holds the
            // blob's identifier.
            LoadRaw(scratch, key.Index, row);
            text = scratch.AsString();
        } else {
            const std::size_t used = column.Used(value);
            // A VARCHAR's two-byte length word is skipped, so only its characters are decoded.
            const std::size_t skip = column.Type == kSqlVarying ? 2 : 0;
            const std::string bytes(reinterpret_cast<const char*>(value) + skip, used - skip);
            text = var.DecodeText(bytes, column.IsOctets());
            if (column.Type == kSqlText)
                text = TrimRight(std::move(text));
        }
        if (options & loCaseInsensitive)
            text = UpperCase(text);
        // With loPartialKey the key only has to begin the text, so "AB" matches "ABC".
        if (options & loPartialKey ? !text.starts_with(key.Text) : text != key.Text)
            return false;
    }
    return true;
}
