// The client dataset: values handed to fields, converted to the columns' own types.

#include "fbclient/FbDataSetInternal.h"

#include "core/FormatSettings.h"

#include <cmath>
#include <limits>

using namespace fbdataset;

namespace {

// 10 to the power n, for n from 0 to 18.
constexpr std::int64_t Pow10(int n) {
    // Callers pass at most 18, and 10^18 still fits in int64, so no overflow check is made here.
    std::int64_t value = 1;
    while (n-- > 0)
        value *= 10;
    return value;
}

[[noreturn]] void InvalidConversion() {
    FbError(feInvalidDataConversion);
}

template <class T> void Store(char* data, T value) {
    // memcpy stores into the char buffer whatever its alignment.
    std::memcpy(data, &value, sizeof value);
}

// Stores an integer as T, refusing one outside T's range.
template <class T> void StoreInteger(char* data, std::int64_t value) {
    // For example, 40000 for a SMALLINT column is refused, not cut to 16 bits.
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        InvalidConversion();
    Store(data, static_cast<T>(value));
}

// A decimal text into an integer scaled by 10^decimals, rounded half away from zero, without floating
// point. Accepts blanks around, a sign and the locale's or the point separator.
bool ParseScaled(std::string_view text, int decimals, std::int64_t& out) {
    const std::string trimmed = FbTrim(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == '-' || trimmed[at] == '+'))
        negative = trimmed[at++] == '-';
    std::uint64_t value = 0;
    // A negative value may reach 2^63, so the int64 minimum parses too.
    const auto limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    bool digits = false, separator = false, roundUp = false;
    int fraction = 0;
    for (; at < trimmed.size(); ++at) {
        const char c = trimmed[at];
        // Only the first separator counts; a second one fails below as a non-digit.
        if (!separator && (c == FormatSettings().DecimalSeparator || c == '.')) {
            separator = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        digits = true;
        // Example with 2 decimals: "12.345" builds 1234 from its first four digits, and then the 5
        // sets roundUp, which gives 1235. "-1.005" gives -101, because the magnitude is rounded
        // before the sign is applied.
        if (separator && fraction == decimals) {
            // The first digit beyond the column's scale decides the rounding; the rest only count.
            if (fraction++ == decimals)
                roundUp = c >= '5';
            continue;
        }
        if (separator && fraction > decimals)
            continue;
        if (separator)
            ++fraction;
        // This is value*10 + digit <= limit, rearranged so the test itself cannot overflow.
        if (value > (limit - static_cast<std::uint64_t>(c - '0')) / 10)
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Text such as "", "-" or "." holds no digit and is refused.
    if (!digits)
        return false;
    // Missing decimals are filled with zeros: "7" with 2 decimals becomes 700.
    for (; fraction < decimals; ++fraction) {
        if (value > limit / 10)
            return false;
        value *= 10;
    }
    if (roundUp && ++value > limit)
        return false;
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 wraps to the int64
    // minimum.
    out = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return true;
}

} // namespace

// The text of a value, as the client layer writes the value's kind.
std::string TFbDataSet::TextOf(const TInValue& value) {
    TFbXSQLVAR& scratch = FScratch->Vars(0);
    switch (value.Kind) {
    case TInValue::ivText:
        return value.Text;
    case TInValue::ivInt:
        return std::to_string(value.Int);
    case TInValue::ivBool:
        return value.Int ? "True" : "False";
    // Reals and dates are formatted by the client var, as the layer would show them.
    case TInValue::ivReal:
        scratch.SetAsDouble(value.Real);
        return scratch.AsString();
    case TInValue::ivDateTime:
        scratch.SetAsDateTime(value.Real);
        return scratch.AsString();
    default:
        // Null gives empty text.
        return {};
    }
}

// Writes the value into `var`, which has the type of column `index`, converting it to that type.
void TFbDataSet::WriteValue(TFbXSQLVAR& var, int index, const TInValue& value) {
    const TColumn& column = FColumns[static_cast<std::size_t>(index)];
    // A var that held blob text gets the column's type set again before it takes a plain value, as
    // the row loading code does.
    if (var.FHasBlobText)
        var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
    const bool emptyText = value.Kind == TInValue::ivText && value.Text.empty();
    // Empty text stands for null in a column that is not text: "" for an INTEGER stores null
    // instead of failing.
    if (value.Kind == TInValue::ivNull || (emptyText && !column.IsTextLike())) {
        var.FNullInd = -1;
        return;
    }
    char* data = var.FData.data();
    switch (column.Type) {
    case kSqlText:
    case kSqlVarying: {
        // Octet columns take the text's bytes as they are; others are encoded in the var's
        // character set.
        std::string bytes = column.IsOctets() ? TextOf(value) : var.EncodeText(TextOf(value));
        const auto room = static_cast<std::size_t>(column.Len);
        // Text that is too long is trimmed of trailing blanks first, so "ab   " still fits a
        // CHAR(3).
        if (bytes.size() > room)
            bytes = TrimRight(std::move(bytes)); // blanks beyond the length are no loss
        if (bytes.size() > room)
            FbError(feFieldSizeMismatch, {FFields[static_cast<std::size_t>(index)]->FieldName()});
        if (column.Type == kSqlText) {
            std::memcpy(data, bytes.data(), bytes.size());
            // CHAR is padded to its full length, with blanks for text and zeros for octets.
            std::memset(data + bytes.size(), column.IsOctets() ? 0 : ' ', room - bytes.size());
        } else {
            const auto length = static_cast<unsigned short>(bytes.size());
            std::memcpy(data, &length, sizeof length);
            std::memcpy(data + 2, bytes.data(), bytes.size());
        }
        break;
    }
    case kSqlShort:
    case kSqlLong:
    case kSqlInt64: {
        // The scale is minus the decimals: NUMERIC(9,2) has scale -2, and 12.345 is stored as
        // 1235.
        const int decimals = std::clamp(-column.Scale, 0, 18);
        std::int64_t scaled = 0;
        switch (value.Kind) {
        case TInValue::ivText:
            if (!ParseScaled(value.Text, decimals, scaled))
                InvalidConversion();
            break;
        case TInValue::ivReal:
        case TInValue::ivDateTime: {
            // Halves round away from zero: 2.5 at scale 0 becomes 3.
            const double v = std::round(value.Real * static_cast<double>(Pow10(decimals)));
            // 2^63 is the first double beyond the range.
            if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
                InvalidConversion();
            scaled = static_cast<std::int64_t>(v);
            break;
        }
        default:
            // Integers and booleans are multiplied by the scale: 7 at two decimals becomes 700,
            // with overflow refused.
            if (__builtin_mul_overflow(value.Int, Pow10(decimals), &scaled))
                InvalidConversion();
            break;
        }
        // The scaled value is checked against the column's own width.
        if (column.Type == kSqlShort)
            StoreInteger<short>(data, scaled);
        else if (column.Type == kSqlLong)
            StoreInteger<ISC_LONG>(data, scaled);
        else
            StoreInteger<std::int64_t>(data, scaled);
        break;
    }
    case kSqlFloat:
    case kSqlDouble:
    case kSqlDFloat: {
        double v = value.Real;
        if (value.Kind == TInValue::ivText) {
            TFbXSQLVAR& scratch = FScratch->Vars(0);
            // Text is parsed by the client var's own conversion to double.
            scratch.SetAsString(value.Text);
            v = scratch.AsDouble();
        } else if (value.Kind == TInValue::ivInt || value.Kind == TInValue::ivBool) {
            v = static_cast<double>(value.Int);
        }
        if (column.Type == kSqlFloat)
            Store(data, static_cast<float>(v));
        else
            Store(data, v);
        break;
    }
    case kSqlTimestamp:
    case kSqlTypeDate:
    case kSqlTypeTime: {
        // The layer has no reading of date texts; dates come as TDateTime (or its day number).
        if (value.Kind == TInValue::ivText || value.Kind == TInValue::ivBool)
            InvalidConversion();
        TFbXSQLVAR& scratch = FScratch->Vars(0);
        // An integer is taken as a day number.
        scratch.SetAsDateTime(value.Kind == TInValue::ivInt ? static_cast<double>(value.Int) : value.Real);
        ISC_TIMESTAMP ts;
        // The scratch var holds a full ISC_TIMESTAMP, and DATE and TIME columns take only their
        // half of it.
        std::memcpy(&ts, scratch.FData.data(), sizeof ts);
        if (column.Type == kSqlTimestamp)
            std::memcpy(data, &ts, sizeof ts);
        else if (column.Type == kSqlTypeDate)
            std::memcpy(data, &ts.timestamp_date, sizeof ts.timestamp_date);
        else
            std::memcpy(data, &ts.timestamp_time, sizeof ts.timestamp_time);
        break;
    }
    case kSqlBoolean:
    case kSqlBooleanIB: {
        // Integers and booleans use Int, and reals are true when nonzero.
        bool v = value.Int != 0;
        if (value.Kind == TInValue::ivReal)
            v = value.Real != 0;
        else if (value.Kind == TInValue::ivText) {
            const std::string text = UpperCase(FbTrim(value.Text));
            // Only these four texts are accepted, trimmed and in any case.
            if (text != "TRUE" && text != "FALSE" && text != "1" && text != "0")
                InvalidConversion();
            v = text == "TRUE" || text == "1";
        }
        data[0] = v ? 1 : 0;
        break;
    }
    case kSqlBlob:
        // Written as the blob's content when the row is saved.
        var.FBlobText = TextOf(value);
        var.FHasBlobText = true;
        break;
    default:
        InvalidConversion();
    }
    // Every case that did not raise reaches this line, so the var is marked not null only after a
    // value was written.
    var.FNullInd = 0;
}

// Copies a value of another statement (the refresh statement) into column `index` of the current row.
void TFbDataSet::WriteFromVar(int index, const TFbXSQLVAR& source) {
    const TColumn& column = FColumns[static_cast<std::size_t>(index)];
    TFbXSQLVAR& var = FRecord->Vars(index);
    // A value whose type and buffer match the column's is copied as bytes, without conversion.
    if (source.SQLType() == column.Type && source.SQLLen() == column.Len &&
        source.SQLScale() == column.Scale && source.SQLSubtype() == column.Subtype &&
        source.FData.size() == column.Size) {
        if (var.FHasBlobText)
            var.SetType(column.Type, column.Len, column.Scale, column.Subtype);
        var.FData = source.FData;
        var.FNullInd = source.IsNull() ? -1 : 0;
        return;
    }
    TInValue value;
    // A null source leaves the value as ivNull, which WriteValue stores as null.
    if (!source.IsNull()) {
        switch (source.SQLType()) {
        case kSqlFloat:
        case kSqlDouble:
        case kSqlDFloat:
            value = TInValue::OfReal(TInValue::ivReal, source.AsDouble());
            break;
        case kSqlTimestamp:
        case kSqlTypeDate:
        case kSqlTypeTime:
            value = TInValue::OfReal(TInValue::ivDateTime, source.AsDateTime());
            break;
        case kSqlBoolean:
        case kSqlBooleanIB:
            value = TInValue::Of(TInValue::ivBool);
            value.Int = source.AsBoolean();
            break;
        default:
            // Integers, text and other types go through their text, so scaled integers are parsed
            // again by ParseScaled.
            value = TInValue::Of(TInValue::ivText);
            value.Text = source.AsString();
            break;
        }
    }
    WriteValue(var, index, value);
}

void TFbDataSet::SetFieldValue(const TFbField& field, const TInValue& value) {
    CheckEditing();
    // A field not bound to a column is refused.
    if (field.FIndex < 0)
        FbError(feFieldNotFound, {field.FFieldName});
    WriteValue(FRecord->Vars(field.FIndex), field.FIndex, value);
    // The record is marked changed only after the value was converted and stored without error.
    FModified = true;
}
