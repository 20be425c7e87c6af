/*
 * Builds the client layer's errors. A constant table gives each client-error code its name and
 * text, and FbFormat fills that text's %s, %d and %x placeholders. EFbError assembles its message
 * from the raiser's name, the SQL message, the server message, a custom part and its own text, and
 * rebuilds it whenever its own text changes. IBError turns the status vector into an
 * EFbLibraryError: first the structured entries (ReadStatus), then the text for the SQL code, then
 * each server message line, and throws it. FbError and FbErrorEx throw EFbClientError with a table
 * text or a caller's format filled in.
 */
#include "fbclient/FbErrors.h"

#include "core/Encoding.h"
#include "fbclient/FbApi.h"

#include <array>
#include <vector>

namespace {

// The client-error texts. The rows are exact, typos included
// ("functonality", the two blanks of feEmptyQuery); the others are our own short English texts.
constexpr std::array<TFbClientErrorRow, kFbClientErrorCount> kClientErrors = {{
    {feUnknownError, "feUnknownError", "Unknown error."},
    {feNotSupported, "feNotSupported", "Feature not supported."},
    {feNotPermitted, "feNotPermitted", "Not permitted."},
    {feFileAccessError, "feFileAccessError", "Temporary file access error."},
    {feConnectionTimeout, "feConnectionTimeout", "Database connection timed out."},
    {feCannotSetDatabase, "feCannotSetDatabase", "Cannot set database."},
    {feCannotSetTransaction, "feCannotSetTransaction", "Cannot set transaction."},
    {feOperationCancelled, "feOperationCancelled", "Operation cancelled at user's request."},
    {feDPBConstantNotSupported, "feDPBConstantNotSupported", "DPB Constant (isc_dpb_%s) is unsupported."},
    {feDPBConstantUnknown, "feDPBConstantUnknown", "DPB Constant (%s) is unknown."},
    {feTPBConstantNotSupported, "feTPBConstantNotSupported", "TPB Constant (isc_tpb_%s) is unsupported."},
    {feTPBConstantUnknown, "feTPBConstantUnknown", "TPB Constant (%s) is unknown."},
    {feDatabaseClosed, "feDatabaseClosed", "%s: Cannot perform operation -- DB is not open."},
    {feDatabaseOpen, "feDatabaseOpen", "Cannot perform operation -- DB is currently open."},
    {feDatabaseNameMissing, "feDatabaseNameMissing", "Database name is missing."},
    {feNotInTransaction, "feNotInTransaction", "%s :Transaction is not active."},
    {feInTransaction, "feInTransaction", "%s :Transaction is active."},
    {feTimeoutNegative, "feTimeoutNegative", "Timeout values cannot be negative."},
    {feNoDatabasesInTransaction, "feNoDatabasesInTransaction",
     "%s :No databases are listed in transaction component."},
    {feUpdateWrongDB, "feUpdateWrongDB", "Updating wrong database."},
    {feUpdateWrongTR, "feUpdateWrongTR", "Updating wrong transaction. Unique transaction expected in set."},
    {feDatabaseNotAssigned, "feDatabaseNotAssigned", "Database not assigned for %s."},
    {feTransactionNotAssigned, "feTransactionNotAssigned", "Transaction not assigned for %s."},
    {feXSQLDAIndexOutOfRange, "feXSQLDAIndexOutOfRange", "XSQLDA index out of range."},
    {feXSQLDANameDoesNotExist, "feXSQLDANameDoesNotExist", "XSQLDA name does not exist (%s)."},
    {feEOF, "feEOF", "Attempt to fetch past the last record."},
    {feBOF, "feBOF", "Attempt to fetch before the first record."},
    {feInvalidStatementHandle, "feInvalidStatementHandle", "Invalid statement handle."},
    {feDatasetOpen, "feDatasetOpen", "Can't %s because %s dataset open."},
    {feDatasetClosed, "feDatasetClosed", "Can't %s because %s dataset closed."},
    {feUnknownSQLDataType, "feUnknownSQLDataType", "Unknown SQL Data type (%d)."},
    {feInvalidColumnIndex, "feInvalidColumnIndex", "Invalid column index (index exceeds permitted range)."},
    {feInvalidParamColumnIndex, "feInvalidParamColumnIndex",
     "Invalid parameter index (index exceeds permitted range)."},
    {feInvalidDataConversion, "feInvalidDataConversion", "Invalid data conversion."},
    {feColumnIsNotNullable, "feColumnIsNotNullable", "Column cannot be set to null (%s)."},
    {feBlobCannotBeRead, "feBlobCannotBeRead", "Blob stream cannot be read."},
    {feBlobCannotBeWritten, "feBlobCannotBeWritten", "Blob stream cannot be written."},
    {feEmptyQuery, "feEmptyQuery", "Can't %s , because  query is empty"},
    {feCannotOpenNonSQLSelect, "feCannotOpenNonSQLSelect", "Cannot open a statement that is not a select."},
    {feNoFieldAccess, "feNoFieldAccess", "No access to field \"%s\"."},
    {feFieldReadOnly, "feFieldReadOnly", "Field \"%s\" is read only."},
    {feFieldNotFound, "feFieldNotFound", "Field \"%s\" not found."},
    {feNotInEditState, "feNotInEditState", "Dataset is not in edit or insert mode."},
    {feNotEditing, "feNotEditing", "Dataset is not being edited."},
    {feCannotInsert, "feCannotInsert", "Cannot insert into dataset (no insert statement)."},
    {feCannotPost, "feCannotPost", "Cannot post the record."},
    {feCannotUpdate, "feCannotUpdate", "Cannot update the record (no update statement)."},
    {feCannotDelete, "feCannotDelete", "Cannot delete from dataset (no delete statement)."},
    {feCannotRefresh, "feCannotRefresh", "Cannot refresh the record (no refresh statement)."},
    {feBufferNotSet, "feBufferNotSet", "Buffer not set."},
    {feCircularReference, "feCircularReference", "Circular references are not permitted."},
    {feSQLParseError, "feSQLParseError", "SQL Parse Error in :%s \r\n\r\n%s"},
    {feUserAbort, "feUserAbort", "User abort."},
    {feDataSetUniDirectional, "feDataSetUniDirectional", "Dataset is unidirectional."},
    {feCannotCreateSharedResource, "feCannotCreateSharedResource",
     "Cannot create a shared resource (system error %d)."},
    {feWindowsAPIError, "feWindowsAPIError", "System API error %d [$%.8x]."},
    {feColumnListsDontMatch, "feColumnListsDontMatch", "Column lists do not match."},
    {feColumnTypesDontMatch, "feColumnTypesDontMatch",
     "Column types do not match (from index: %d; to index: %d)."},
    {feCantEndSharedTransaction, "feCantEndSharedTransaction",
     "Can't end a shared transaction unless it is forced and equal to the transaction's TimeoutAction."},
    {feNotIsArrayField, "feNotIsArrayField", "%s is not an array field."},
    {feWrongDimension, "feWrongDimension", "Wrong array dimension for field %s."},
    {feSQLDialectInvalid, "feSQLDialectInvalid", "SQL Dialect invalid"},
    {feIBMissing, "feIBMissing",
     "InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality"},
    {feIB60feature, "feIB60feature",
     "%s is an InterBase6 function. Please upgrade to InterBase6 to use this functonality"},
    {feInterBaseInstallMissing, "feInterBaseInstallMissing",
     "The server installation library was not found."},
    {feServiceActive, "feServiceActive", "Cannot perform operation -- service is not attached."},
    {feServiceInActive, "feServiceInActive", "Cannot perform operation -- service is attached."},
    {feServerNameMissing, "feServerNameMissing", "Server name is missing."},
    {feQueryParamsError, "feQueryParamsError", "Query parameters are missing or incorrect."},
    {feStartParamsError, "feStartParamsError", "Start parameters are missing or incorrect."},
    {feOutputParsingError, "feOutputParsingError", "Unexpected output buffer value (%d)."},
    {feUseSpecificProcedures, "feUseSpecificProcedures",
     "Generic service start is not applicable: use the specific procedures."},
    {feSPBConstantNotSupported, "feSPBConstantNotSupported", "SPB Constant (isc_spb_%s) is unsupported."},
    {feSPBConstantUnknown, "feSPBConstantUnknown", "SPB Constant (%s) is unknown."},
    {feFieldSizeMismatch, "feFieldSizeMismatch", "Size mismatch: field %s is too small for the data."},
    {feCantUseLimitedCache, "feCantUseLimitedCache", "Can't use a limited cache for dataset %s."},
    {feFieldListEmpty, "feFieldListEmpty", "The field list is empty."},
    {feCantUseField, "feCantUseField", "Can't use field %s."},
    {feFB2feature, "feFB2feature",
     "%s is an Firebird 2 function. Please upgrade to Firebird 2 to use this functonality"},
}};

// Checks every row's Code against its index, so FbClientErrorMessage can index kClientErrors by
// code directly; the static_assert below stops the build when a row is inserted, dropped or moved
// out of place.
constexpr bool RowsInOrdinalOrder() {
    for (int i = 0; i < kFbClientErrorCount; ++i)
        if (kClientErrors[i].Code != i)
            return false;
    return true;
}
static_assert(RowsInOrdinalOrder(), "the client-error table must be in ordinal order");

// Only ASCII a to z count, so UpperFirst never changes a multi-byte UTF-8 lead byte.
bool IsAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}

// Raises only the first character, and only when it is an ASCII lowercase letter; empty text stays
// empty.
void UpperFirst(std::string& text) {
    if (!text.empty() && IsAsciiLower(text[0]))
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
}

// Lowercase hex digits, left-padded with '0' to at least `digits` (0 means no padding). The
// do-while still writes one digit for 0. Hex(255, 8) gives "000000ff".
std::string Hex(long long value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto u = static_cast<unsigned long long>(value);
    // Only values from INT32_MIN to -1 are cut to 32 bits, so -1 gives "ffffffff" rather than
    // sixteen f's; a value further below keeps all 64 bits.
    if (value < 0 && value >= INT32_MIN)
        u &= 0xFFFFFFFFull; // a negative 32-bit value shows its own bits, as Format does
    std::string out;
    do {
        out.insert(out.begin(), kDigits[u & 0xF]);
        u >>= 4;
    } while (u);
    while (static_cast<int>(out.size()) < digits)
        out.insert(out.begin(), '0');
    return out;
}

// The errors of a status vector with their arguments, read before anything else calls the client
// (its strings live in the client's buffers only until then). Warnings follow isc_arg_warning and
// are not part of the error.
std::vector<TFbStatusEntry> ReadStatus(const ISC_STATUS* status) {
    std::vector<TFbStatusEntry> entries;
    // Each clause is a kind and one value, except isc_arg_cstring, which takes three cells (kind,
    // length, pointer). Reading stops at isc_arg_end or at the end of the vector.
    for (std::size_t i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_warning)
            break;
        if (kind == isc_arg_cstring) {
            // A cstring clause cut off by the end of the vector ends the reading, as does a
            // two-cell clause (see the check below).
            if (i + 2 >= ISC_STATUS_LENGTH)
                break;
            const auto* text = reinterpret_cast<const char*>(status[i + 2]);
            // The length comes from the clause itself, since the text need not end in a zero byte.
            // An argument before the first isc_arg_gds is dropped, because there is no entry yet
            // to attach it to.
            if (!entries.empty() && text)
                entries.back().Args.push_back(
                    AnyToUtf8(std::string(text, static_cast<std::size_t>(status[i + 1]))));
            i += 3;
            continue;
        }
        if (i + 1 >= ISC_STATUS_LENGTH)
            break;
        const ISC_STATUS value = status[i + 1];
        // Each isc_arg_gds opens a new entry with its code; the string, interpreted and number
        // clauses after it become that entry's Args in order. Any other kind is skipped over by
        // its two cells.
        if (kind == isc_arg_gds) {
            entries.push_back({static_cast<int>(value), {}});
        } else if (!entries.empty() && (kind == isc_arg_string || kind == isc_arg_interpreted)) {
            if (const auto* text = reinterpret_cast<const char*>(value))
                entries.back().Args.push_back(AnyToUtf8(text));
        } else if (!entries.empty() && kind == isc_arg_number) {
            // The number is narrowed to ISC_LONG before it is printed.
            entries.back().Args.push_back(std::to_string(static_cast<ISC_LONG>(value)));
        }
        i += 2;
    }
    return entries;
}

} // namespace

// A small printf subset: %s, %d and %x with an optional .precision, and %% for a literal '%'.
// Arguments are taken in order. A text argument prints as text whatever the conversion. For
// example, "error %d [$%.8x]" with two numeric arguments of 5 gives "error 5 [$00000005]".
std::string FbFormat(std::string_view format, std::initializer_list<TFbArg> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' that is the last character is copied as it stands.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        int precision = 0;
        if (format[j] == '.') {
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                precision = precision * 10 + (format[j++] - '0');
        }
        // A format that ends inside a precision, such as "%.8", is copied from the '%' on and ends
        // the output.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        const char kind = format[j];
        // Any other conversion, such as "%f", is copied verbatim with its precision and uses no
        // argument.
        if (kind != 's' && kind != 'd' && kind != 'x') {
            out.append(format.substr(i, j - i + 1));
            i = j;
            continue;
        }
        i = j;
        // When the arguments run out, the placeholder prints nothing.
        if (next == args.end())
            continue;
        const TFbArg& arg = *next++;
        if (arg.IsText())
            out += arg.Text();
        else if (kind == 'x')
            out += Hex(arg.Value(), precision);
        else
            out += std::to_string(arg.Value());
    }
    return out;
}

// The rows run in code order (checked above), kFbClientErrorCount of them.
const TFbClientErrorRow* FbClientErrorTable() {
    return kClientErrors.data();
}

const char* FbClientErrorMessage(TFbClientError code) {
    // A code at or past the row count yields an empty text instead of reading past the table.
    return code < kFbClientErrorCount ? kClientErrors[code].Message : "";
}

// Only `msg` fills the message; the SQL, server and custom parts stay empty.
EFbError::EFbError(int code, const TObject* sender, const std::string& msg) : EDatabaseError(std::string()) {
    Init(code, sender, msg);
}

// The caller supplies the SQL, server and custom parts; the error's own text starts empty.
EFbError::EFbError(int code, const TObject* sender, std::string sqlMessage, std::string ibMessage,
                   std::string customMessage)
    : EDatabaseError(std::string()), FSQLMessage(std::move(sqlMessage)), FIBMessage(std::move(ibMessage)),
      FCustomMessage(std::move(customMessage)) {
    Init(code, sender, std::string());
}

// The raiser's name is recorded only for a TComponent sender; any other sender leaves it empty.
// FIBErrorCode is taken from the second cell of the status vector, the value of its first clause.
void EFbError::Init(int code, const TObject* sender, const std::string& msg) {
    const auto* component = dynamic_cast<const TComponent*>(sender);
    FRaiserName = component ? CmpFullName(component) : std::string();
    FSQLCode = code;
    FIBErrorCode = static_cast<int>(StatusVector()[1]);
    SenderObj = sender;
    SetMsg(msg);
}

// Returns the first entry with that code, or null when none matches. The entries are only the ones
// handed over through SetStatus.
const TFbStatusEntry* EFbError::StatusEntry(int code) const noexcept {
    for (const TFbStatusEntry& entry : FStatus)
        if (entry.Code == code)
            return &entry;
    return nullptr;
}

// Replaces only the error's own text; rebuilding keeps the raiser, SQL, server and custom parts in
// front of it.
void EFbError::SetMsg(const std::string& text) {
    FMsg = text;
    RebuildMessage();
}

// The order is the raiser line, SQL message, server message, custom message, then the error's own
// text. The raiser line appears only for a name of more than one UTF-8 character: a raiser "DB1"
// makes the message begin "DB1:\r\n".
void EFbError::RebuildMessage() {
    std::string message;
    if (Utf8Length(FRaiserName) > 1)
        message += FRaiserName + ":\r\n";
    message += FSQLMessage;
    message += FIBMessage;
    if (!FCustomMessage.empty())
        message += FCustomMessage;
    message += FMsg;
    SetMessage(std::move(message));
}

void IBError(const IIBClientLibrary& library, const TObject* sender) {
    ISC_STATUS* status = StatusVector();
    std::vector<TFbStatusEntry> entries = ReadStatus(status);
    const ISC_LONG sqlCode = library.isc_sqlcode(status);

    // 1024 bytes hold the text for the SQL code; the code is narrowed to short for the call.
    std::vector<char> buffer(1024, '\0');
    library.isc_sql_interprete(static_cast<short>(sqlCode), buffer.data(), static_cast<short>(buffer.size()));
    std::string sqlMessage(buffer.data());
    // Removes the two-character sequence backslash-n wherever it appears in the text.
    for (std::size_t at; (at = sqlMessage.find("\\n")) != std::string::npos;)
        sqlMessage.erase(at, 2);
    sqlMessage = AnyToUtf8(sqlMessage);
    // A text that ends in '.' is kept without a line break; any other gets ".\r\n", so the server
    // lines that follow start on their own line.
    if (!sqlMessage.empty()) {
        UpperFirst(sqlMessage);
        if (sqlMessage.back() != '.')
            sqlMessage += ".\r\n";
    }

    // isc_interprete moves its cursor past one message per call; the vector itself stays as it is.
    std::string serverMessage;
    // Each call writes one server message line into this 20480-byte buffer.
    buffer.assign(20480, '\0');
    ISC_STATUS* cursor = status;
    // Runs until isc_interprete returns 0 or less. An empty line is skipped; every other line gets
    // a capital first letter, a final '.' and "\r\n".
    while (library.isc_interprete(buffer.data(), &cursor) > 0) {
        std::string line = AnyToUtf8(buffer.data());
        if (line.empty())
            continue;
        UpperFirst(line);
        serverMessage += line;
        if (line.back() != '.')
            serverMessage += '.';
        serverMessage += "\r\n";
    }

    // The SQL code becomes the error's code and the custom part stays empty. The entries read
    // first are attached so that StatusEntry can look up codes later.
    EFbLibraryError error(static_cast<int>(sqlCode), sender, std::move(sqlMessage), std::move(serverMessage),
                          std::string());
    error.SetStatus(std::move(entries));
    throw error;
}

// The row's text for `code` is the format. The sender is null, so the message carries no raiser
// line.
void FbError(TFbClientError code, std::initializer_list<TFbArg> args) {
    throw EFbClientError(static_cast<int>(code), nullptr, FbFormat(FbClientErrorMessage(code), args));
}

// Uses the caller's own format and the code -1, which lies outside the table.
void FbErrorEx(std::string_view format, std::initializer_list<TFbArg> args) {
    throw EFbClientError(-1, nullptr, FbFormat(format, args));
}

// Returns the same set on every call: ShowIBMessage, ShowSQLMessage and ShowRaiserName, each as
// the bit at its ordinal position.
TIBErrorMessages GetIBErrorMessages() {
    // Nothing in the program changes which parts a message carries, so no lock guards it.
    return (1u << ShowIBMessage) | (1u << ShowSQLMessage) | (1u << ShowRaiserName);
}
