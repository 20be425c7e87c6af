#include "dberrors/ErrorTranslation.h"

#include "core/Encoding.h"
#include "dberrors/DbErrorHandler.h"
#include "dberrors/ExceptionLookup.h"
#include "dberrors/MessageTables.h"
#include "dberrors/MessageText.h"
#include "fbclient/FbDatabase.h"
#include "fbclient/FbErrors.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

using namespace dberrors;

namespace {

constexpr const char* kUnknownError = "Nieznany błąd bazy danych";
constexpr std::int32_t kForeignKeyCode = 335544466;
constexpr std::int32_t kUniqueKeyCode = 335544665;
constexpr std::int32_t kUniqueIndexCode = 335544349;
constexpr std::int32_t kExceptionCode = 335544517;
// Firebird 3's first codes that only say what kind of failure it was, and the later ones that say which.
constexpr int kArithmeticCode = 335544321;
constexpr int kDeadlockCode = 335544336;
constexpr int kInvalidBlrCode = 335544343;
constexpr int kValidationCode = 335544347;
constexpr int kUpdateConflictCode = 335544451;
constexpr int kDivideByZeroCode = 335544778;
constexpr int kFloatDivideByZeroCode = 335544772;
constexpr int kIntegerOverflowCode = 335544779;
constexpr int kForeignKeyTargetCode = 335544838;
constexpr int kConcurrentTransactionCode = 335544878;
constexpr int kStringTruncationCode = 335544914;
constexpr int kNumericRangeCode = 335544916;
constexpr int kTruncLimitsCode = 335545033;
constexpr int kKeyValueCode = 335545072;

// The marks of the templates, in the order in which Tlumacz fills them. Each ends with ">", so none
// is the beginning of another and at most one matches at any place.
constexpr std::array<std::string_view, 7> kMarks = {"<string>", "<string2>", "<string3>", "<long>",
                                                    "<long2>",  "<digit>",   "<digit2>"};

// The line the template is read from: the second of 2 lines, the fourth of 4, the fifth of 6.
std::optional<TText> ChosenLine(TTextView message) {
    std::vector<TText> lines = SplitLines(message);
    switch (lines.size()) {
    case 2:
        return std::move(lines[1]);
    case 4:
        return std::move(lines[3]);
    case 6:
        return std::move(lines[4]);
    default:
        return std::nullopt;
    }
}

// Replaces the first "<" and the first ">" after it (both included) with value; nothing when there
// is no such pair.
void ReplaceFirstPair(TText& text, const TText& value) {
    const std::size_t open = text.find(U'<');
    if (open == TText::npos)
        return;
    const std::size_t close = text.find(U'>', open);
    if (close == TText::npos)
        return;
    text.replace(open, close - open + 1, value);
}

std::size_t PlaceholderCount(TTextView text) {
    std::size_t count = 0;
    for (std::string_view mark : kMarks) {
        const TText name = Utf8ToU32(mark);
        for (std::size_t at = text.find(name); at != TTextView::npos; at = text.find(name, at + name.size()))
            ++count;
    }
    return count;
}

// Fills the placeholders of polish from line, lined up against english. The value of a placeholder
// starts where the placeholder stands in the English text (earlier values put in place of theirs)
// and runs up to the literal text that follows it there, or to the end of the line for the last one.
TText Fill(TTextView polish, TTextView line, TTextView english) {
    TText result(polish);
    TText work(english);
    // A value holding a placeholder name or angle brackets would keep the rounds going for ever;
    // one round per placeholder of the template is all a sound message needs.
    std::size_t rounds = PlaceholderCount(polish);
    const auto lineSize = static_cast<long long>(line.size());
    for (std::string_view mark : kMarks) {
        const TText name = Utf8ToU32(mark);
        TText rest = work;
        while (rounds > 0 && Pos(name, result) > 0) {
            --rounds;
            const auto f = static_cast<long long>(Pos(name, rest));
            rest.erase(
                0, static_cast<std::size_t>(std::min<long long>(f + static_cast<long long>(name.size()) - 1,
                                                                static_cast<long long>(rest.size()))));
            auto k = static_cast<long long>(Pos(U"<", rest));
            if (k > 0)
                --k;
            const long long e = k == 0 ? lineSize + 1 : static_cast<long long>(Pos(Copy(rest, 1, k), line));
            const long long from = std::max<long long>(f, 1);
            TText value;
            if (f < e) {
                value = Copy(line, from, e - from);
            } else if (from <= lineSize) {
                const std::size_t blank = line.find(U' ', static_cast<std::size_t>(from - 1));
                value = TText(line.substr(
                    static_cast<std::size_t>(from - 1),
                    blank == TTextView::npos ? TTextView::npos : blank - static_cast<std::size_t>(from - 1)));
            }
            ReplaceFirstPair(result, value);
            ReplaceFirstPair(work, value);
        }
    }
    return result;
}

// The English template's text before its first placeholder.
TTextView OpeningText(TTextView english) {
    return english.substr(0, english.find(U'<'));
}

// The last place in the message where a server line reads as the English template opens: at the
// start of a line, or right after a full stop (the SQL-code text runs into the server's first line
// when it ends with one). The text from there to the end of its line; nullopt when there is none.
std::optional<TText> LineOpeningAs(TTextView message, TTextView english) {
    const TTextView lead = OpeningText(english);
    if (lead.empty())
        return std::nullopt;
    std::optional<TText> found;
    for (const TText& line : SplitLines(message)) {
        for (std::size_t at = 0; at < line.size(); ++at) {
            if ((at == 0 || line[at - 1] == U'.') && OpensWith(TTextView(line).substr(at), lead)) {
                found = line.substr(at);
                break;
            }
        }
    }
    return found;
}

// Firebird 3 closes a key violation with a line of its own that older servers do not send.
bool IsFirebird3KeyViolation(TTextView message) {
    for (const TText& line : SplitLines(message))
        if (line.starts_with(U"Problematic key value is ("))
            return true;
    return false;
}

std::string Utf8(const TText& text) {
    return U32ToUtf8(text);
}

// A template pair: Tlumacz, except that the line is the one that reads as the English template
// does when the line Tlumacz would take does not. Firebird 3 puts the SQL-code text before the
// server's own line, runs them together on one line, adds lines after it, and a named statement adds
// its raiser line in front, so the server's line is seldom where the line rules look. When no line
// reads so, Tlumacz's own result stands.
std::string FromPair(const TIbStatusRow& row, TTextView message) {
    const TText polish = Utf8ToU32(row.Polish);
    const TText english = Utf8ToU32(row.English);
    std::optional<TText> line = ChosenLine(message);
    if (!line || !OpensWith(*line, OpeningText(english)))
        if (std::optional<TText> opening = LineOpeningAs(message, english))
            line = std::move(opening);
    if (!line || line->empty())
        return {};
    return Utf8(Fill(polish, *line, english));
}

// The fallback of a key row. Firebird 3 composes key violations in three to five lines, which the
// line rules refuse; its message is recognised by its own closing line and gets the row's sentence.
std::string KeyFallback(const TIbStatusRow& row, TTextView message) {
    const TText polish = Utf8ToU32(row.Polish);
    const TText english = Utf8ToU32(row.English);
    if (std::optional<TText> line = ChosenLine(message); line && !line->empty())
        return Utf8(Fill(polish, *line, english));
    if (IsFirebird3KeyViolation(message))
        if (std::optional<TText> line = LineOpeningAs(message, english))
            return Utf8(Fill(polish, *line, english));
    return {};
}

// "Wyjątek N" from the line that reads "Exception N". A line that does not open so (Firebird 3 puts
// the exception's message or its "At procedure" line where the rules look) gives nothing, so that
// the database's own message is shown instead of a number cut out of another text.
std::string ExceptionTemplate(const TIbStatusRow& row, TTextView message) {
    const TText english = Utf8ToU32(row.English);
    std::optional<TText> line = ChosenLine(message);
    if (!line || line->empty() || !OpensWith(*line, OpeningText(english)))
        return {};
    return Utf8(Fill(Utf8ToU32(row.Polish), *line, english));
}

std::string FromLookup(std::int32_t code, const TIbStatusRow& row, const EFbError& error,
                       TFbCustomDatabase* database) {
    const std::string& message = error.Message();
    const TText text = Utf8ToU32(message);
    std::string result;
    switch (code) {
    case kForeignKeyCode:
        result = KomunikatDla_ViolationOfForeignKey(GetForeignKeyName(message));
        break;
    case kUniqueKeyCode:
        result = KomunikatDla_ViolationOfUniqueKey(GetUniqueKeyName(message));
        break;
    case kUniqueIndexCode:
        result = KomunikatDla_ViolationOfUniqueKey(GetUniqueIndexName(message));
        break;
    case kExceptionCode: {
        const std::string own = database ? KomunikatWyjatkuBazy(error, database) : std::string();
        if (!own.empty())
            return "Wyjątek: \r" + own;
        result = ExceptionTemplate(row, text);
        return result.empty() ? KomunikatZBazy(message) : result;
    }
    default:
        return FromPair(row, text);
    }
    return result.empty() ? KeyFallback(row, text) : result;
}

// The text between the start marker's quote (exclusive) and the end marker's first character; the
// start marker's position 0 (missing) makes it run from the message's start.
std::string Between(std::string_view message, TTextView startMarker, TTextView endMarker) {
    const TText text = Utf8ToU32(message);
    const auto start = static_cast<long long>(Pos(startMarker, text));
    const auto end = static_cast<long long>(Pos(endMarker, text));
    return UpperCase(Utf8(Copy(text, start + 1, end - start - 1)));
}

// The marks of a text in the order of their first appearance.
std::vector<std::string_view> MarksOf(std::string_view text) {
    std::vector<std::string_view> marks;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        for (std::string_view mark : kMarks)
            if (text.substr(at).starts_with(mark)) {
                if (std::find(marks.begin(), marks.end(), mark) == marks.end())
                    marks.push_back(mark);
                break;
            }
    return marks;
}

// Takes out what held a mark that had no value: the quotes or brackets around it, and the blank before it.
void CloseGap(std::string& text, std::size_t at) {
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"\"", "\""}, {"(", ")"}, {"„", "”"}, {"'", "'"}};
    for (const auto& [open, close] : kPairs)
        if (at >= open.size() && std::string_view(text).substr(at - open.size(), open.size()) == open &&
            std::string_view(text).substr(at).starts_with(close)) {
            text.erase(at - open.size(), open.size() + close.size());
            at -= open.size();
            break;
        }
    const bool endsPhrase =
        at == text.size() || std::string_view(" .,;:)").find(text[at]) != std::string_view::npos;
    if (at > 0 && text[at - 1] == ' ' && endsPhrase)
        text.erase(at - 1, 1);
    else if (at == 0 && !text.empty() && text[0] == ' ')
        text.erase(0, 1);
}

// The marks of polish filled with values: a mark takes the value of its place among the marks of
// english. A mark without a value is left out cleanly. One pass: a value is never read for marks.
std::string FillMarks(std::string_view polish, std::string_view english,
                      const std::vector<std::string>& values) {
    const std::vector<std::string_view> order = MarksOf(english);
    std::string result;
    for (std::size_t i = 0; i < polish.size();) {
        std::string_view found;
        if (polish[i] == '<')
            for (std::string_view mark : kMarks)
                if (polish.substr(i).starts_with(mark))
                    found = mark;
        if (found.empty()) {
            result += polish[i++];
            continue;
        }
        const auto place =
            static_cast<std::size_t>(std::find(order.begin(), order.end(), found) - order.begin());
        if (place < values.size() && !values[place].empty())
            result += values[place];
        else
            result += '\x01'; // closed below, once what follows the gap is there too
        i += found.size();
    }
    for (std::size_t at; (at = result.find('\x01')) != std::string::npos;) {
        result.erase(at, 1);
        CloseGap(result, at);
    }
    return result;
}

// Whether literal text follows the last mark of an English template. Lined up against a message, such
// a last value runs to the end of the line and takes that text with it ("File x is not a valid
// database." for "File <string> is not a valid database"); the status vector's arguments do not.
bool TextAfterLastMark(std::string_view english) {
    const std::size_t close = english.rfind('>');
    return close != std::string_view::npos && close + 1 < english.size() && english.rfind('<') < close;
}

std::string FromSentence(std::string_view id, const std::vector<std::string>& values = {}) {
    const TSentenceRow row = SentenceRow(id);
    return FillMarks(row.Polish, row.English, values);
}

// A fixed or pair row filled from the arguments of its own error in the status vector.
std::string FromRowArgs(const TIbStatusRow& row, const TFbStatusEntry* entry) {
    static const std::vector<std::string> kNone;
    std::string text = FillMarks(row.Polish, row.English, entry ? entry->Args : kNone);
    return text.empty() ? std::string(kUnknownError) : text;
}

// "TABLE"."COLUMN" as its two names; nullopt for a column named otherwise.
std::optional<std::pair<std::string, std::string>> TableAndColumn(std::string_view text) {
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < text.size() && text[i] == '"' && names.size() < 2) {
        std::string name;
        for (++i; i < text.size(); ++i) {
            if (text[i] == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    name += '"', ++i;
                    continue;
                }
                break;
            }
            name += text[i];
        }
        if (i == text.size())
            return std::nullopt;
        names.push_back(std::move(name));
        ++i;
        if (names.size() == 1 && (i == text.size() || text[i++] != '.'))
            return std::nullopt;
    }
    if (names.size() != 2 || i != text.size())
        return std::nullopt;
    return std::pair{names[0], names[1]};
}

// Firebird 3's key value "("COL" = 5, "COL2" = 'A')" as "COL = 5, COL2 = 'A'".
std::string KeyValue(std::string value) {
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
        value = value.substr(1, value.size() - 2);
    std::erase(value, '"');
    return value;
}

// The table a foreign key refers to, asked of the attached database the error came from (the server
// names only the table that refers). Empty when there is none or the question fails: the sentence
// then goes without the table, since the translation of one failure must not fail in its turn.
std::string ReferencedTable(TFbCustomDatabase* database, const std::string& foreignKey) {
    if (!database || !database->Connected() || foreignKey.empty())
        return {};
    std::string literal;
    for (const char c : foreignKey)
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    try {
        std::string table = database
                                ->QueryValue("SELECT UQ.RDB$RELATION_NAME FROM RDB$REF_CONSTRAINTS REF"
                                             " JOIN RDB$RELATION_CONSTRAINTS UQ"
                                             " ON UQ.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ"
                                             " WHERE REF.RDB$CONSTRAINT_NAME = '" +
                                                 literal + "'",
                                             0)
                                .Text;
        table.erase(table.find_last_not_of(' ') + 1);
        return table;
    } catch (const std::exception&) {
        return {};
    }
}

bool HasLine(TTextView message, TTextView lead) {
    for (const TText& line : SplitLines(message))
        if (OpensWith(line, lead))
            return true;
    return false;
}

std::string FirstArg(const TFbStatusEntry* entry, std::size_t index = 0) {
    return entry && entry->Args.size() > index ? entry->Args[index] : std::string();
}

// The insert or update side of a foreign key ("Foreign key reference target does not exist"): the row
// named is missing from the referenced table. Empty for the delete side, which keeps the key's own
// sentence.
std::string ForeignKeyTargetMissing(const EFbError& error, TFbCustomDatabase* database) {
    if (!error.StatusEntry(kForeignKeyTargetCode) &&
        !HasLine(Utf8ToU32(error.Message()), U"Foreign key reference target does not exist"))
        return {};
    const std::string key = KeyValue(FirstArg(error.StatusEntry(kKeyValueCode)));
    if (key.empty())
        return FromSentence("fk_target_missing");
    std::string foreignKey = FirstArg(error.StatusEntry(kForeignKeyCode));
    if (foreignKey.empty())
        foreignKey = GetForeignKeyName(error.Message());
    if (const std::string table = ReferencedTable(database, foreignKey); !table.empty())
        return FromSentence("fk_target_missing_table", {table, key});
    return FromSentence("fk_target_missing_key", {key});
}

// What the errors after the first one tell, for the first codes that only name the kind of failure;
// empty when they tell nothing more (the row of the first code then stands as it always has).
std::string FromLaterErrors(const EFbError& error, TFbCustomDatabase* database) {
    const int code = error.IBErrorCode();
    switch (code) {
    case kDeadlockCode:
        // Every record conflict comes as a deadlock; a true deadlock has no second code.
        if (error.StatusEntry(kUpdateConflictCode) || error.StatusEntry(kConcurrentTransactionCode))
            return std::string(IbStatusRow(kUpdateConflictCode).Polish);
        return {};
    case kForeignKeyCode:
        return ForeignKeyTargetMissing(error, database);
    case kValidationCode: {
        const TFbStatusEntry* entry = error.StatusEntry(kValidationCode);
        if (!entry || entry->Args.size() != 2 || entry->Args[1] != "*** null ***")
            return {};
        if (const auto names = TableAndColumn(entry->Args[0]))
            return FromSentence("not_null_column", {names->first, names->second});
        return FromSentence("not_null", {entry->Args[0]});
    }
    case kArithmeticCode:
        if (const TFbStatusEntry* limits = error.StatusEntry(kTruncLimitsCode))
            return FromSentence("string_truncation_lengths", limits->Args);
        if (error.StatusEntry(kStringTruncationCode))
            return FromSentence("string_truncation");
        if (error.StatusEntry(kNumericRangeCode))
            return FromSentence("numeric_out_of_range");
        if (error.StatusEntry(kDivideByZeroCode))
            return FromSentence("divide_by_zero");
        if (error.StatusEntry(kFloatDivideByZeroCode))
            return FromSentence("float_divide_by_zero");
        if (error.StatusEntry(kIntegerOverflowCode))
            return FromSentence("integer_overflow");
        return {};
    case kIntegerOverflowCode:
        // Firebird 3 reports an integer overflow with this code alone.
        return FromSentence("integer_overflow");
    case kInvalidBlrCode:
        // "Invalid request BLR at offset N" wraps what the statement named wrongly (a generator, a
        // table, a procedure): the second error, filled from its own arguments.
        if (error.Status().size() >= 2) {
            const TFbStatusEntry& next = error.Status()[1];
            const TIbStatusRow row = IbStatusRow(next.Code);
            if (row.Kind == TIbStatusKind::skFixed || row.Kind == TIbStatusKind::skPair)
                return FromRowArgs(row, &next);
        }
        return {};
    default:
        return {};
    }
}

// The client layer's own failures with a sentence of ours, recognised by their English text.
std::string FromLayerText(const EFbError& error) {
    if (!dynamic_cast<const EFbClientError*>(&error))
        return {};
    for (std::string_view id : {"row_to_update_not_found", "row_to_delete_not_found"})
        if (error.Message().find(SentenceRow(id).English) != std::string::npos)
            return std::string(SentenceRow(id).Polish);
    return {};
}

} // namespace

std::string IbErrorToStr(const EFbError& error, TFbCustomDatabase* database) {
    if (std::string layer = FromLayerText(error); !layer.empty())
        return layer;
    if (std::string later = FromLaterErrors(error, database); !later.empty())
        return later;
    const std::int32_t code = error.IBErrorCode();
    // A connection broken under a live attachment reads as the lost connection it is.
    const TIbStatusRow row = IbStatusRow(IsConnectionLostCode(code) ? kConnectionLostCode : code);
    switch (row.Kind) {
    case TIbStatusKind::skNoRow:
        return kUnknownError;
    case TIbStatusKind::skFixed:
        // The marks take the arguments of the error itself, when the status vector holds them; a text
        // without marks comes back as it stands.
        return FromRowArgs(row, error.StatusEntry(code));
    case TIbStatusKind::skEmpty:
        return {};
    case TIbStatusKind::skPair:
        if (const TFbStatusEntry* entry = error.StatusEntry(code);
            entry && TextAfterLastMark(row.English) && entry->Args.size() >= MarksOf(row.English).size())
            return FillMarks(row.Polish, row.English, entry->Args);
        return FromPair(row, Utf8ToU32(error.Message()));
    case TIbStatusKind::skLookup:
        return FromLookup(code, row, error, database);
    }
    return kUnknownError;
}

std::string Tlumacz(std::string_view polish, std::string_view message, std::string_view english) {
    std::optional<TText> line = ChosenLine(Utf8ToU32(message));
    if (!line || line->empty())
        return {};
    return Utf8(Fill(Utf8ToU32(polish), *line, Utf8ToU32(english)));
}

std::string GetForeignKeyName(std::string_view message) {
    return Between(message, U"\"FK_", U"\" on table ");
}

std::string GetUniqueKeyName(std::string_view message) {
    return Between(message, U"\"PK_", U"\" on table ");
}

std::string GetUniqueIndexName(std::string_view message) {
    const TText text = Utf8ToU32(message);
    const std::size_t start = Pos(U"in unique index", text) + 17;
    const std::size_t quote = Pos(U"\"", text, start);
    if (quote == 0)
        return {};
    return UpperCase(Utf8(Copy(text, static_cast<long long>(start), static_cast<long long>(quote - start))));
}

std::string KomunikatZBazy(std::string_view message) {
    const std::vector<TText> lines = SplitLines(Utf8ToU32(message));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TText& line = lines[i];
        if (line.size() >= 3 && UpperChar(line[0]) == U'A' && UpperChar(line[1]) == U'T' && line[2] == U' ')
            return Utf8(i == 0 ? lines[0] : lines[i - 1]);
    }
    if (lines.size() >= 5)
        return Utf8(lines[4]);
    return "Nieznany błąd bazy danych.";
}
