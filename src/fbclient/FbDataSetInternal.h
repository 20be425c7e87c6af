#pragma once
// Inside the client dataset (FbDataSet*.cpp only): the column, value and key records the dataset's
// files share, and the name and text helpers more than one of them uses.

#include "fbclient/FbDataSet.h"

#include "core/Encoding.h"
#include "fbclient/FbApi.h"
#include "fbclient/FbErrors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// A column as the server describes it, and where its value lies in a kept row.
struct TFbDataSet::TColumn {
    int Type = 0; // without the nullable bit
    int Len = 0;
    int Scale = 0;
    int Subtype = 0;
    std::size_t Offset = 0; // in the row's fixed part; a VARCHAR lies in the varying part instead
    std::size_t Size = 0;   // of the value's buffer: a VARCHAR's length word and its declared length

    bool IsVarying() const noexcept { return Type == kSqlVarying; }

    bool IsText() const noexcept { return Type == kSqlText || Type == kSqlVarying; }
    bool IsOctets() const noexcept { return (Subtype & 0xFF) == 1; }
    bool IsTextLike() const noexcept { return IsText() || (Type == kSqlBlob && Subtype == 1); }
    // Bytes that carry the value: a VARCHAR's length word and its characters, else the whole buffer.
    std::size_t Used(const void* value) const noexcept {
        if (Type != kSqlVarying)
            return Size;
        unsigned short length = 0;
        std::memcpy(&length, value, sizeof length);
        return std::min<std::size_t>(Size, 2u + length);
    }
    // Bytes the value takes in a kept row: a VARCHAR at its length (a null one as an empty text), else
    // the whole buffer.
    std::size_t Kept(const void* value, bool null) const noexcept {
        return null && IsVarying() ? 2u : Used(value);
    }
};

// A value handed to a field, before it is converted to the column's type.
struct TFbDataSet::TInValue {
    enum TKind : std::uint8_t { ivNull, ivText, ivInt, ivReal, ivDateTime, ivBool };
    TKind Kind = ivNull;
    std::string Text;
    std::int64_t Int = 0;
    double Real = 0;

    static TInValue Of(TKind kind) {
        TInValue v;
        v.Kind = kind;
        return v;
    }
    static TInValue OfReal(TKind kind, double real) {
        TInValue v = Of(kind);
        v.Real = real;
        return v;
    }
    static TInValue From(const TFbVariant& value) {
        TInValue v;
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            v.Kind = ivInt;
            v.Int = *i;
        } else if (const auto* d = std::get_if<double>(&value)) {
            v.Kind = ivReal;
            v.Real = *d;
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            v.Kind = ivText;
            v.Text = *s;
        }
        return v;
    }
};

// One key of Locate, prepared once for the whole search.
struct TFbDataSet::TKey {
    int Index = 0;
    bool Null = false;
    bool AsText = false;
    std::string Text;
    std::vector<char> Bytes;
};

// Whether column `index`'s value is null in a kept row: its null flag in the row's fixed part.
inline bool TFbDataSet::NullInRow(const std::byte* row, int index) const noexcept {
    return row[FNullOffset + static_cast<std::size_t>(index)] != std::byte{0};
}

namespace fbdataset {

inline std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Names separated by ";", each trimmed; empty pieces dropped.
inline std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        std::string name = FbTrim(std::string_view(text).substr(start, end - start));
        if (!name.empty())
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// Whether the text is enclosed in the quote character; then `inner` gets what stands between, each
// doubled quote as one.
inline bool Unquoted(const std::string& text, char quote, std::string& inner) {
    if (text.size() < 2 || text.front() != quote || text.back() != quote)
        return false;
    inner.clear();
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        inner += text[i];
        if (text[i] == quote && text[i + 1] == quote)
            ++i;
    }
    return true;
}

// A table or generator name as the program writes it, as the metadata stores it: a quoted name as
// it is inside the quotes, an unquoted one in upper case.
inline std::string StoredName(const std::string& given) {
    const std::string name = FbTrim(given);
    std::string inner;
    return Unquoted(name, '"', inner) ? inner : UpperCase(name);
}

} // namespace fbdataset
