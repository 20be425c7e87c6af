/*
 * Serves the constant tables generated into MessageTablesData.inc through three kinds of access.
 * Status-code rows are found by a single array index, constraint and exception rows by binary
 * search over their keys, and our own sentences by a linear scan. Every result is a copy or a view
 * of constant data, so the functions keep no state and need no call order.
 */
#include "dberrors/MessageTables.h"
#include "dberrors/MessageTableRows.h"

#include <algorithm>

namespace {

// kIbStatusRows and the k...Table constants, generated from the data files in tables/.
#include "MessageTablesData.inc"

// The array holds one entry per code in the range, gaps included, so code minus kIbStatusFirst is
// always a valid index.
static_assert(std::size(kIbStatusRows) == kIbStatusLast - kIbStatusFirst + 1);

std::string Lookup(const TKomunikatTable& table, std::string_view name) {
    // lower_bound relies on Rows being sorted by byte order with distinct keys, which the
    // generator enforces; for an absent name such as "FK_B" between "FK_A" and "FK_C" it stops on
    // "FK_C", and the Key check below turns that into the empty string.
    const auto row = std::lower_bound(table.Rows.begin(), table.Rows.end(), name,
                                      [](const TKomunikatRow& r, std::string_view n) { return r.Key < n; });
    if (row == table.Rows.end() || row->Key != name)
        return {};
    return KomunikatWiersza(table, *row);
}

} // namespace

const TKomunikatTable& ForeignKeyTable() {
    return kForeignKeyTable;
}
const TKomunikatTable& UniqueKeyTable() {
    return kUniqueKeyTable;
}
const TKomunikatTable& ExceptionTable() {
    return kExceptionTable;
}

std::string KomunikatWiersza(const TKomunikatTable& table, const TKomunikatRow& row) {
    if (!row.Fragment)
        return std::string(row.Text);
    return table.FragmentFirst ? std::string(table.Fragment).append(row.Text)
                               : std::string(row.Text).append(table.Fragment);
}

std::string KomunikatDla_ViolationOfForeignKey(std::string_view name) {
    return Lookup(kForeignKeyTable, name);
}
std::string KomunikatDla_ViolationOfUniqueKey(std::string_view name) {
    return Lookup(kUniqueKeyTable, name);
}
std::string KomunikatDla_Exception(std::string_view name) {
    return Lookup(kExceptionTable, name);
}

// Example: 335544321 gives index 0 and 335544721 gives index 400; any code outside that range gets
// the default skNoRow row.
TIbStatusRow IbStatusRow(std::int32_t code) {
    if (code < kIbStatusFirst || code > kIbStatusLast)
        return {};
    return kIbStatusRows[code - kIbStatusFirst];
}

std::span<const TSentenceRow> SentenceRows() {
    return kSentenceRows;
}

// The first matching id wins; an unknown id yields the default row, whose texts are empty.
TSentenceRow SentenceRow(std::string_view id) {
    for (const TSentenceRow& row : kSentenceRows)
        if (row.Id == id)
            return row;
    return {};
}
