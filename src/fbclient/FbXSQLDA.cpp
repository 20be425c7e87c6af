/*
 * Converts values between the client library's XSQLDA descriptors and the program's strings,
 * numbers, dates and booleans. TFbXSQLDA owns one byte buffer laid out as an XSQLDA and one
 * TFbXSQLVAR per slot. Each TFbXSQLVAR owns its value bytes and null indicator, and Bind() points
 * its raw slot at them. The readers decode those bytes by SQL type and scale. The setters re-type
 * the slot through SetType, write the bytes, and then Changed() copies the value to other
 * parameters of the same name. Text is UTF-8 on a Unicode connection and Windows-1250 otherwise.
 */
#include "fbclient/FbXSQLDA.h"

#include "core/Encoding.h"
#include "core/FormatSettings.h"
#include "fbclient/FbApi.h"
#include "fbclient/FbDatabase.h"
#include "fbclient/FbErrors.h"
#include "fbclient/FbParams.h"
#include "fbclient/FbQuery.h"
#include "fbclient/FbTransaction.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The client's XSQLVAR under a name of this class; Raw() hands out descriptor slots cast to it.
struct TFbXSQLVAR::TRaw : XSQLVAR {};

namespace {

// Entry k holds 10 to the power k for k from 0 to 18, the largest power an int64 holds; AsInt64
// indexes it only below 19.
constexpr std::int64_t kPow10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};

// Days of the client interface's dates count from 1858-11-17; the framework's from 1899-12-30.
constexpr int kIscDateToDateTime = 15018;

// Civil date from a day count since 1970-01-01 (and back), valid for the whole proleptic calendar.
void CivilFromDays(long long z, int& y, int& m, int& d) {
    // Shifting by 719468 moves day 0 to the start of a March-based year, so each counted year ends
    // with its leap day.
    z += 719468;
    // An era is 400 years of 146097 days; subtracting 146096 first makes the division round down
    // for negative counts.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Year of the era, 0 to 399, after removing the leap days of every 4th, 100th and 400th year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index counted from March; five months span 153 days in the March-based year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Trace for z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, so d = 1 and m = 1. January and
    // February belong to the next civil year, which gives y = 1969 + 1.
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kMjdEpochTo1970 = 40587; // MJD of 1970-01-01

// A date, a time of day or both (a blank between), in the user's patterns.
std::string FormatIscDateTime(const ISC_DATE* date, const ISC_TIME* time) {
    // A null date leaves y, m and d at 0, and FormatDateTimeText is told the date is absent.
    // Client dates are modified Julian day numbers, so subtracting 40587 gives the day count
    // CivilFromDays expects.
    int y = 0, m = 0, d = 0;
    if (date)
        CivilFromDays(static_cast<long long>(*date) - kMjdEpochTo1970, y, m, d);
    // Fractions of a second are dropped. With 10000 units per second, 450150000 becomes 45015 s,
    // which is 12 h 30 min 15 s.
    const unsigned seconds = time ? *time / ISC_TIME_SECONDS_PRECISION : 0;
    return FormatDateTimeText(FormatSettings(), date != nullptr, time != nullptr, y, m, d,
                              static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                              static_cast<int>(seconds % 60));
}

// The shortest general form with up to 15 significant digits, in the framework's notation
// (decimal separator of the locale, "E" exponent without a plus sign or leading zeros).
std::string FormatFloat(double value) {
    // to_chars, not printf: the program runs under the user's C locale, whose decimal point may
    // be a comma already.
    char buffer[64];
    // General form with 15 significant digits: 0.1 gives "0.1", and 1.5e-7 gives "1.5e-07".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    const char* const begin = buffer;
    const char* const end = written.ptr;
    const char* const e = std::find(begin, end, 'e');
    std::string s(begin, e);
    // The general form holds at most one dot, so only the first one needs replacing.
    if (const std::size_t dot = s.find('.'); dot != std::string::npos)
        s[dot] = FormatSettings().DecimalSeparator;
    if (e != end) {
        int exponent = 0;
        const char* digits = e + 1;
        // from_chars for integers refuses a leading plus, so "e+20" is stepped past it.
        if (*digits == '+')
            ++digits;
        // Parsing the exponent back to an int drops its leading zeros. "e-07" becomes -7, giving
        // "1.5E-7", and "1e+20" ends as "1E20".
        std::from_chars(digits, end, exponent);
        char exponentText[16];
        const auto exponentEnd =
            std::to_chars(exponentText, exponentText + sizeof exponentText, exponent).ptr;
        s += 'E';
        s.append(exponentText, exponentEnd);
    }
    return s;
}

// The integer's digits with the decimal separator before the last `decimals` digits, trailing zeros
// of the fraction dropped, and the separator with them when nothing remains.
std::string FormatScaled(std::int64_t value, int decimals) {
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that the smallest value has one too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[24];
    const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const int fractionDigits = decimals > 0 ? decimals : 0;
    // The integer's digits stand at the end of the fraction; places of the fraction before them are
    // zeros. Trailing zeros of the fraction go.
    const int firstOwn = fractionDigits - count; // the fraction place of the integer's first digit
    int shown = fractionDigits;
    // Places before firstOwn are zeros by construction, so they count as trailing zeros too. For
    // 1200 with 2 decimals, shown drops from 2 to 0 and the result is "12".
    while (shown > 0 && (shown - 1 < firstOwn || digits[shown - 1 - firstOwn] == '0'))
        --shown;
    // At least one whole digit, the single "0" when every digit belongs to the fraction. Zero with
    // 2 decimals ends with shown 0 and prints "0".
    const int wholeDigits = count > fractionDigits ? count - fractionDigits : 1;
    // Only zero itself shows as "0", and zero is never negative.
    std::string text(static_cast<std::size_t>(negative + wholeDigits + (shown > 0 ? 1 + shown : 0)), '0');
    char* p = text.data();
    if (negative)
        *p++ = '-';
    if (count > fractionDigits)
        std::memcpy(p, digits, static_cast<std::size_t>(wholeDigits));
    p += wholeDigits;
    if (shown > 0) {
        *p++ = FormatSettings().DecimalSeparator;
        // The places before the integer's digits hold the zeros the string was made of.
        const int from = firstOwn > 0 ? firstOwn : 0;
        // Copies only the integer's own digits that fall within the shown fraction; for 0.005, one
        // digit goes to fraction place 2.
        if (shown > from)
            std::memcpy(p + from, digits + (from - firstOwn), static_cast<std::size_t>(shown - from));
    }
    return text;
}

// Trims spaces and tabs at both ends, then requires strtoll in base 10 to use every character and
// report no range error. An empty text or "12x" returns false, and "+5" is accepted.
bool ParseInt64(std::string text, std::int64_t& out) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    text.erase(0, start);
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end)
        return false;
    out = v;
    return true;
}

// Raises feInvalidDataConversion; being noreturn lets the readers' default cases end without a
// return value.
[[noreturn]] void InvalidConversion() { FbError(feInvalidDataConversion); }

bool IsBooleanType(int type) { return type == kSqlBoolean || type == kSqlBooleanIB; }

// Bytes of the value's buffer for a type and described length.
std::size_t BufferSize(int type, int length) {
    switch (type) {
    // VARYING carries a two-byte length before its bytes, so a described length of 10 needs 12
    // bytes.
    case kSqlVarying: return static_cast<std::size_t>(length) + 2;
    case kSqlText: return static_cast<std::size_t>(length);
    case kSqlShort: return 2;
    case kSqlLong:
    case kSqlFloat:
    case kSqlTypeDate:
    case kSqlTypeTime: return 4;
    case kSqlBoolean:
    // A boolean always gets at least one byte, since AsBoolean and SetAsBoolean use FData[0].
    case kSqlBooleanIB: return static_cast<std::size_t>(length > 0 ? length : 1);
    // NULL-type slots get no bytes; Bind then points them at a shared one-byte place.
    case kSqlNull: return 0;
    default: return 8; // double, int64, timestamp, blob and array ids, quad
    }
}

// memcpy rather than a cast, so reading from a char buffer of any alignment is well defined.
template <class T> T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void RefuseUnwritableText(const std::string& what, char32_t character) {
    std::string shown;
    AppendUtf8(shown, character);
    char code[16];
    // %04X pads short code points to four hex digits after "U+".
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    FbErrorEx("%s: the character \"%s\" (%s) cannot be written in the connection's character set WIN1250.",
              {what, shown, std::string(code)});
}

// Accepts surrounding blanks, one optional sign, and then one or more ASCII digits; anything else
// throws feInvalidDataConversion quoting the untrimmed text.
void CheckIntegerText(std::string_view text) {
    const std::string trimmed = FbTrim(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw EFbClientError(feInvalidDataConversion, nullptr,
                             FbFormat("'%s' is not a valid integer value", {text}));
}

TFbXSQLVAR::TFbXSQLVAR(TFbXSQLDA* parent, int index) : FParent(parent), FIndex(index) {}

// The slot address is recomputed on every call from the parent's current storage, because Resize
// replaces that storage. Do not keep a returned pointer across a Resize.
TFbXSQLVAR::TRaw* TFbXSQLVAR::Raw() const {
    auto* da = static_cast<::XSQLDA*>(FParent->Descriptor());
    return static_cast<TRaw*>(&da->sqlvar[FIndex]);
}

// The low bit of sqltype is the nullable flag; every type test here compares codes without it.
int TFbXSQLVAR::SQLType() const { return Raw()->sqltype & ~1; }
int TFbXSQLVAR::SQLScale() const { return Raw()->sqlscale; }
int TFbXSQLVAR::SQLSubtype() const { return Raw()->sqlsubtype; }
int TFbXSQLVAR::SQLLen() const { return Raw()->sqllen; }

// Must run after anything that can reallocate FData (SetType, CopyValueFrom) and after Resize, or
// the client would write through a stale pointer.
void TFbXSQLVAR::Bind() {
    // An empty text still needs a place: the server refuses a null data pointer even for no bytes.
    static char noBytes[1];
    TRaw* raw = Raw();
    raw->sqldata = FData.empty() ? noBytes : FData.data();
    raw->sqlind = &FNullInd;
}

void TFbXSQLVAR::SetType(int sqlType, int length, int scale, int subtype) {
    TRaw* raw = Raw();
    // With the flag set, the client reads and writes the indicator that Bind points at.
    raw->sqltype = static_cast<short>(sqlType | 1); // always with a null indicator
    raw->sqllen = static_cast<short>(length);
    raw->sqlscale = static_cast<short>(scale);
    raw->sqlsubtype = static_cast<short>(subtype);
    // Replaces the buffer with zeroed bytes of the new size, so earlier content and any blob text
    // or refused character are forgotten.
    FData.assign(BufferSize(sqlType, length), 0);
    FHasBlobText = false;
    FBlobText.clear();
    FUnwritable = 0;
    Bind();
}

// The slot's length is the byte size of T and its scale is 0, e.g. 8 for an int64.
template <class T> void TFbXSQLVAR::SetFixed(int sqlType, T value) {
    SetType(sqlType, sizeof value, 0, 0);
    std::memcpy(FData.data(), &value, sizeof value);
    FNullInd = 0;
    Changed();
}

bool TFbXSQLVAR::IsNull() const {
    // An output column reads as null while no row was fetched and no procedure returned one,
    // whatever its buffer holds.
    if (!FParent->IsParams() && !FParent->Query()->ValuesAvailable())
        return true;
    // A column described without the nullable flag is never null; otherwise an indicator of -1
    // marks null.
    return (Raw()->sqltype & 1) && FNullInd == -1;
}

void TFbXSQLVAR::SetIsNull(bool value) {
    if (value) {
        FNullInd = -1;
        // Dropping the pending blob text keeps it from being written later. Clearing null keeps
        // the old bytes as the value.
        FHasBlobText = false;
    } else {
        FNullInd = 0;
    }
    Changed();
}

std::string_view TFbXSQLVAR::RawText() const {
    const TRaw* raw = Raw();
    if (SQLType() == kSqlVarying) {
        const auto length = static_cast<std::size_t>(Load<unsigned short>(FData.data()));
        // The stored length is clipped to the buffer, so a length larger than the slot cannot read
        // past FData.
        return std::string_view(FData.data() + 2, std::min(length, FData.size() - 2));
    }
    // CHAR values come back with the server's padding, at most sqllen bytes.
    return std::string_view(FData.data(), std::min(FData.size(), static_cast<std::size_t>(raw->sqllen)));
}

// Binary bytes and bytes from a UTF-8 connection pass unchanged; all others are converted from
// Windows-1250.
std::string TFbXSQLVAR::DecodeText(std::string_view bytes, bool binary) const {
    if (binary)
        return std::string(bytes);
    TFbCustomDatabase* db = FParent->Query()->Database();
    // A UTF-8 connection already speaks our encoding; WIN1250 (and NONE) bytes are Windows-1250.
    if (db && db->IsUnicodeConnect())
        return std::string(bytes);
    return Cp1250ToUtf8(bytes);
}

bool TFbXSQLVAR::UnicodeConnect() const {
    TFbCustomDatabase* db = FParent->Query()->Database();
    return db && db->IsUnicodeConnect();
}

std::string TFbXSQLVAR::EncodeText(const std::string& text) const {
    return UnicodeConnect() ? text : Utf8ToCp1250(text);
}

void TFbXSQLVAR::CheckWritable(const std::string& text, const std::string& what) const {
    if (UnicodeConnect())
        return;
    // FirstNotInCp1250 returns the first character the code page lacks, or 0 when all fit.
    if (const char32_t c = FirstNotInCp1250(text))
        RefuseUnwritableText(what, c);
}

std::string TFbXSQLVAR::Described() const {
    if (!FParent->IsParams())
        return "Field \"" + FName + "\"";
    // Output columns are named "Field"; unnamed parameters are numbered from 1, so index 0 reads
    // "Parameter 1".
    return FName.empty() ? "Parameter " + std::to_string(FIndex + 1) : "Parameter \"" + FName + "\"";
}

// Reads the whole blob into memory in 32 KB segments, using the query's database and transaction.
// It yields "(BLOB)" when either is missing, not connected or not active, or when opening or
// reading fails.
std::string TFbXSQLVAR::ReadBlob() const {
    TFbCustomQuery* query = FParent->Query();
    TFbCustomDatabase* db = query->Database();
    TFbCustomTransaction* tr = query->Transaction();
    if (!db || !tr || !db->Connected() || !tr->Active())
        return "(BLOB)";
    IIBClientLibrary& lib = db->ClientLibrary();
    ISC_QUAD id = Load<ISC_QUAD>(FData.data());
    isc_blob_handle blob = 0;
    ISC_STATUS* status = StatusVector();
    if (lib.isc_open_blob2(status, db->HandleAddress(), tr->HandleAddress(), &blob, &id, 0, nullptr))
        return "(BLOB)";
    std::string content;
    std::vector<char> segment(32768);
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = lib.isc_get_segment(status, &blob, &got, static_cast<unsigned short>(segment.size()),
                                                  segment.data());
        // The status isc_segment means only part of a segment fit in the buffer. The bytes got are
        // still valid, so they are appended and reading goes on; isc_segstr_eof ends the loop
        // normally.
        if (rc != 0 && status[1] != isc_segment) {
            const bool eof = status[1] == isc_segstr_eof;
            lib.isc_close_blob(status, &blob);
            if (!eof)
                return "(BLOB)";
            break;
        }
        content.append(segment.data(), got);
    }
    // Sub-type 1 is text in the column's character set; anything else is bytes.
    return DecodeText(content, SQLSubtype() != 1);
}

std::string TFbXSQLVAR::AsString() const {
    if (IsNull())
        return {};
    if (FHasBlobText)
        return FBlobText;
    const int type = SQLType();
    const int scale = SQLScale();
    switch (type) {
    case kSqlText:
    case kSqlVarying:
        // When the subtype's low byte is 1 (OCTETS), the bytes are returned undecoded.
        return DecodeText(RawText(), (SQLSubtype() & 0xFF) == 1 /* OCTETS */);
    case kSqlShort:
        // A scaled SMALLINT or INTEGER goes through double: 12345 with scale -2 becomes 123.45.
        // INT64 instead uses FormatScaled, which keeps every digit exact.
        return scale == 0 ? std::to_string(Load<short>(FData.data()))
                          : FormatFloat(Load<short>(FData.data()) / std::pow(10.0, -scale));
    case kSqlLong:
        return scale == 0 ? std::to_string(Load<ISC_LONG>(FData.data()))
                          : FormatFloat(Load<ISC_LONG>(FData.data()) / std::pow(10.0, -scale));
    case kSqlInt64:
        return FormatScaled(Load<ISC_INT64>(FData.data()), -scale);
    case kSqlFloat:
        return FormatFloat(Load<float>(FData.data()));
    case kSqlDouble:
    case kSqlDFloat:
        return FormatFloat(Load<double>(FData.data()));
    case kSqlTimestamp: {
        // Midnight shows the date alone.
        const auto ts = Load<ISC_TIMESTAMP>(FData.data());
        // A time of 0 passes no time, so a midnight timestamp prints like a DATE value.
        return FormatIscDateTime(&ts.timestamp_date, ts.timestamp_time != 0 ? &ts.timestamp_time : nullptr);
    }
    case kSqlTypeDate: {
        const auto date = Load<ISC_DATE>(FData.data());
        return FormatIscDateTime(&date, nullptr);
    }
    case kSqlTypeTime: {
        const auto time = Load<ISC_TIME>(FData.data());
        return FormatIscDateTime(nullptr, &time);
    }
    case kSqlBlob:
        return ReadBlob();
    case kSqlArray:
        return "(ARRAY)";
    case kSqlBoolean:
    case kSqlBooleanIB:
        return FData[0] ? "True" : "False";
    default:
        InvalidConversion();
    }
}

std::int64_t TFbXSQLVAR::AsInt64() const {
    if (IsNull())
        return 0;
    const int type = SQLType();
    const int scale = SQLScale();
    // Integer division truncates toward zero: 12399 at scale -2 gives 123, and -150 gives -1. A
    // scale of -19 or less gives 0.
    auto scaled = [scale](std::int64_t v) {
        return scale < 0 ? (-scale < 19 ? v / kPow10[-scale] : 0) : v;
    };
    switch (type) {
    case kSqlText:
    case kSqlVarying: {
        std::int64_t v = 0;
        // Text is parsed from its decoded form and must be a whole integer; "1.5" fails with
        // feInvalidDataConversion.
        if (!ParseInt64(AsString(), v))
            InvalidConversion();
        return v;
    }
    case kSqlShort: return scaled(Load<short>(FData.data()));
    case kSqlLong: return scaled(Load<ISC_LONG>(FData.data()));
    case kSqlInt64: return scaled(Load<ISC_INT64>(FData.data()));
    // Floating values are truncated toward zero, so -2.7 gives -2.
    case kSqlFloat: return static_cast<std::int64_t>(std::trunc(Load<float>(FData.data())));
    case kSqlDouble:
    case kSqlDFloat: return static_cast<std::int64_t>(std::trunc(Load<double>(FData.data())));
    default: InvalidConversion();
    }
}

std::int32_t TFbXSQLVAR::AsInteger() const { return static_cast<std::int32_t>(AsInt64()); }

double TFbXSQLVAR::AsDouble() const {
    if (IsNull())
        return 0;
    const int scale = SQLScale();
    switch (SQLType()) {
    // Scaled integers become value / 10^-scale, so 12345 at scale -2 reads 123.45.
    case kSqlShort: return Load<short>(FData.data()) / std::pow(10.0, -scale);
    case kSqlLong: return Load<ISC_LONG>(FData.data()) / std::pow(10.0, -scale);
    case kSqlInt64: return static_cast<double>(Load<ISC_INT64>(FData.data())) / std::pow(10.0, -scale);
    case kSqlFloat: return Load<float>(FData.data());
    case kSqlDouble:
    case kSqlDFloat: return Load<double>(FData.data());
    case kSqlTimestamp:
    case kSqlTypeDate:
    case kSqlTypeTime: return AsDateTime();
    case kSqlText:
    case kSqlVarying: {
        // from_chars, not strtod: the user's C locale must not decide which separator counts.
        std::string text = AsString();
        // The locale's decimal separator becomes '.', so "3,5" under a comma locale parses as 3.5.
        const char separator = FormatSettings().DecimalSeparator;
        for (char& c : text)
            if (c == separator)
                c = '.';
        const char* begin = text.c_str();
        const char* end = begin + text.size();
        while (begin != end && std::isspace(static_cast<unsigned char>(*begin)))
            ++begin;
        // from_chars refuses a leading '+', so one is skipped; "+-1" keeps the plus and fails.
        if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-')
            ++begin;
        double v = 0;
        if (std::from_chars(begin, end, v).ec != std::errc())
            InvalidConversion();
        return v;
    }
    default: InvalidConversion();
    }
}

TDateTime TFbXSQLVAR::AsDateTime() const {
    if (IsNull())
        return 0;
    switch (SQLType()) {
    case kSqlTimestamp: {
        const auto ts = Load<ISC_TIMESTAMP>(FData.data());
        // Days shift by 15018 onto the framework's epoch, and the time becomes a fraction of a
        // day. Date 15020 with 432000000 units (half a day at 10000 per second) gives 2.5.
        return static_cast<double>(ts.timestamp_date) - kIscDateToDateTime +
               static_cast<double>(ts.timestamp_time) / (86400.0 * ISC_TIME_SECONDS_PRECISION);
    }
    case kSqlTypeDate: return static_cast<double>(Load<ISC_DATE>(FData.data())) - kIscDateToDateTime;
    case kSqlTypeTime:
        return static_cast<double>(Load<ISC_TIME>(FData.data())) / (86400.0 * ISC_TIME_SECONDS_PRECISION);
    default: InvalidConversion();
    }
}

bool TFbXSQLVAR::AsBoolean() const {
    if (IsNull())
        return false;
    if (IsBooleanType(SQLType()))
        return FData[0] != 0;
    // Non-boolean types count as true when their AsInt64 value is not 0; text must hold an
    // integer.
    return AsInt64() != 0;
}

void TFbXSQLVAR::SetAsString(const std::string& value) {
    // FSrvSQLType is the place's type as the server described it, and 0 when unknown. Only a known
    // place refuses unwritable text at once; otherwise the character is kept in FUnwritable for
    // later.
    const int serverType = FSrvSQLType & ~1;
    // Bytes for a binary blob go as they are; text must fit the connection's character set. Where the
    // statement is prepared the value's place is known and the text is refused now, else when it runs.
    const bool binaryBlob = serverType == kSqlBlob && FSrvSQLSubType != 1;
    const char32_t unwritable = binaryBlob || UnicodeConnect() ? 0 : FirstNotInCp1250(value);
    if (unwritable && serverType != 0)
        RefuseUnwritableText(Described(), unwritable);
    const std::string bytes = EncodeText(value);
    // Longer than a text value can be: it can only go to the server as a blob.
    if (serverType == kSqlBlob || bytes.size() > 32767) {
        // Written as the blob's content when the statement runs.
        SetType(kSqlBlob, 8, 0, serverType == kSqlBlob ? FSrvSQLSubType : 1);
        FBlobText = value;
        FHasBlobText = true;
        FUnwritable = unwritable;
        FNullInd = 0;
        Changed();
        return;
    }
    SetType(kSqlText, static_cast<int>(bytes.size()), 0, 0);
    if (!bytes.empty()) // an empty text has no buffer to copy into
        std::memcpy(FData.data(), bytes.data(), bytes.size());
    // The value as given is kept besides its encoded bytes.
    FBlobText = value; // the text as given, should the server want a binary blob here
    FUnwritable = unwritable;
    FNullInd = 0;
    Changed();
}

void TFbXSQLVAR::SetAsInt64(std::int64_t value) { SetFixed<ISC_INT64>(kSqlInt64, value); }

void TFbXSQLVAR::SetAsInteger(std::int32_t value) { SetFixed<ISC_LONG>(kSqlLong, value); }

void TFbXSQLVAR::SetAsDouble(double value) { SetFixed<double>(kSqlDouble, value); }

void TFbXSQLVAR::SetAsDateTime(TDateTime value) {
    // floor splits off the day even for negative values: -0.25 becomes day -1 with a fraction of
    // 0.75.
    const double days = std::floor(value);
    ISC_TIMESTAMP ts;
    ts.timestamp_date = static_cast<ISC_DATE>(static_cast<long long>(days) + kIscDateToDateTime);
    // Rounds to whole time units; the modulo keeps a fraction that rounds to a full day inside the
    // day, as 0.
    ts.timestamp_time =
        static_cast<ISC_TIME>(std::llround((value - days) * 86400.0 * ISC_TIME_SECONDS_PRECISION) %
                              (86400LL * ISC_TIME_SECONDS_PRECISION));
    SetFixed<ISC_TIMESTAMP>(kSqlTimestamp, ts);
}

void TFbXSQLVAR::SetAsBoolean(bool value) {
    // Re-types the place as a one-byte BOOLEAN, whatever it held before.
    SetType(kSqlBoolean, 1, 0, 0);
    FData[0] = value ? 1 : 0;
    FNullInd = 0;
    Changed();
}

// Takes type, bytes, indicator and blob text from another variable. Bind then points this slot at
// its own copy rather than the other's buffer. It does not call Changed, so propagating between
// same-named parameters cannot loop.
void TFbXSQLVAR::CopyValueFrom(const TFbXSQLVAR& other) {
    TRaw* raw = Raw();
    const TRaw* src = other.Raw();
    raw->sqltype = src->sqltype;
    raw->sqllen = src->sqllen;
    raw->sqlscale = src->sqlscale;
    raw->sqlsubtype = src->sqlsubtype;
    FData = other.FData;
    FNullInd = other.FNullInd;
    FHasBlobText = other.FHasBlobText;
    FBlobText = other.FBlobText;
    FUnwritable = other.FUnwritable;
    FModified = true;
    Bind();
}

void TFbXSQLVAR::Changed() {
    FModified = true;
    // Only parameters with a name shared by another place propagate, e.g. ":ID" written twice in
    // one statement.
    if (!FParent->IsParams() || FName.empty() || !FParent->HasEquelNames())
        return;
    for (const auto& other : FParent->FXSQLVARs)
        if (other.get() != this && other->FName == FName)
            other->CopyValueFrom(*this);
}

// ---------------------------------------------------------------------------------------------

TFbXSQLDA::TFbXSQLDA(TFbCustomQuery* query, bool isParams) : FQuery(query), FIsParams(isParams) { Resize(0); }

TFbXSQLDA::~TFbXSQLDA() = default;

void* TFbXSQLDA::Descriptor() { return FStorage.data(); }


// Builds new storage of XSQLDA_LENGTH for at least one slot, since sqln is never 0, and copies the
// kept slots and sqld. Shrinking destroys the surplus variables, and new ones start as type NULL.
void TFbXSQLDA::Resize(int count) {
    const int keep = std::min<int>(count, Count());
    std::vector<std::byte> storage(XSQLDA_LENGTH(count > 0 ? count : 1));
    auto* da = reinterpret_cast<::XSQLDA*>(storage.data());
    if (!FStorage.empty()) {
        auto* old = reinterpret_cast<::XSQLDA*>(FStorage.data());
        for (int i = 0; i < keep; ++i)
            da->sqlvar[i] = old->sqlvar[i];
        da->sqld = old->sqld;
    }
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(count > 0 ? count : 1);
    if (count == 0)
        da->sqld = 0;
    FStorage = std::move(storage);
    FXSQLVARs.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!FXSQLVARs[static_cast<std::size_t>(i)]) {
            FXSQLVARs[static_cast<std::size_t>(i)] = std::make_unique<TFbXSQLVAR>(this, i);
            auto& raw = da->sqlvar[i];
            raw.sqltype = kSqlNull | 1; // no value yet
        }
        // Every variable is rebound after the storage is replaced, new ones included.
        FXSQLVARs[static_cast<std::size_t>(i)]->Bind();
    }
    RebuildNames();
}

// Sets the count to the number of names and names the slots in order; duplicate names are allowed.
void TFbXSQLDA::SetNames(const std::vector<std::string>& names) {
    Resize(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
        FXSQLVARs[i]->FName = names[i];
    RebuildNames();
}

void TFbXSQLDA::RebuildNames() {
    FNames.clear();
    FEquelNames.clear();
    for (const auto& var : FXSQLVARs) {
        if (var->FName.empty())
            continue;
        // emplace keeps the first index for a name, so lookups find the first place. Each repeated
        // name is listed once in FEquelNames: names A, B, A give A → 0, B → 1 and the list [A].
        const auto [it, inserted] = FNames.emplace(UpperCase(var->FName), var->FIndex);
        if (!inserted && std::find(FEquelNames.begin(), FEquelNames.end(), var->FName) == FEquelNames.end())
            FEquelNames.push_back(var->FName);
    }
}

TFbXSQLVAR& TFbXSQLDA::Vars(int index) const {
    // Any index outside 0 to Count()-1 raises feXSQLDAIndexOutOfRange.
    if (index < 0 || index >= Count())
        FbError(feXSQLDAIndexOutOfRange);
    return *FXSQLVARs[static_cast<std::size_t>(index)];
}

TFbXSQLVAR* TFbXSQLDA::ByName(const std::string& name) const {
    // Case-insensitive, because the keys were stored upper-cased; a missing name gives nullptr.
    const auto it = FNames.find(UpperCase(name));
    return it == FNames.end() ? nullptr : FXSQLVARs[static_cast<std::size_t>(it->second)].get();
}

TFbXSQLVAR& TFbXSQLDA::ParamByName(const std::string& name) const {
    if (TFbXSQLVAR* var = ByName(name))
        return *var;
    // The message names the parameter and the query's full component name.
    throw Exception("Parameter \"" + name + "\" does not exist in " + CmpFullName(FQuery));
}
