// The client dataset: the write statements, given or generated from the automatic-update options,
// their parameters, the rows they affected, and the generator's value for a new row.

#include "fbclient/FbDataSetInternal.h"

#include "fbclient/FbDatabase.h"
#include "fbclient/FbQuery.h"

using namespace fbdataset;

namespace {

// Counts a statement as blank when every line holds only spaces or control characters. An empty
// list also counts as blank, so a given text of nothing but whitespace falls through to the
// generated statement.
bool IsBlank(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::all_of(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    });
}

// A parameter reference to a field: quoted when the name is more than letters, digits and "_$".
std::string ParamRef(const std::string& prefix, const std::string& name) {
    // A name is plain only when it starts with a letter. For example, prefix "OLD_" with "ID"
    // gives :OLD_ID, while with my"f it gives :"OLD_my""f", with the embedded quote doubled. An
    // empty name is always quoted.
    const bool plain = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
                       });
    if (plain)
        return ":" + prefix + name;
    std::string quoted = ":\"" + prefix;
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Puts the separator only between items: {"A","B"} with ", " gives "A, B", and an empty list gives
// "".
std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

} // namespace

// The statement's lines: the text given, else one generated from the automatic-update options, else
// none.
std::vector<std::string> TFbDataSet::WriteLines(TWriteKind kind) const {
    // Indexed by kind, in the same order as the error table in WriteStatement: insert, modify,
    // delete, refresh.
    const TFbStrings* given[wkCount] = {&FInsertSQL, &FModifySQL, &FDeleteSQL, &FRefreshSQL};
    if (!IsBlank(given[kind]->Lines()))
        return given[kind]->Lines();
    if (FbTrim(AutoUpdateOptions.UpdateTableName).empty())
        return {};
    const std::vector<TFbField*> keys = KeyFields();
    // An insert needs no WHERE clause, so it is generated without key fields. Update, delete and
    // refresh would have nothing to find the row by.
    if (kind != wkInsert && keys.empty())
        return {};
    // Without a database, names are normalized as for dialect 3.
    const int dialect = Database() ? Database()->SQLDialect() : 3;
    const std::string stored = StoredName(AutoUpdateOptions.UpdateTableName);
    const std::string table = TFbStoredProc::NormalizeName(stored, dialect);
    auto column = [&](const TFbField& field) {
        // A field of the update table with an origin name is written as that column. Any other
        // field uses its dataset field name.
        const bool own = field.FRelationName == stored && !field.FOriginName.empty();
        return TFbStoredProc::NormalizeName(own ? field.FOriginName : field.FFieldName, dialect);
    };
    // Compares each key column with its parameter. Update and delete pass "OLD_", so an edited key
    // still finds the row by its value before the edit. Refresh matches the current value.
    auto where = [&](const std::string& prefix) {
        std::vector<std::string> terms;
        for (const TFbField* key : keys)
            terms.push_back("(" + column(*key) + " = " + ParamRef(prefix, key->FFieldName) + ")");
        return "WHERE " + Joined(terms, " AND ");
    };
    std::vector<std::string> names, values, assignments, selected, written, writtenValues, changed, keySets;
    for (const auto& field : FFields) {
        // The refresh list takes every column of the update table, read-only ones included. A
        // column is aliased when its normalized name differs from the field name, as in C AS F.
        if (field->FRelationName == stored && field->FInTable) {
            const std::string name = column(*field);
            selected.push_back(name == TFbStoredProc::NormalizeName(field->FFieldName, dialect)
                                   ? name
                                   : name + " AS " +
                                         TFbStoredProc::NormalizeName(field->FFieldName, dialect));
        }
        if (FieldReadOnly(*field))
            continue;
        names.push_back(column(*field));
        values.push_back(ParamRef("", field->FFieldName));
        assignments.push_back(names.back() + " = " + values.back());
        // Key assignments are kept apart for an update that changed nothing.
        if (std::find(keys.begin(), keys.end(), field.get()) != keys.end())
            keySets.push_back(assignments.back());
        // For an insert, a null field that has a default is left out, so the server fills it in.
        // For an update, only changed fields go into SET.
        if (kind == wkInsert && RowWritesField(*field, true)) {
            written.push_back(names.back());
            writtenValues.push_back(values.back());
        } else if (kind == wkModify && RowWritesField(*field, false)) {
            changed.push_back(assignments.back());
        }
    }
    // Refresh checks its select list and the others their writable columns. Delete is exempt,
    // since it names no columns.
    const std::vector<std::string>& list = kind == wkRefresh ? selected : names;
    if (list.empty() && kind != wkDelete)
        FbError(feFieldListEmpty);
    switch (kind) {
    case wkInsert:
        // When every writable field is left to its default, the insert names no columns.
        if (written.empty())
            return {"INSERT INTO " + table, "DEFAULT VALUES"};
        return {"INSERT INTO " + table, "(" + Joined(written, ", ") + ")",
                "VALUES (" + Joined(writtenValues, ", ") + ")"};
    case wkModify:
        // An edit that changed nothing still writes the row (its triggers, its lock): the key onto
        // itself, else every column as before.
        if (changed.empty())
            changed = keySets.empty() ? assignments : keySets;
        return {"UPDATE " + table, "SET " + Joined(changed, ", "), where("OLD_")};
    case wkDelete:
        return {"DELETE FROM " + table, where("OLD_")};
    default:
        return {"SELECT " + Joined(selected, ", "), "FROM " + table, where("")};
    }
}

bool TFbDataSet::RowWritesField(const TFbField& field, bool inserting) const {
    if (inserting)
        return !(field.IsNull() && field.HasDefault());
    return field.ValueChanged();
}

// Always reads the metadata before building, since the key and field lists feed WriteLines.
TFbQuery& TFbDataSet::WriteStatement(TWriteKind kind) {
    EnsureMetadata();
    std::vector<std::string> lines = WriteLines(kind);
    const TFbStrings& given = kind == wkInsert ? FInsertSQL : FModifySQL;
    // A given insert or modify text is passed through RowWriteLines for the current row.
    if ((kind == wkInsert || kind == wkModify) && !IsBlank(given.Lines()))
        lines = RowWriteLines(kind == wkInsert, std::move(lines));
    // Empty lines mean the kind was neither given nor possible to generate. The error is chosen by
    // kind.
    if (lines.empty()) {
        constexpr TFbClientError missing[wkCount] = {feCannotInsert, feCannotUpdate, feCannotDelete,
                                                     feCannotRefresh};
        FbError(missing[kind]);
    }
    // FWrite holds one statement per kind, reused from row to row.
    TFbQuery& statement = NewStatement(FWrite[kind]);
    // The same text keeps the statement prepared from the last row.
    if (statement.SQL().Lines() != lines)
        statement.SQL().Assign(std::move(lines));
    return statement;
}

// :NAME takes the field's value as the row holds it now, :OLD_NAME the value before the edit.
void TFbDataSet::BindParams(TFbQuery& statement) {
    // No previous row exists while inserting or when the dataset holds no rows, so OLD_ values are
    // loaded with no stored row.
    const std::byte* old = FState == dsInsert || FRows.empty() ? nullptr : FRows[FCurrent];
    TFbXSQLDA& params = statement.Params();
    for (int i = 0; i < params.Count(); ++i) {
        TFbXSQLVAR& param = params.Vars(i);
        const std::string& name = param.Name();
        // An exact field name wins first, so a field really named OLD_X binds to itself and not to
        // X.
        if (const TFbXSQLVAR* value = FRecord->ByName(name)) {
            param.CopyValueFrom(*value);
            continue;
        }
        // The prefix is matched case-insensitively. The name must be longer than four characters,
        // so a bare OLD_ never strips to an empty name.
        const TFbXSQLVAR* field = name.size() > 4 && UpperCase(name.substr(0, 4)) == "OLD_"
                                      ? FRecord->ByName(name.substr(4))
                                      : nullptr;
        if (!field)
            FbError(feFieldNotFound, {name});
        // Loads the field's value as stored in the row before the edit.
        LoadRaw(param, field->Index(), old);
    }
}

// An update or delete that found no row saved nothing: the row was changed (its key) or deleted
// by someone else since it was read.
void TFbDataSet::CheckRowsAffected(TFbQuery& statement) {
    const TFbSQLTypes type = statement.SQLType();
    // Inserts and selects are not counted.
    if (type != SQLUpdate && type != SQLDelete)
        return;
    TFbCustomDatabase* db = Database();
    TFbHandle handle = statement.Handle();
    const char item = isc_info_sql_records;
    std::string answer(64, '\0');
    db->Call(db->ClientLibrary().isc_dsql_sql_info(StatusVector(), &handle, 1, &item,
                                                   static_cast<short>(answer.size()), answer.data()),
             true);
    std::string records, count;
    // If the answer lacks either item, the statement passes unchecked.
    if (!FindInfoItem(answer, isc_info_sql_records, records) ||
        !FindInfoItem(records, type == SQLUpdate ? isc_info_req_update_count : isc_info_req_delete_count,
                      count))
        return;
    // Only a count of exactly zero is reported. One or more rows found is accepted.
    if (VaxInteger(count, 0, count.size()) != 0)
        return;
    if (type == SQLUpdate)
        FbErrorEx("The row to be updated was not found; another user may have changed or deleted it.");
    FbErrorEx("The row to be deleted was not found; another user may have deleted it.");
}

// Gives the first key field of a new row the generator's next value, unless it has a value.
void TFbDataSet::ApplyGenerator() {
    const std::string generator = FbTrim(AutoUpdateOptions.GeneratorName);
    const std::vector<TFbField*> keys = KeyFields();
    // Only the first key field is filled, and only when it is still null, so a value the user set
    // is kept.
    if (generator.empty() || keys.empty() || !keys.front()->IsNull())
        return;
    TFbQuery& query = NewStatement(FGenerator);
    const int dialect = Database() ? Database()->SQLDialect() : 3;
    // GEN_ID advances the generator by the step and returns the new value. A step of 0 reads the
    // current value without advancing it.
    const std::vector<std::string> text = {
        "SELECT GEN_ID(" + TFbStoredProc::NormalizeName(StoredName(generator), dialect) + ", " +
        std::to_string(AutoUpdateOptions.GeneratorStep) + ") FROM RDB$DATABASE"};
    // Unchanged text keeps the generator query prepared across rows.
    if (query.SQL().Lines() != text)
        query.SQL().Assign(text);
    query.ExecQuery();
    auto value = TInValue::Of(TInValue::ivInt);
    // Read as a 64-bit integer, and the query is closed before the value is written into the
    // current record.
    value.Int = query.Fields(0).AsInt64();
    query.Close();
    WriteValue(FRecord->Vars(keys.front()->FIndex), keys.front()->FIndex, value);
}
