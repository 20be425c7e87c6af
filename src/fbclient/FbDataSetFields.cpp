// The client dataset: preparing the select, the fields and the columns' metadata.

#include "fbclient/FbDataSetInternal.h"

#include "fbclient/FbDatabase.h"
#include "fbclient/FbQuery.h"

using namespace fbdataset;

namespace {

// An integer type with a negative scale is a scaled number: NUMERIC(9,2) held as kSqlLong with
// scale -2 gives ftBCD. Only blob subtype 1 counts as text.
TFieldType KindOf(int type, int scale, int subtype) {
    switch (type) {
    case kSqlText:
    case kSqlVarying:
        return ftString;
    case kSqlShort:
        return scale < 0 ? ftBCD : ftSmallint;
    case kSqlLong:
        return scale < 0 ? ftBCD : ftInteger;
    case kSqlInt64:
        return scale < 0 ? ftBCD : ftLargeint;
    case kSqlFloat:
    case kSqlDouble:
    case kSqlDFloat:
        return ftFloat;
    case kSqlTimestamp:
        return ftDateTime;
    case kSqlTypeDate:
        return ftDate;
    case kSqlTypeTime:
        return ftTime;
    case kSqlBoolean:
    case kSqlBooleanIB:
        return ftBoolean;
    case kSqlBlob:
        return subtype == 1 ? ftMemo : ftBlob;
    default:
        return ftUnknown;
    }
}

// An optional sign, digits with at most one point, an optional exponent.
bool IsNumberLiteral(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    // At least one digit must stand before or after the point, so "." and "-" fail while ".5" and
    // "5." pass.
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        // An exponent needs digits, so "1e" and "1e+" fail.
        if (digits() == 0)
            return false;
    }
    // Any text left over fails the whole literal: "-12.5e3" passes, "12a" does not.
    return at == text.size();
}

// The default of a column's RDB$DEFAULT_SOURCE: none for DEFAULT NULL; a string literal gives its
// characters, a number its text, anything else (USER, CURRENT_DATE) the expression's text.
struct TColumnDefault {
    bool Present = false;
    bool Literal = false;
    std::string Text;
};

TColumnDefault DefaultFromSource(const std::string& source) {
    std::string text = FbTrim(source);
    // Strips a leading DEFAULT keyword only when a blank or the end follows it, so a source that
    // starts with DEFAULTX is kept whole.
    if (text.size() >= 7 && UpperCase(text.substr(0, 7)) == "DEFAULT" &&
        (text.size() == 7 || static_cast<unsigned char>(text[7]) <= ' '))
        text = FbTrim(std::string_view(text).substr(7));
    if (text.empty() || UpperCase(text) == "NULL")
        return {};
    std::string literal;
    // A text in single quotes is a string literal: DEFAULT 'abc' gives abc, present and literal.
    if (Unquoted(text, '\'', literal))
        return {true, true, literal};
    // Any other text stays as given and counts as literal only when it is a number: DEFAULT 0 is
    // literal, DEFAULT CURRENT_DATE is not.
    return {true, IsNumberLiteral(text), text};
}

} // namespace

const TFbXSQLVAR& TFbField::Value() const {
    // Every getter reads through here, so an unbound field's index of -1 raises client error 41
    // before FRecord is indexed.
    if (FIndex < 0)
        FbError(feFieldNotFound, {FFieldName});
    return FDataSet->FRecord->Vars(FIndex);
}

const std::string& TFbField::DefaultExpression() const {
    FDataSet->EnsureMetadata();
    return FDefaultExpression;
}

bool TFbField::HasDefault() const {
    FDataSet->EnsureMetadata();
    return FHasDefault;
}

bool TFbField::DefaultIsLiteral() const {
    FDataSet->EnsureMetadata();
    return FDefaultLiteral;
}

bool TFbField::Required() const {
    FDataSet->EnsureMetadata();
    return FRequired;
}

bool TFbField::Calculated() const {
    // A column without a table is an expression and needs no metadata. Otherwise a column the
    // metadata did not list, or one with COMPUTED BY, is calculated.
    if (FRelationName.empty())
        return true;
    FDataSet->EnsureMetadata();
    return !FInTable || FComputed;
}

bool TFbField::ReadOnly() const {
    return FDataSet->FieldReadOnly(*this);
}

bool TFbField::IsNull() const {
    return Value().IsNull();
}
std::string TFbField::AsString() const {
    return Value().AsString();
}
std::int32_t TFbField::AsInteger() const {
    return Value().AsInteger();
}
std::int64_t TFbField::AsInt64() const {
    return Value().AsInt64();
}
double TFbField::AsDouble() const {
    return Value().AsDouble();
}
TDateTime TFbField::AsDateTime() const {
    return Value().AsDateTime();
}
bool TFbField::AsBoolean() const {
    return Value().AsBoolean();
}

bool TFbField::ValueChanged() const {
    const bool null = Value().IsNull();
    const TFbDataSet& ds = *FDataSet;
    // In insert state, or with no row kept to compare against, any non-null value counts as a
    // change.
    if (ds.FState == dsInsert || ds.FRows.empty())
        return !null;
    return !ds.SameAsRow(FIndex, ds.FRows[ds.FCurrent]);
}

void TFbField::Clear() {
    FDataSet->SetFieldValue(*this, TFbDataSet::TInValue{});
}

void TFbField::SetAsString(const std::string& value) {
    auto in = TFbDataSet::TInValue::Of(TFbDataSet::TInValue::ivText);
    in.Text = value;
    FDataSet->SetFieldValue(*this, in);
}

void TFbField::SetAsInteger(std::int32_t value) {
    // Widened to 64 bits, so both integer setters share one range check against the column.
    SetAsInt64(value);
}

void TFbField::SetAsInt64(std::int64_t value) {
    auto in = TFbDataSet::TInValue::Of(TFbDataSet::TInValue::ivInt);
    in.Int = value;
    FDataSet->SetFieldValue(*this, in);
}

void TFbField::SetAsDouble(double value) {
    FDataSet->SetFieldValue(*this, TFbDataSet::TInValue::OfReal(TFbDataSet::TInValue::ivReal, value));
}

void TFbField::SetAsDateTime(TDateTime value) {
    FDataSet->SetFieldValue(*this, TFbDataSet::TInValue::OfReal(TFbDataSet::TInValue::ivDateTime, value));
}

void TFbField::SetAsBoolean(bool value) {
    auto in = TFbDataSet::TInValue::Of(TFbDataSet::TInValue::ivBool);
    in.Int = value ? 1 : 0;
    FDataSet->SetFieldValue(*this, in);
}

void TFbField::SetValue(const TFbVariant& value) {
    FDataSet->SetFieldValue(*this, TFbDataSet::TInValue::From(value));
}

// ---------------------------------------------------------------------------------------------
// Preparing and the fields.

bool TFbDataSet::Prepared() const noexcept {
    // Both must hold. A new select text clears FFieldsBound, so the next Prepare binds the fields
    // again.
    return FFieldsBound && FSelect->Prepared();
}

void TFbDataSet::Prepare() {
    if (Prepared())
        return;
    FSelect->Prepare();
    // A statement that is no select has its server handle freed before client error 38 is raised,
    // so the dataset is left unprepared.
    if (FSelect->SQLType() != SQLSelect && FSelect->SQLType() != SQLSelectForUpdate) {
        FSelect->FreeHandle();
        FbError(feCannotOpenNonSQLSelect);
    }
    BindFields();
}

void TFbDataSet::UnPrepare() {
    // Closes first, so no rows laid out by the current columns outlive the unbinding.
    Close();
    FFieldsBound = false;
    FSelect->FreeHandle();
    for (auto& statement : FWrite)
        if (statement)
            statement->FreeHandle();
    if (FGenerator)
        FGenerator->FreeHandle();
    if (FMetadata)
        FMetadata->FreeHandle();
}

TFbXSQLDA& TFbDataSet::Params() {
    return FSelect->Params();
}

TFbXSQLVAR& TFbDataSet::ParamByName(const std::string& name) {
    return FSelect->ParamByName(name);
}

void TFbDataSet::BindFields() {
    TFbXSQLDA& columns = FSelect->Current();
    const int count = columns.Count();
    // Table and column names come from the descriptor as bytes. Their length is clamped to 0..31,
    // and without a Unicode connection they are converted from code page 1250 to UTF-8.
    const bool unicode = Database()->IsUnicodeConnect();
    auto described = [unicode](const char* text, short length) {
        const std::string bytes(text, static_cast<std::size_t>(std::clamp<short>(length, 0, 31)));
        return unicode ? bytes : Cp1250ToUtf8(bytes);
    };
    // A field of a name seen before is the same object again, so that references to it stay good.
    auto take = [this](const std::string& name) -> std::unique_ptr<TFbField> {
        // Names match regardless of case, across bound and unbound fields. A matched slot is moved
        // out and left null, which is why nulls are skipped here and erased later.
        const std::string key = UpperCase(name);
        for (auto* list : {&FFields, &FUnbound})
            for (auto& field : *list)
                if (field && UpperCase(field->FFieldName) == key)
                    return std::move(field);
        return std::unique_ptr<TFbField>(new TFbField(this, name));
    };
    std::vector<std::unique_ptr<TFbField>> fields;
    std::vector<std::string> names;
    FColumns.assign(static_cast<std::size_t>(count), TColumn{});
    std::size_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const TFbXSQLVAR& var = columns.Vars(i);
        const XSQLVAR& raw = static_cast<const XSQLDA*>(columns.Descriptor())->sqlvar[i];
        TColumn& column = FColumns[static_cast<std::size_t>(i)];
        column.Type = var.SQLType();
        column.Len = var.SQLLen();
        column.Scale = var.SQLScale();
        column.Subtype = var.SQLSubtype();
        column.Size = var.FData.size();
        // Fixed-size values get consecutive offsets in the row's fixed part; a VARCHAR gets none,
        // since it is stored after that part at its own length. For example, INTEGER, VARCHAR and
        // DOUBLE with 4- and 8-byte buffers give offsets 0 and 4, with the null flags starting at
        // 12.
        if (!column.IsVarying()) {
            column.Offset = offset;
            offset += column.Size;
        }
        std::unique_ptr<TFbField> field = take(var.Name());
        field->FFieldName = var.Name();
        field->FIndex = i;
        field->FDataType = KindOf(column.Type, column.Scale, column.Subtype);
        field->FRelationName = described(raw.relname, raw.relname_length);
        field->FOriginName = described(raw.sqlname, raw.sqlname_length);
        fields.push_back(std::move(field));
        names.push_back(var.Name());
    }
    // Fields this select did not take again keep their objects in FUnbound with index -1, so
    // references the program holds stay valid.
    for (auto& field : FFields)
        if (field) {
            field->FIndex = -1;
            FUnbound.push_back(std::move(field));
        }
    std::erase(FUnbound, nullptr);
    FFields = std::move(fields);
    FNullOffset = offset;
    // One null-flag byte per column follows the fixed values, so the example above gives 12 + 3 =
    // 15 bytes. The size is at least 1 even with no columns.
    FFixedSize = std::max<std::size_t>(offset + static_cast<std::size_t>(count), 1);
    // The current row: one value per column in the column's own type.
    FRecord->SetNames(names);
    for (int i = 0; i < count; ++i) {
        const TFbXSQLVAR& source = columns.Vars(i);
        TFbXSQLVAR& var = FRecord->Vars(i);
        const TColumn& column = FColumns[static_cast<std::size_t>(i)];
        // Each value takes its column's type and the server's original description, and starts
        // null.
        var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
        var.FSrvSQLType = source.FSrvSQLType;
        var.FSrvSQLSubType = source.FSrvSQLSubType;
        var.FSrvSQLLen = source.FSrvSQLLen;
        var.FSrvSQLScale = source.FSrvSQLScale;
        var.FNullInd = -1;
    }
    FFieldsBound = true;
    // The columns may have changed, so defaults, NOT NULL and computed flags are read again on
    // next use.
    FMetadataRead = false;
}

TFbField& TFbDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        FbError(feFieldNotFound, {"Field No: " + std::to_string(index)});
    return *FFields[static_cast<std::size_t>(index)];
}

TFbField* TFbDataSet::FindField(const std::string& name) const {
    // FRecord's vars carry the column names in column order, so a var's index is also the field's
    // index in FFields.
    const TFbXSQLVAR* var = FRecord->ByName(name);
    return var ? FFields[static_cast<std::size_t>(var->Index())].get() : nullptr;
}

TFbField& TFbDataSet::FieldByName(const std::string& name) const {
    TFbField* field = FindField(name);
    if (!field)
        FbError(feFieldNotFound, {name});
    return *field;
}

std::vector<TFbField*> TFbDataSet::KeyFields() const {
    std::vector<TFbField*> keys;
    for (const std::string& name : SplitNames(AutoUpdateOptions.KeyFields))
        keys.push_back(&FieldByName(name));
    return keys;
}

void TFbDataSet::EnsureMetadata() {
    if (!FMetadataRead && FFieldsBound)
        ReadMetadata();
}

// One query per table of the columns, in the dataset's transaction.
void TFbDataSet::ReadMetadata() {
    std::vector<std::string> relations;
    // Clears every field's metadata first, so a column the catalogue does not list ends up not
    // required, without a default and not in a table. Each distinct table is collected once.
    for (auto& field : FFields) {
        field->FDefaultExpression.clear();
        field->FHasDefault = field->FDefaultLiteral = false;
        field->FRequired = field->FComputed = field->FInTable = false;
        if (!field->FRelationName.empty() &&
            std::find(relations.begin(), relations.end(), field->FRelationName) == relations.end())
            relations.push_back(field->FRelationName);
    }
    if (!relations.empty()) {
        TFbQuery& query = NewStatement(FMetadata);
        const std::vector<std::string> text = {
            "SELECT RF.RDB$FIELD_NAME, COALESCE(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE),",
            " COALESCE(RF.RDB$NULL_FLAG, 0) + COALESCE(F.RDB$NULL_FLAG, 0),",
            " CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END",
            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE",
            "WHERE RF.RDB$RELATION_NAME = :RELATION_NAME"};
        // The text is assigned only when it differs, so one query object serves every table of
        // this read and of later reads.
        if (query.SQL().Lines() != text)
            query.SQL().Assign(text);
        for (const std::string& relation : relations) {
            query.ParamByName("RELATION_NAME").SetAsString(relation);
            for (query.ExecQuery(); !query.Eof(); query.Next()) {
                // The catalogue's name column is blank-padded, so it is trimmed before being
                // compared with the origin name.
                const std::string column = FbTrim(query.Fields(0).AsString());
                for (auto& field : FFields) {
                    // A field matches by its table and its name in that table, so two select
                    // columns taken from the same table column both receive the metadata.
                    if (field->FRelationName != relation || field->FOriginName != column)
                        continue;
                    field->FInTable = true;
                    const TColumnDefault columnDefault = DefaultFromSource(query.Fields(1).AsString());
                    field->FDefaultExpression = columnDefault.Text;
                    field->FHasDefault = columnDefault.Present;
                    field->FDefaultLiteral = columnDefault.Literal;
                    // The sum of the column's and the domain's null flags is positive when either
                    // one declares NOT NULL.
                    field->FRequired = query.Fields(2).AsInteger() > 0;
                    field->FComputed = query.Fields(3).AsInteger() != 0;
                }
            }
            query.Close();
        }
    }
    FMetadataRead = true;
}

bool TFbDataSet::FieldReadOnly(const TFbField& field) const {
    if (field.FReadOnly || field.Calculated())
        return true;
    const std::string& table = AutoUpdateOptions.UpdateTableName;
    // When a non-blank update table is set, a field whose table differs from StoredName of it is
    // read-only. A blank name leaves the other fields writable.
    return !FbTrim(table).empty() && field.FRelationName != StoredName(table);
}
