/*
 * TkwQuery builds its select text from stored parts, and every part setter rebuilds SelectSQL at
 * once through SqlChange. The rebuild runs under TInternalChange, so the select-change handler
 * tells internal rewrites from outside edits (fUsedSqlAdd). It also generates insert, modify,
 * delete and refresh statements from a table, its id columns and field names. A copy is kept in
 * FGenerated, so RowWriteLines can narrow them to the fields written while the text is still the
 * generated one. The kw operations hand the parameters to the owned TkwDataSetTool and delegate to
 * it. Change tracking keeps the display texts of tracked fields before and after a save.
 */
#include "datasets/KwQuery.h"

#include "core/KwUtils.h"
#include "dberrors/DbErrorHandler.h"
#include "dblayer/KwDatabase.h"
#include "dblayer/KwTransaction.h"
#include "fbclient/FbTransaction.h"

namespace {

// Plain substring search, so options may be run together: "+b+r" holds both "+b" and "+r".
bool HasOption(const std::string& options, const char* option) {
    return options.find(option) != std::string::npos;
}

// The pieces of a list separated by sep, as they stand (blanks kept).
std::vector<std::string> Pieces(const std::string& list, char sep) {
    std::vector<std::string> pieces;
    // Indexes run from 1 up to the count GetIloscPol gives.
    const int count = GetIloscPol(list, sep);
    for (int i = 1; i <= count; ++i)
        pieces.push_back(GetNazwaPola(list, i, sep));
    return pieces;
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
    // An empty list gives the empty text; {"A","B"} with ", " gives "A, B".
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += items[i];
    }
    return text;
}

// One term per id column, "(" column " = :" prefix column ")", joined by " and ".
std::string IdCondition(const std::string& idColumns, const std::string& prefix) {
    // "ID;NR" with prefix "OLD_" gives "(ID = :OLD_ID) and (NR = :OLD_NR)".
    std::vector<std::string> terms;
    for (const std::string& column : Pieces(idColumns, ';'))
        terms.push_back("(" + column + " = :" + prefix + column + ")");
    return Join(terms, " and ");
}

void CopyLines(TFbStrings& to, const TFbStrings& from) {
    // Assign replaces the target's lines; AppendLines below keeps them and adds after.
    to.Assign(from.Lines());
}

void AppendLines(TFbStrings& to, const TFbStrings& from) {
    for (const std::string& line : from.Lines())
        to.Add(line);
}

} // namespace

// Scoped guard: it saves the flag and sets it, and the destructor restores the saved value. A
// nested change therefore keeps the flag set until the outermost one ends, and an exception still
// restores it.
class TkwQuery::TInternalChange {
public:
    explicit TInternalChange(TkwQuery& query) : FQuery(query), FWas(query.fInternalSqlChange) {
        query.fInternalSqlChange = true;
    }
    ~TInternalChange() { FQuery.fInternalSqlChange = FWas; }
    TInternalChange(const TInternalChange&) = delete;
    TInternalChange& operator=(const TInternalChange&) = delete;

private:
    TkwQuery& FQuery;
    bool FWas;
};

TkwQuery::TkwQuery(TComponent* owner) : TFbDataSet(owner) {
    FqueryType = qtBrowse;
    FstDataSetTool = std::make_unique<TkwDataSetTool>(*this);
    // There is no process-wide default transaction: the dataset takes its database's default one.
    SetDatabase(GlobalDatabase());
    SetBufferChunks(1000);
    // Only a select change made outside a TInternalChange scope marks the text as edited from
    // outside.
    OnSelectSQLChange = [this](TObject*) {
        if (!fInternalSqlChange)
            fUsedSqlAdd = true;
    };
}

// The delegating call first does the browse setup; this body then overrides the type and buffer
// chunks. The transaction's database is set before the transaction itself.
TkwQuery::TkwQuery(TComponent* owner, TFbCustomTransaction* transaction, bool withUpdateSql,
                   bool withSelectRowSql, bool withRefreshSql)
    : TkwQuery(owner) {
    fEditAble = true;
    FqueryType = qtEdit;
    SetBufferChunks(10);
    if (transaction) {
        SetDatabase(transaction->DefaultDatabase());
        SetTransaction(transaction);
    }
    if (withUpdateSql)
        CreateUpdateSql();
    if (withSelectRowSql)
        SetSelectRowSql();
    if (withRefreshSql)
        CreateRefreshSql();
}

TkwQuery::~TkwQuery() {
    if (Prepared())
        UnPrepare();
    // Only a holder set from outside was registered for free notification; the own one lives in
    // FOwnUpdateSql and goes with the query.
    if (FupdateSql && FupdateSql != FOwnUpdateSql.get())
        RemoveFreeNotification(FupdateSql);
}

void TkwQuery::Notification(TComponent* component, bool removing) {
    TFbDataSet::Notification(component, removing);
    // Drops the pointer when an outside holder is destroyed, so UpdateObject does not touch it
    // afterwards.
    if (removing && component == FupdateSql)
        FupdateSql = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The select text from its parts.

void TkwQuery::SetPart(std::string& part, std::string value) {
    // Every part setter marks the parts as used and rebuilds the select text immediately.
    part = std::move(value);
    fUsedSqlSet = true;
    SqlChange();
}

void TkwQuery::SetSqlDistinct(bool value) {
    FSqlDistinct = value;
    fUsedSqlSet = true;
    SqlChange();
}

void TkwQuery::SetSqlOrderBy(std::string columns) {
    SetPart(FSqlOrderBy, std::move(columns));
}

void TkwQuery::SetSqlOrderType(std::string direction) {
    SetPart(FSqlOrderType, std::move(direction));
}

void TkwQuery::SqlSet(const std::string& select, const std::string& from, const std::string& whereProg,
                      const std::string& whereUser, const std::string& whereFilter, const std::string& orderBy,
                      const std::string& orderType, const std::string& groupBy, const std::string& plan) {
    // The plan first: its failure leaves every part as it was.
    std::string processedPlan = plan;
    // Only a TkwDatabase preprocesses the plan; any other database takes it as given.
    if (auto* database = dynamic_cast<TkwDatabase*>(Database()))
        processedPlan = database->PreProcPlan(plan);
    FSqlSelect = select;
    FSqlFrom = from;
    FSqlWhereProg = whereProg;
    FSqlWhereUser = whereUser;
    FSqlWhereFilter = whereFilter;
    FSqlOrderBy = orderBy;
    FSqlOrderType = orderType;
    FSqlGroupBy = groupBy;
    FSqlPlan = std::move(processedPlan);
    fUsedSqlSet = true;
    SqlChange();
}

void TkwQuery::SqlChange() {
    TInternalChange internal(*this);
    std::vector<std::string> lines;
    // With select "A,B", from "T", program condition "X>1" and user condition "Y<2", the lines are
    // "SELECT A,B", "FROM T", "WHERE", "(X>1)", " and (Y<2)".
    lines.push_back((FSqlDistinct ? "SELECT DISTINCT " : "SELECT ") + FSqlSelect);
    lines.push_back("FROM " + FSqlFrom);
    bool first = true;
    // The fixed order puts the program's conditions first, then the filter, then the user's; empty
    // ones are skipped, and "WHERE" appears only if one is set.
    for (const std::string* condition : {&FSqlWhereProg, &FSqlWhereProg2, &FSqlWhereProg3, &FSqlWhereJoinMaker,
                                         &FSqlWhereProgColActive, &FSqlWhereFilter, &FSqlWhereUser}) {
        if (condition->empty())
            continue;
        if (first)
            lines.push_back("WHERE");
        lines.push_back((first ? "(" : " and (") + *condition + ")");
        first = false;
    }
    if (!FSqlGroupBy.empty())
        lines.push_back("GROUP BY " + FSqlGroupBy);
    if (!FSqlPlan.empty())
        lines.push_back("PLAN " + FSqlPlan);
    if (!FSqlOrderBy.empty()) {
        // Each comma-separated column gets the direction: "A,B" with "DESC" gives "ORDER BY A
        // DESC, B DESC". An empty direction leaves a trailing blank after each column.
        std::vector<std::string> pieces = Pieces(FSqlOrderBy, ',');
        for (std::string& piece : pieces)
            piece += " " + FSqlOrderType;
        lines.push_back("ORDER BY " + Join(pieces, ", "));
    }
    SelectSQL().Assign(std::move(lines));
}

std::string TkwQuery::TextSQL() {
    std::string text = SelectSQL().Text();
    // "\r\n" goes first so a CR LF pair becomes one blank rather than two.
    Zastap("\r\n", " ", text);
    Zastap("\r", " ", text);
    Zastap("\n", " ", text);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The write statements.

void TkwQuery::CreateUpdateSql() {
    CreateUpdateSql(FPrimaryTableName, FIdColumns, GetDataFields(true));
}

void TkwQuery::CreateUpdateSql(const std::string& table, const std::string& idColumns, const std::string& fields) {
    TInternalChange internal(*this);
    // An own holder is created only when there is none; a holder set from outside is kept.
    if (!FupdateSql) {
        FOwnUpdateSql = std::make_unique<TkwUpdateSQL>(this);
        FupdateSql = FOwnUpdateSql.get();
    }
    const std::vector<std::string> names = Pieces(fields, ';');
    // With no fields, insert and modify are cleared, but the delete statement is still written
    // below.
    if (names.empty()) {
        InsertSQL().Clear();
        ModifySQL().Clear();
    } else {
        std::vector<std::string> values, sets;
        for (const std::string& name : names) {
            values.push_back(":" + name);
            sets.push_back(name + " = :" + name);
        }
        InsertSQL().Assign({"INSERT INTO " + table, "(" + Join(names, ", ") + ")", "VALUES (" + Join(values, ", ") + ")"});
        ModifySQL().Assign({"UPDATE " + table, "SET " + Join(sets, ", "), "WHERE " + IdCondition(idColumns, "OLD_")});
    }
    // A snapshot of what was generated; RowWriteLines compares the current lines against it to
    // know they were not changed since.
    FGenerated = {table, idColumns, names, InsertSQL().Lines(), ModifySQL().Lines()};
    DeleteSQL().Assign({"DELETE FROM " + table, "WHERE " + IdCondition(idColumns, "OLD_")});
    AutoUpdateOptions.UpdateTableName = table;
    AutoUpdateOptions.KeyFields = FIdColumns;
    // Table "KLIENT" gives the generator name "GEN_KLIENT".
    AutoUpdateOptions.GeneratorName = "GEN_" + table;
    AutoUpdateOptions.WhenGetGenID = gaBeforePost;
}

std::vector<std::string> TkwQuery::RowWriteLines(bool inserting, std::vector<std::string> lines) {
    // Lines edited by hand, or with a holder's lines appended, no longer equal the snapshot and go
    // out unchanged.
    if (FGenerated.Fields.empty() || lines != (inserting ? FGenerated.Insert : FGenerated.Modify))
        return lines;
    std::vector<std::string> names, values, sets;
    for (const std::string& name : FGenerated.Fields) {
        const TFbField* field = FindField(name);
        // A name with no field is still written; only a field that RowWritesField refuses is left
        // out.
        if (field && !RowWritesField(*field, inserting))
            continue;
        names.push_back(name);
        values.push_back(":" + name);
        sets.push_back(name + " = :" + name);
    }
    if (inserting) {
        if (names.empty())
            return {"INSERT INTO " + FGenerated.Table, "DEFAULT VALUES"};
        return {"INSERT INTO " + FGenerated.Table, "(" + Join(names, ", ") + ")", "VALUES (" + Join(values, ", ") + ")"};
    }
    if (sets.empty()) {
        // An edit that changed nothing still writes the row (its triggers, its lock).
        for (const std::string& column : Pieces(FGenerated.IdColumns, ';'))
            sets.push_back(column + " = :" + column);
        // With no id columns either, the generated lines go out as they are.
        if (sets.empty())
            return lines;
    }
    return {"UPDATE " + FGenerated.Table, "SET " + Join(sets, ", "), "WHERE " + IdCondition(FGenerated.IdColumns, "OLD_")};
}

void TkwQuery::CreateRefreshSql() {
    CreateRefreshSql(FPrimaryTableName, FIdColumns, "*");
}

void TkwQuery::CreateRefreshSql(const std::string& table, const std::string& idColumns,
                                const std::string& selectList) {
    TInternalChange internal(*this);
    // Id columns "ID" give "SELECT * FROM T WHERE (ID = :ID)": the parameters take no prefix here.
    RefreshSQL().Assign({"SELECT " + selectList + " FROM " + table + " WHERE " + IdCondition(idColumns, "")});
    if (!FupdateSql) {
        FOwnUpdateSql = std::make_unique<TkwUpdateSQL>(this);
        FupdateSql = FOwnUpdateSql.get();
    }
    // The holder gets the new refresh text, so it matches the query.
    CopyLines(FupdateSql->RefreshSQL(), RefreshSQL());
}

void TkwQuery::SetSelectRowSql() {
    std::vector<std::string> names;
    for (int i = 0; i < FieldCount(); ++i)
        names.push_back(Fields(i).FieldName());
    // Goes through SqlSet, so every other part (where, order, group, plan) is cleared. With no
    // fields, the list is "*".
    SqlSet(names.empty() ? "*" : Join(names, ","), FPrimaryTableName, IdCondition(FIdColumns, ""), {}, {}, {}, {},
           {}, {});
}

std::string TkwQuery::GetDataFields(bool withMemo) {
    std::vector<std::string> names;
    for (int i = 0; i < FieldCount(); ++i) {
        const TFbField& field = Fields(i);
        // Calculated and read-only fields are never written; memo fields only when withMemo is
        // true. The names are joined by ";", as CreateUpdateSql splits them.
        if (field.Calculated() || field.ReadOnly() || (!withMemo && field.DataType() == ftMemo))
            continue;
        names.push_back(field.FieldName());
    }
    return Join(names, ";");
}

TkwUpdateSQL* TkwQuery::UpdateObject() {
    if (FupdateSql) {
        // Each call copies the query's four statements into the holder, so it always carries the
        // current text; null when there is no holder.
        CopyLines(FupdateSql->InsertSQL(), InsertSQL());
        CopyLines(FupdateSql->ModifySQL(), ModifySQL());
        CopyLines(FupdateSql->DeleteSQL(), DeleteSQL());
        CopyLines(FupdateSql->RefreshSQL(), RefreshSQL());
    }
    return FupdateSql;
}

void TkwQuery::SetUpdateObject(TkwUpdateSQL* holder) {
    if (FupdateSql && FupdateSql != FOwnUpdateSql.get())
        RemoveFreeNotification(FupdateSql);
    FupdateSql = holder;
    if (!holder)
        return;
    if (holder != FOwnUpdateSql.get())
        FreeNotification(holder);
    TInternalChange internal(*this);
    // The holder's lines are added after the query's own, under TInternalChange so the select
    // handler sees an internal change.
    AppendLines(InsertSQL(), holder->InsertSQL());
    AppendLines(ModifySQL(), holder->ModifySQL());
    AppendLines(DeleteSQL(), holder->DeleteSQL());
    AppendLines(RefreshSQL(), holder->RefreshSQL());
}

// ---------------------------------------------------------------------------------------------
// Change tracking.

void TkwQuery::StoreSledzFieldValues(std::vector<std::string>& values) {
    if (!FSledzenieZmian)
        return;
    // One text per tracked field; null gives the empty text. ":" becomes "." because
    // GetCiagLastZmian separates label and values with ":".
    values.resize(FFieldToSledz.size());
    for (std::size_t i = 0; i < FFieldToSledz.size(); ++i) {
        const TFbField& field = *FFieldToSledz[i];
        values[i] = field.IsNull() ? std::string() : ZastapF(":", ".", field.DisplayText());
    }
}

std::string TkwQuery::GetCiagLastZmian(Tklawisz key, bool refresh) {
    if (refresh)
        StoreSledzFieldValues(FSledzAfterValues);
    // Missing entries read as empty, so before anything is stored every value is the empty text.
    auto value = [](const std::vector<std::string>& values, std::size_t i) {
        return i < values.size() ? values[i] : std::string();
    };
    std::vector<std::string> items;
    for (std::size_t i = 0; i < FFieldToSledz.size(); ++i) {
        const std::string& label = FFieldToSledz[i]->DisplayLabel();
        const std::string before = value(FSledzBeforeValues, i);
        const std::string after = value(FSledzAfterValues, i);
        switch (key) {
        // F3 lists after values and F8 before values. F5 lists changed fields as
        // label:before:after, and unchanged ones only among the first FIdentyfyFieldCount: before
        // "A", after "B" give "Nazwa:A:B".
        case F3:
            items.push_back(label + ":" + after);
            break;
        case F5:
            if (before != after)
                items.push_back(label + ":" + before + ":" + after);
            else if (static_cast<int>(i) < FIdentyfyFieldCount)
                items.push_back(label + ":" + before);
            break;
        case F8:
            items.push_back(label + ":" + before);
            break;
        default:
            break;
        }
    }
    // Items are joined by ";  " and wrapped in the stored prefix and suffix texts.
    return FCiagPrzedCiagLastZmian + Join(items, ";  ") + FCiagPoCiagLastZmian;
}

bool TkwQuery::ChangeTest() {
    // Without tracking the query's own JestZmiana decides. With it, an insert always counts, and
    // an edit counts only when a tracked field changed.
    if (!FSledzenieZmian)
        return JestZmiana();
    if (State() == dsInsert)
        return true;
    if (State() != dsEdit)
        return false;
    for (const TFbField* field : FFieldToSledz)
        if (field->ValueChanged())
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Guarded operations.

void TkwQuery::HandParams() {
    // A text that cannot be scanned has no parameters to report; its own failure is reported.
    const TFbXSQLDA* params = nullptr;
    try {
        params = &Params();
    } catch (...) {
    }
    FstDataSetTool->SetParams(params);
}

bool TkwQuery::kwOpen(const std::string& options) {
    // Only an inactive TkwTransaction is started here; other transaction kinds are left to the
    // dataset.
    if (auto* transaction = dynamic_cast<TkwTransaction*>(Transaction()); transaction && !transaction->Active())
        transaction->kwBeginTrans("-c");
    if (HasOption(options, "+b"))
        SetBufferChunks(10);
    // The tool already handled a failed prepare, so false returns without trying to open.
    if (HasOption(options, "+r") && !FstDataSetTool->kwPrepare(options))
        return false;
    HandParams();
    return FstDataSetTool->kwOpen(options);
}

bool TkwQuery::kwClose(const std::string& options) {
    // Marked rows are cleared only for a query with FNullUpdatableQuery set.
    if (FNullUpdatableQuery)
        FMarkedRows.clear();
    return FstDataSetTool->kwClose(options);
}

bool TkwQuery::kwFirst(const std::string& options) {
    return FstDataSetTool->kwFirst(options);
}

bool TkwQuery::kwLast(const std::string& options) {
    // The hourglass is hidden on both the normal and the throwing path; the failure is rethrown.
    ShowKlepsydra(false, rklZwykla);
    try {
        const bool result = FstDataSetTool->kwLast(options);
        HideKlepsydra(false);
        return result;
    } catch (...) {
        HideKlepsydra(false);
        throw;
    }
}

bool TkwQuery::kwLocate(const std::string& keyFields, const std::vector<TFbVariant>& keyValues,
                        TLocateOptions locateOptions, const std::string& options) {
    return FstDataSetTool->kwLocate(keyFields, keyValues, locateOptions, options);
}

bool TkwQuery::kwPost(const std::string& options) {
    // Both are taken before saving, since the post changes the state.
    FJestZmiana = ChangeTest();
    FBeforePostState = State();
    bool needed = true;
    // "+z" saves only an insert or a row with some changed field. Otherwise the pending edit is
    // cancelled, and the cancel's result is returned.
    if (HasOption(options, "+z")) {
        needed = State() == dsInsert;
        for (int i = 0; !needed && i < FieldCount(); ++i)
            needed = Fields(i).ValueChanged();
    }
    if (!needed)
        return FstDataSetTool->kwCancel(options);
    HandParams();
    const bool saved = FstDataSetTool->kwPost(options);
    // After values are stored whenever an edit or insert was pending, whether or not the save
    // succeeded.
    if (FBeforePostState == dsEdit || FBeforePostState == dsInsert)
        StoreSledzFieldValues(FSledzAfterValues);
    return saved;
}

bool TkwQuery::kwCancel(const std::string& options) {
    return FstDataSetTool->kwCancel(options);
}

bool TkwQuery::kwAppendNextRow(const std::string& options) {
    HandParams();
    return FstDataSetTool->kwAppendNextRow(options);
}

bool TkwQuery::kwUnPrepare(const std::string& options) {
    return FstDataSetTool->kwUnPrepare(options);
}

void TkwQuery::DoOnNewRecord() {
    // The literal defaults are set before the base's new-record handling runs.
    FstDataSetTool->DoOnNewRecord();
    TFbDataSet::DoOnNewRecord();
}

void TkwQuery::DoTransactionEnded() {
    TFbDataSet::DoTransactionEnded();
    // Once the transaction has ended, any row this tool holds in the lock service is released.
    // Nothing happens when the id is 0 or no service is set.
    FstDataSetTool->kwUnLockRow();
}
