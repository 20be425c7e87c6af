/*
 * Checks the message tables that turn database error names and status codes into Polish user
 * messages. The three name tables (foreign keys, unique keys, exceptions) are each checked through
 * the raw rows and through their lookup function: key form and order, whole-name matching, how a
 * shared fragment joins a row's text, and exact expected messages. Status codes are walked across
 * the full range `kIbStatusFirst`..`kIbStatusLast` to check each code's kind, its gaps and where
 * its `<...>` marks go. The last test loads the Firebird client library and compares each fixed
 * row's English with the server's own message text.
 */
#include "dberrors/MessageTables.h"
#include "core/Encoding.h"
#include "dberrors/MessageTableRows.h"

#include <ibase.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using TLookup = std::string (*)(std::string_view);

// Pairs a table with the lookup that searches it, so the generic tests can check both for each of
// the three tables.
struct TTableCase {
    const char* Name;
    const TKomunikatTable& (*Table)();
    TLookup Lookup;
};
// One entry per table; the table-wide tests loop over these three cases.
const TTableCase kTables[] = {
    {"foreign keys", ForeignKeyTable, KomunikatDla_ViolationOfForeignKey},
    {"unique keys", UniqueKeyTable, KomunikatDla_ViolationOfUniqueKey},
    {"exceptions", ExceptionTable, KomunikatDla_Exception},
};

// Allows only upper-case ASCII letters, digits and underscore. A lower-case or mixed-case name
// such as "MK_Kod" therefore fails the key-form check.
bool IsKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The only placeholder names a template may use. Any other "<...>", such as "<>" or "<string4>",
// fails `IsMark`.
constexpr std::string_view kMarks[] = {"<string>", "<string2>", "<string3>", "<long>",
                                       "<long2>",  "<digit>",   "<digit2>"};

// Every "<...>" of a text in order; the test decides whether each is a mark.
std::vector<std::string> AngleTokens(std::string_view text) {
    // Tokens are taken left to right and do not overlap, so their order matches the order of the
    // marks in the text.
    std::vector<std::string> tokens;
    // Each search starts after the previous token's '>'. A '<' with no later '>' ends the scan, so
    // that tail gives no token.
    for (std::size_t at = 0; (at = text.find('<', at)) != std::string_view::npos;) {
        // The nearest '>' closes the token. In "a <b <c> d" the single token is "<b <c>", and
        // `IsMark` rejects it.
        const auto end = text.find('>', at);
        if (end == std::string_view::npos)
            break;
        tokens.emplace_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    return tokens;
}

// Compares the whole token, angle brackets included, against `kMarks`.
bool IsMark(std::string_view token) {
    return std::find(std::begin(kMarks), std::end(kMarks), token) != std::end(kMarks);
}

// True when `sub` is `seq` with some elements left out, the rest in the same order.
bool IsSubsequence(const std::vector<std::string>& sub, const std::vector<std::string>& seq) {
    // `it` only moves forward, so each element of `sub` must be found after the previous match.
    // For `sub` {"<long>", "<string>"} and `seq` {"<string>", "<long>"}, "<long>" is found at
    // index 1, and the search for "<string>" from index 2 fails.
    auto it = seq.begin();
    for (const auto& s : sub) {
        // Duplicates in `sub` each need their own element in `seq`, because the matched element is
        // stepped past before the next search.
        it = std::find(it, seq.end(), s);
        if (it == seq.end())
            return false;
        ++it;
    }
    // An empty `sub` is always a subsequence, so a template with no marks passes.
    return true;
}

} // namespace

// ---- constraint and exception tables ----

TEST(MessageTables, KeysAreSortedDistinctAndWellFormed) {
    // Checks the raw stored rows, not the lookups. Sorting and key form are rules the lookup
    // depends on.
    for (const auto& t : kTables) {
        // `Table()` is called per case, and rows are reached by reference.
        const auto& rows = t.Table().Rows;
        // `ASSERT_FALSE` stops the whole test if any table is empty, since the later counts would
        // mean nothing.
        ASSERT_FALSE(rows.empty()) << t.Name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto key = rows[i].Key;
            // A key must be non-empty, at most 31 characters, and contain only `IsKeyChar`
            // characters.
            EXPECT_TRUE(!key.empty() && key.size() <= 31 && std::all_of(key.begin(), key.end(), IsKeyChar))
                << t.Name << ": " << key;
            if (i > 0) { // the lookup is a binary search over this order
                // Strict less-than also rules out duplicate keys: two equal neighbours fail.
                EXPECT_LT(rows[i - 1].Key, key) << t.Name;
            }
        }
    }
}

// Every stored key must reach its own row through the public lookup.
TEST(MessageTables, EveryRowIsFoundByItsLookup) {
    for (const auto& t : kTables)
        for (const auto& row : t.Table().Rows) {
            // The key is passed as a `string_view` straight from the row.
            const std::string message = t.Lookup(row.Key);
            // The lookup's result must equal the message composed directly from the row. This ties
            // the search and the fragment joining together.
            EXPECT_EQ(message, KomunikatWiersza(t.Table(), row)) << t.Name << ": " << row.Key;
            // No found row may give an empty message, because empty is what the lookups return for
            // a miss.
            EXPECT_FALSE(message.empty()) << t.Name << ": " << row.Key;
        }
}

// Checks the composed messages and stored texts for encoding, spacing and leftovers.
TEST(MessageTables, MessagesAreCleanTextWithoutTheirKey) {
    for (const auto& t : kTables)
        for (const auto& row : t.Table().Rows) {
            // The composed message includes the table's fragment, so a bad join shows up here.
            const std::string message = KomunikatWiersza(t.Table(), row);
            EXPECT_TRUE(IsValidUtf8(message)) << row.Key;
            // The key's own text must not appear in the message shown to the user.
            EXPECT_EQ(message.find(row.Key), std::string::npos) << row.Key;
            // Checks the stored piece, not the message. A unique-key text ending in a space,
            // joined to " już istnieje.", would give a double space.
            EXPECT_FALSE(row.Text.front() == ' ' || row.Text.back() == ' ') << row.Key;
            EXPECT_FALSE(std::any_of(message.begin(), message.end(), [](char c) {
                // The cast keeps UTF-8 bytes at or above 0x80 from turning negative and being
                // counted as control characters.
                return static_cast<unsigned char>(c) < 0x20;
            })) << row.Key;
            // A double space would come from a join where both the text and the fragment bring a
            // space.
            EXPECT_EQ(message.find("  "), std::string::npos) << row.Key;
        }
}

// Fixes where each table's shared fragment goes: before the row text for foreign keys, after it
// for unique keys, and nowhere for exceptions.
TEST(MessageTables, FragmentsAndWhereTheyGo) {
    const auto& fk = ForeignKeyTable();
    // The foreign-key fragment ends in a space, so a row text is joined right after it.
    EXPECT_EQ(fk.Fragment, "Nie można usunąć ");
    EXPECT_TRUE(fk.FragmentFirst);
    for (const auto& row : fk.Rows) {
        // This holds for every foreign-key row, whether or not it uses the fragment. Rows without
        // the fragment store the full sentence.
        EXPECT_TRUE(KomunikatWiersza(fk, row).starts_with("Nie można usunąć ")) << row.Key;
        if (row.Fragment) { // the rest of the sentence, not a second beginning
            EXPECT_FALSE(row.Text.starts_with("Nie można")) << row.Key;
        }
    }
    const auto& uk = UniqueKeyTable();
    // The unique-key fragment starts with a space and ends the sentence. Example: "Kontrahent o
    // takim NIPie" plus the fragment gives "Kontrahent o takim NIPie już istnieje.".
    EXPECT_EQ(uk.Fragment, " już istnieje.");
    // `FragmentFirst` false places the fragment after the row text.
    EXPECT_FALSE(uk.FragmentFirst);
    for (const auto& row : uk.Rows) {
        if (row.Fragment) { // a subject the fragment completes
            // A row text already ending in "." or "istnieje" would repeat the ending once the
            // fragment is added.
            EXPECT_FALSE(row.Text.ends_with(".") || row.Text.ends_with("istnieje")) << row.Key;
        }
    }
    const auto& ex = ExceptionTable();
    EXPECT_EQ(ex.Fragment, "");
    // With an empty fragment, no exception row may ask for one.
    EXPECT_TRUE(std::none_of(ex.Rows.begin(), ex.Rows.end(), [](const auto& r) { return r.Fragment; }));
}

// Pins the exact size of each table and how many rows use the fragment, so adding or dropping a
// row shows up here.
TEST(MessageTables, RowCountsAndHowTheyAreStored) {
    // Unique keys: the 206 listed names and the two indexes declared in mixed case.
    const struct {
        const char* Name;
        const TKomunikatTable& Table;
        // `Rows` is the total row count, and `FragmentRows` is how many of those rows have
        // `Fragment` set.
        std::size_t Rows, FragmentRows;
    } tables[] = {
        {"foreign keys", ForeignKeyTable(), 321, 254},
        {"unique keys", UniqueKeyTable(), 208, 119},
        {"exceptions", ExceptionTable(), 24, 0},
    };
    for (const auto& t : tables) {
        // Foreign keys 321, unique keys 208, exceptions 24.
        EXPECT_EQ(t.Table.Rows.size(), t.Rows) << t.Name;
        // Counts rows with `Fragment` set: 254, 119 and 0.
        EXPECT_EQ(
            std::count_if(t.Table.Rows.begin(), t.Table.Rows.end(), [](const auto& r) { return r.Fragment; }),
            static_cast<std::ptrdiff_t>(t.FragmentRows))
            << t.Name;
    }
    const auto& uk = UniqueKeyTable().Rows;
    // 34 "PK_" keys plus 174 "MK_" keys make 208, the full unique-key count. So every unique key
    // carries one of these two prefixes.
    EXPECT_EQ(std::count_if(uk.begin(), uk.end(), [](const auto& r) { return r.Key.starts_with("PK_"); }),
              34);
    EXPECT_EQ(std::count_if(uk.begin(), uk.end(), [](const auto& r) { return r.Key.starts_with("MK_"); }),
              174);
    const auto& fk = ForeignKeyTable().Rows;
    // Unlike the unique keys, each foreign-key row starts with "FK_".
    EXPECT_TRUE(std::all_of(fk.begin(), fk.end(), [](const auto& r) { return r.Key.starts_with("FK_"); }));
}

// Sets known messages word for word and checks whether each is stored as fragment plus rest. A
// change of wording or of storage fails here.
TEST(MessageTables, TellingRowsExactlyAndInTheirPieces) {
    const struct {
        // Which table's lookup the key is asked of.
        TLookup Lookup;
        const char* Key;
        bool Fragment; // stored as the table's fragment plus the rest
        // The full expected sentence, including the fragment where one applies.
        const char* Message;
    } rows[] = {
        {KomunikatDla_ViolationOfForeignKey, "FK_DANEKONT_KONTRAH_P_KONTRAH", true,
         "Nie można usunąć kontrahenta ponieważ jest nabywcą dla innych kontrahentów."},
        {KomunikatDla_ViolationOfForeignKey, "FK_URZSKARB_BANKURZSK_BANK", false,
         "Nie można usunąć banku ponieważ jest wykorzystany w urzędach skarbowych."},
        {KomunikatDla_ViolationOfForeignKey, "FK_ADRES_KRAJADR_KRAJ", false,
         "Nie można usunąć kraju ponieważ są adresy które z niego korzystają."},
        {KomunikatDla_ViolationOfForeignKey, "FK_KARTOTEK_KARTOTEKA_JM", false,
         "Nie można usunąć jednostki miary ponieważ jest wykorzystywana w kartotekach magazynowych."},
        {KomunikatDla_ViolationOfForeignKey, "FK_WARTKURS_WAL_WART__WALUTA", false,
         "Nie można usunąć waluty ponieważ określono już jej kursy."},
        {KomunikatDla_ViolationOfForeignKey, "FK_POZPK_POZPKWALU_WALUTA", false,
         "Nie można usunąć waluty, gdyż została wystawiona pozycja księgowa w tej walucie."},
        {KomunikatDla_ViolationOfForeignKey, "FK_KONTRAH_SPOSPLATN_SPOSPLAT", false,
         "Nie można usunąć sposobu płatności ponieważ jest wykorzystywany w kontrahentach."},
        {KomunikatDla_ViolationOfForeignKey, "FK_LISTAPLA_SZABLISTP_SZABLIST", false,
         "Nie można usunąć szablonu listy płac ponieważ są listy płac które z niego korzystają."},
        {KomunikatDla_ViolationOfForeignKey, "FK_ROZLISPL_DOK1_ROZ_ROZLICZE", false,
         "Nie można usunąć dokumentu z rozrachunków, gdyż występują do niego spłaty."},
        {KomunikatDla_ViolationOfForeignKey, "FK_SPLATA_ROZLICZENIE", true,
         "Nie można usunąć dokumentu, gdyż występują do niego spłaty."},
        {KomunikatDla_ViolationOfForeignKey, "FK_PLANKONT_SLOWNIK1", true,
         "Nie można usunąć pozycji słownika, ponieważ zostały dokonane zapisy w księgowości i są związane z "
         "tą "
         "pozycją."},
        {KomunikatDla_ViolationOfForeignKey, "FK_ZLECENIE_KONTRAH", true,
         "Nie można usunąć kontrahenta, ponieważ posiada zdefiniowane zlecenie serwisowe."},
        {KomunikatDla_ViolationOfForeignKey, "FK_UZYT_TELUZYT", true,
         "Nie można usunąć telefonu, ponieważ został użyty jako domyślny."},
        {KomunikatDla_ViolationOfForeignKey, "FK_STHIST_ST", true,
         "Nie można usunąć dokumentu, ponieważ nie jest to ostatni dokument dla tego środka trwałego."},
        {KomunikatDla_ViolationOfForeignKey, "FK_NAGL_DEFKBI", true,
         "Nie można usunąć konta bankowego, ponieważ zostało użyte w dokumentach."},
        {KomunikatDla_ViolationOfForeignKey, "FK_NAGLKPRZP_PLANPRZYGZAM", true,
         "Nie można usunąć zamówienia, ponieważ jest wystawiony meldunek zwrotny."},
        {KomunikatDla_ViolationOfUniqueKey, "PK_WYSTCECHYKONTRAH", false,
         "Zdefiniowano już wartość tej cechy dla tego kontrahenta."},
        {KomunikatDla_ViolationOfUniqueKey, "PK_POZYCJALISTY", false,
         "Na tej liście płac umieszczono już tego pracownika."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_NIPW", true, "Kontrahent o takim NIPie już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_STAWKAVAT_NRVAT", true,
         "Stawka VAT o takim numerze już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_WALUTA_SKROT", true, "Waluta o takim skrócie już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_MAGAZYN_NRMAG", true,
         "Magazyn o takim numerze już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_KART_INDEKS", true,
         "Kartoteka o takim indeksie już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_ZLEC_NRZLEC", true, "Zlecenie o takim kodzie już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_KRAJ_KODKRAJU", true, "Kraj o takim kodzie już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_KLUEAN", true, "Taki kod EAN już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_NRSCIEZKI_LPWSCIEZCE", true,
         "Operacja o nr. ścieżki i lp. w ścieżce już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_INWSP", false,
         "W danym momencie może być otwarta tylko jedna inwentaryzacja."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_INWSP_NRSERYJNY", false,
         "Wybrany numer seryjny już został użyty w tej inwentaryzacji."},
        // The two indexes declared in mixed case, under the upper-case names the server reports.
        {KomunikatDla_ViolationOfUniqueKey, "MK_KOD", true, "Symbol o takim kodzie już istnieje."},
        {KomunikatDla_ViolationOfUniqueKey, "MK_KODSTPLAC", true,
         "Stała płacowa o takim kodzie już istnieje."},
        {KomunikatDla_Exception, "MAGAZYN_PODLEGAKKH_MSMZ", false,
         "Pole \"Magazyn podlega księgowaniu\" można zmieniać tylko gdy nie określono miejsc zakupu i "
         "sprzedaży."},
        {KomunikatDla_Exception, "MAGAZYN_PODLEGAKKH_MS", false,
         "Próba przywiązania magazynu do miejsca sprzedaży o niezgodnym znaczniku \"Podlega księgowaniu\"."},
        {KomunikatDla_Exception, "MAGAZYN_PODLEGAKKH_MZ", false,
         "Próba przywiązania magazynu do miejsca zakupu o niezgodnym znaczniku \"Podlega księgowaniu\"."},
        {KomunikatDla_Exception, "SLOWNIK_DLUGINR", false,
         "Nie możesz dodać pozycji, gdyż jej NUMER jest za długi i nie mieści się w użytych analitykach "
         "księgowych."},
        {KomunikatDla_Exception, "SLOWNIK_DLUGINIP", false,
         "Nie możesz dodac pozycji, gdyż jej NIP jest za długi i nie mieści się w użytych analitykach "
         "księgowych."},
        {KomunikatDla_Exception, "SLOWNIK_DLUGIPONIP", false,
         "Nie możesz dodac pozycji, gdyż jej PONIP jest za długi i nie mieści się w użytych analitykach "
         "księgowych."},
        {KomunikatDla_Exception, "SLOWNIK_DLUGIPESEL", false,
         "Nie możesz dodac pozycji, gdyż jej PESEL jest za długi i nie mieści się w użytych analitykach "
         "księgowych."},
        {KomunikatDla_Exception, "SLOWNIK_DLUGIKOD", false,
         "Nie możesz dodac pozycji, gdyż jej KOD jest za długi i nie mieści się w użytych analitykach "
         "księgowych."},
        {KomunikatDla_Exception, "DZIENUZYT_ODDO", false, "Niepoprawny zakres godzin pracy dla operatora."},
        {KomunikatDla_Exception, "ZWOLNIENIEUZYT_ODDO", false,
         "Niepoprawny zakres godzin zwolnienia operatora."},
        {KomunikatDla_Exception, "ZDARZENIECRMOSKTR_BRAKKTR", false,
         "Nie określono kontrahenta. Nie można dodawać osób kontaktowych."},
        {KomunikatDla_Exception, "ZDARZENIECRMOSKTR_INNYKTR", false,
         "Ta osoba kontaktowa należy do innego kontrahenta."},
        {KomunikatDla_Exception, "ZDARZENIECRM_OSOBYKTR", false,
         "Nie można zmieniać kontrahenta. Zdefiniowano już osoby kontaktowe."},
        {KomunikatDla_Exception, "KALJEDROB_ODDO", false,
         "Niepoprawny zakres godzin pracy lub ilość roboczogodzin dla jednostki roboczej."},
        {KomunikatDla_Exception, "PP_ILOSCWPARTIIZAMALA", false,
         "Wprowadzona ilość jest mniejsza niż wynika z zamówień."},
        {KomunikatDla_Exception, "PP_PLANPRACYPR_CZAS", false, "Niepoprawny zakres czasu."},
        {KomunikatDla_Exception, "PP_KALJEDROB_CZAS", false,
         "Nie można zmienić czasu pracy ponieważ jest już przydzielony."},
        {KomunikatDla_Exception, "STANMAG_NIEAKT_AJESTSTAN", false,
         "Na kartotece na danym magazynie jeden ze stanów <> 0. Nie można ustawić że jest nieaktywna."},
        {KomunikatDla_Exception, "KARTOTEKA_NIEAKT_AJESTSTAN", false,
         "Kartoteka posiada jeden ze stanów <> 0. Nie można ustawić że jest nieaktywna."},
        {KomunikatDla_Exception, "STANMAG_NIEAKT_KART", false,
         "Nie można ustawić aktywności kartoteki na magazynie gdyż kartoteka jest nieaktywna."},
        {KomunikatDla_Exception, "ZLECREKL_HIST_DEL", false,
         "Można usunąć tylko ostatnią historię zlecenia."},
        {KomunikatDla_Exception, "POZYCJA_DELETE_SLOWNIK", false,
         "Nie można usunąć pozycji, gdyż została użyta na kontach księgowych, lub ma pozycje podrzędne."},
        {KomunikatDla_Exception, "RAPORTKBI_DATA_DWAMIES", false,
         "Raport nie może być na przestrzeni miesięcy. Usuń dokumenty."},
        {KomunikatDla_Exception, "SZABLISTPLAC_ROZDZKOSZT", false,
         "Według tego szablonu zostały już policzone i zamknięte pozycje listy płac. Nie można zmienić "
         "znacznika "
         "rozdzielnik kosztów. Skopiuj algorytm i ustaw w nim rozdzielnik kosztów."},
    };
    // Each row is checked twice: through the lookup, and by the stored `Fragment` flag.
    for (const auto& r : rows) {
        // The lookup result must match the whole sentence exactly.
        EXPECT_EQ(r.Lookup(r.Key), r.Message) << r.Key;
        // Picks the table by comparing function pointers. Any lookup other than the two constraint
        // lookups means the exception table.
        const auto& table = r.Lookup == KomunikatDla_ViolationOfForeignKey  ? ForeignKeyTable()
                            : r.Lookup == KomunikatDla_ViolationOfUniqueKey ? UniqueKeyTable()
                                                                            : ExceptionTable();
        // A linear search, separate from the lookup, so the stored row's flag is read even if the
        // lookup itself were wrong.
        const auto row = std::find_if(table.Rows.begin(), table.Rows.end(),
                                      [&](const TKomunikatRow& x) { return x.Key == r.Key; });
        // `ASSERT` stops the test here, since `row` must not be read at `end()`.
        ASSERT_NE(row, table.Rows.end()) << r.Key;
        EXPECT_EQ(row->Fragment, r.Fragment) << r.Key;
    }
}

// Lookups compare the whole name byte for byte. Case, spaces, prefixes, longer names, empty names
// and names from the wrong table must all miss.
TEST(MessageTables, NamesOnlyMatchExactly) {
    const struct {
        TLookup Lookup;
        // Each name here must miss in the lookup paired with it.
        const char* Name;
    } misses[] = {
        {KomunikatDla_ViolationOfForeignKey, "fk_adres_krajadr_kraj"},
        {KomunikatDla_ViolationOfForeignKey, "Fk_ADRES_KRAJADR_KRAJ"},
        {KomunikatDla_ViolationOfForeignKey, "FK_ADRES_KRAJADR_KRAJ "},
        {KomunikatDla_ViolationOfForeignKey, " FK_ADRES_KRAJADR_KRAJ"},
        {KomunikatDla_ViolationOfForeignKey, "FK_ADRES_KRAJADR_KRA"},   // a prefix of a key
        {KomunikatDla_ViolationOfForeignKey, "FK_ADRES_KRAJADR_KRAJX"}, // a key plus more
        {KomunikatDla_ViolationOfForeignKey, ""},
        {KomunikatDla_ViolationOfForeignKey, "MK_NIPW"}, // a unique index, asked of the foreign keys
        {KomunikatDla_ViolationOfUniqueKey, "FK_ADRES_KRAJADR_KRAJ"},
        {KomunikatDla_ViolationOfUniqueKey, "MK_Kod"}, // the mixed-case declaration is not a key
        {KomunikatDla_ViolationOfUniqueKey, "mk_nipw"},
        {KomunikatDla_ViolationOfUniqueKey, ""},
        {KomunikatDla_Exception, "SZABLISTPLAC"},
        {KomunikatDla_Exception, "szablistplac_rozdzkoszt"},
        {KomunikatDla_Exception, "SZABLISTPLAC_ROZDZKOSZT\r"},
        {KomunikatDla_Exception, "MK_NIPW"},
        {KomunikatDla_Exception, ""},
    };
    // A miss gives an empty string, and quoting the name in the failure output shows any stray
    // spaces.
    for (const auto& m : misses)
        EXPECT_EQ(m.Lookup(m.Name), "") << '"' << m.Name << '"';
    // A name is compared whole, not up to an embedded NUL.
    EXPECT_EQ(KomunikatDla_Exception(std::string_view("DZIENUZYT_ODDO\0", 15)), "");
    // The view's length 14 leaves out the trailing "X", so the lookup sees exactly
    // "DZIENUZYT_ODDO" and finds it. The lookup goes by view length, not by a terminator.
    EXPECT_EQ(KomunikatDla_Exception(std::string_view("DZIENUZYT_ODDOX", 14)),
              "Niepoprawny zakres godzin pracy dla operatora.");
}

// ---- status codes ----

namespace {

// An inclusive range: {n, n} is the single code n.
struct TCodeRange {
    std::int32_t First, Last;
};
// The codes of the range that have no row.
const TCodeRange kGaps[] = {
    {335544433, 335544433}, {335544464, 335544464}, {335544482, 335544482}, {335544484, 335544484},
    {335544486, 335544501}, {335544503, 335544505}, {335544513, 335544514}, {335544521, 335544527},
    {335544556, 335544556}, {335544566, 335544567}, {335544629, 335544629}, {335544692, 335544696},
    {335544702, 335544720},
};

// Linear scan of the 13 ranges. The ranges hold 60 codes in all, which matches the expected
// `skNoRow` count below.
bool IsGap(std::int32_t code) {
    return std::any_of(std::begin(kGaps), std::end(kGaps),
                       [code](const TCodeRange& r) { return code >= r.First && code <= r.Last; });
}

} // namespace

TEST(StatusCodes, KindsAndGaps) {
    // Indexed by the kind's underlying value, so the five slots cover kind values 0 to 4.
    int counts[5] = {};
    // Walks every code from `kIbStatusFirst` to `kIbStatusLast` inclusive.
    for (std::int32_t code = kIbStatusFirst; code <= kIbStatusLast; ++code) {
        const auto kind = IbStatusRow(code).Kind;
        ++counts[static_cast<int>(kind)];
        // A code has no row exactly when it falls in a listed gap, so `kGaps` must change with the
        // table.
        EXPECT_EQ(kind == TIbStatusKind::skNoRow, IsGap(code)) << code;
    }
    // 316 + 18 + 4 + 3 + 60 = 401, so all five counts can only hold if the range spans 401 codes.
    EXPECT_EQ(counts[static_cast<int>(TIbStatusKind::skFixed)], 316);
    EXPECT_EQ(counts[static_cast<int>(TIbStatusKind::skPair)], 18);
    EXPECT_EQ(counts[static_cast<int>(TIbStatusKind::skLookup)], 4);
    EXPECT_EQ(counts[static_cast<int>(TIbStatusKind::skEmpty)], 3);
    EXPECT_EQ(counts[static_cast<int>(TIbStatusKind::skNoRow)], 60);
}

// Codes outside the table's range give a row with no kind and no text, rather than reading past
// the table.
TEST(StatusCodes, OutsideTheRangeIsNoRow) {
    // Covers both integer extremes, negatives, zero, and the codes just below 335544321 and just
    // above 335544721.
    for (const std::int32_t code : {INT32_MIN, -335544321, -1, 0, 1, 335544320, 335544722, INT32_MAX}) {
        const auto row = IbStatusRow(code);
        EXPECT_EQ(row.Kind, TIbStatusKind::skNoRow) << code;
        // An empty `Polish` is what callers get for an unknown code.
        EXPECT_EQ(row.Polish, "") << code;
    }
}

// Exact Polish texts for sample fixed codes. The 15 "Błąd wewnętrzny" rows are listed in full for
// the count below.
TEST(StatusCodes, GivenFixedTexts) {
    const struct {
        std::int32_t Code;
        // Marks such as "<string>" are kept as literal text here.
        const char* Polish;
    } rows[] = {
        {335544321, "Wyjątek arytmetyczny, przepełnienie numeryczne lub obcięcie ciągu"},
        {335544335, "Zniszczony plik bazy danych <string>"},
        {335544336, "Zakleszczenie"},
        {335544337, "Próba uruchomienia więcej niż <long> transakcji"},
        {335544345, "Blokada obiektu przez innego użytkownika w transakcji typu no wait"},
        {335544361, "Próba modyfikacji danych podczas transakcji tylko do odczytu"},
        {335544375, "Niedostępna baza danych"},
        {335544382, "<string>"},
        {335544450, "<string>"},
        {335544421, "Połączenie odrzucone przez zdalny interfejs"},
        {335544472, "Niezdefiniowana nazwa użytkownika ani hasło"},
        {335544648, "Serwer stracił połączenie"},
        {335544689, "Błąd InterBase"},
        {335544721, "Połączenie z bazą danych zostało zerwane!\r\rNastąpi awaryjne wyjście z programu."},
        {335544384, "Błąd wewnętrzny"},
        {335544385, "Błąd wewnętrzny"},
        {335544387, "Błąd wewnętrzny"},
        {335544392, "Błąd wewnętrzny"},
        {335544397, "Błąd wewnętrzny"},
        {335544398, "Błąd wewnętrzny"},
        {335544399, "Błąd wewnętrzny"},
        {335544400, "Błąd wewnętrzny"},
        {335544401, "Błąd wewnętrzny"},
        {335544402, "Błąd wewnętrzny"},
        {335544416, "Błąd wewnętrzny"},
        {335544417, "Błąd wewnętrzny"},
        {335544422, "Błąd wewnętrzny"},
        {335544423, "Błąd wewnętrzny"},
        {335544579, "Błąd wewnętrzny"},
    };
    // Each listed code must be `skFixed` and carry exactly the listed Polish.
    for (const auto& r : rows) {
        const auto row = IbStatusRow(r.Code);
        EXPECT_EQ(row.Kind, TIbStatusKind::skFixed) << r.Code;
        EXPECT_EQ(row.Polish, r.Polish) << r.Code;
    }
    // No other row says "internal error": the server's own wording marks exactly those codes.
    int internal = 0;
    for (std::int32_t code = kIbStatusFirst; code <= kIbStatusLast; ++code)
        internal += IbStatusRow(code).Polish == "Błąd wewnętrzny";
    // 15 is the number of "Błąd wewnętrzny" codes listed above, so no unlisted code may use that
    // text.
    EXPECT_EQ(internal, 15);
}

// `skPair` rows carry a Polish template and the server's English with the same marks. `skLookup`
// rows pair a Polish fallback with the English. `skEmpty` rows give no Polish.
TEST(StatusCodes, TemplatePairsAndLookupFallbacks) {
    const struct {
        std::int32_t Code;
        TIbStatusKind Kind;
        const char* Polish;
        // The English is compared exactly, marks included.
        const char* English;
    } rows[] = {
        {335544323, TIbStatusKind::skPair, "Plik <string> nie jest poprawną bazą danych",
         "File <string> is not a valid database"},
        {335544334, TIbStatusKind::skPair, "Błąd konwersji z ciągu <string>",
         "Overflow occurred during data type conversion.Conversion error from string <string>"},
        {335544347, TIbStatusKind::skPair, "Błąd walidacji w kolumnie <string>, wartość \"<string2>\"",
         "validation error for column <string>, value \"<string2>\""},
        {335544352, TIbStatusKind::skPair,
         "Nie zezwala się na dostęp \"<string>\" do \"<string2>\" <string3>",
         "no permission for <string> access to <string2> <string3>"},
        {335544390, TIbStatusKind::skPair,
         "Błąd syntaktyczny BLR: spodziewane <string> w offsecie <long>, w miejscu <long2>",
         "BLR syntax error: expected <string> at offset <long>, encountered <long2>"},
        {335544396, TIbStatusKind::skPair, "Niezdefniowana kolumna <string> w tablicy <string2>",
         "column <string> is not defined in table <string2>"},
        {335544438, TIbStatusKind::skPair, "Niezdefiniowana funkcja <string>",
         "function <string> is not defined"},
        {335544439, TIbStatusKind::skPair, "Nie można się odwołać do funkcji <string> ",
         "function <string> could not be matched"},
        {335544463, TIbStatusKind::skPair, "Niezdefniowany generator <string>",
         "generator <string> is not defined"},
        {335544512, TIbStatusKind::skPair, "Niezgodność parametrów w procedurze <string>",
         "parameter mismatch for procedure <string>"},
        {335544558, TIbStatusKind::skPair,
         "Operacja naruszyła warunek <string> w widoku lub tabeli <string2>",
         "Operation violates CHECK constraint <string> on view or table <string2>"},
        {335544609, TIbStatusKind::skPair, "INDEX <string>", "INDEX <string>"},
        {335544610, TIbStatusKind::skPair, "EXCEPTION <string>", "EXCEPTION <string>"},
        {335544611, TIbStatusKind::skPair, "Kolumna <string>", "Column <string>"},
        {335544626, TIbStatusKind::skPair, "Tabela <string>", "Table <string>"},
        {335544627, TIbStatusKind::skPair, "Procedura <string>", "Procedure <string>"},
        {335544628, TIbStatusKind::skPair, "Nie można utworzyć indeksu <string>",
         "cannot create index <string>"},
        {335544636, TIbStatusKind::skPair, "Nie znaleziono indeksu <string> w tabeli <string2> ",
         "there is no index <string> for table <string2>"},
        {335544466, TIbStatusKind::skLookup,
         "Brak możliwości wykonania operacji. Ta pozycja tabeli ma powiązanie z innymi danymi.",
         "Violation of FOREIGN KEY constraint \"<string>\" on table \"<string2>\""},
        {335544665, TIbStatusKind::skLookup, "Taka pozycja w tabeli już istnieje.",
         "violation of PRIMARY or UNIQUE KEY constraint \"<string>\" on table \"<string2>\""},
        {335544349, TIbStatusKind::skLookup, "Taka pozycja w tabeli już istnieje.",
         "attempt to store duplicate value (visible to active transactions) in unique index \"<string>\""},
        {335544517, TIbStatusKind::skLookup, "Wyjątek <digit>", "Exception <digit>"},
    };
    // Kind, Polish and English must all match for each listed code.
    for (const auto& r : rows) {
        const auto row = IbStatusRow(r.Code);
        EXPECT_EQ(row.Kind, r.Kind) << r.Code;
        EXPECT_EQ(row.Polish, r.Polish) << r.Code;
        EXPECT_EQ(row.English, r.English) << r.Code;
    }
    // The three codes expected to be `skEmpty`, matching the count of 3 in the kinds test.
    for (const std::int32_t code : {335544440, 335544448, 335544449}) {
        const auto row = IbStatusRow(code);
        EXPECT_EQ(row.Kind, TIbStatusKind::skEmpty) << code;
        EXPECT_EQ(row.Polish, "") << code;
    }
}

// For templated kinds, every `<...>` must be a known mark, and the Polish marks must appear in the
// same order as in the English. The Polish may leave some out.
TEST(StatusCodes, TemplatesNameTheirMarksInTheEnglishOrder) {
    for (std::int32_t code = kIbStatusFirst; code <= kIbStatusLast; ++code) {
        const auto row = IbStatusRow(code);
        // Fixed rows get a looser check later, because their Polish may reorder marks.
        if (row.Kind != TIbStatusKind::skPair && row.Kind != TIbStatusKind::skLookup)
            continue;
        // Tokens are collected in order of appearance, so the subsequence check compares order,
        // not just membership.
        const auto polish = AngleTokens(row.Polish), english = AngleTokens(row.English);
        EXPECT_TRUE(std::all_of(polish.begin(), polish.end(), IsMark)) << code;
        EXPECT_TRUE(std::all_of(english.begin(), english.end(), IsMark)) << code;
        // Example: code 335544390 has <string>, <long>, <long2> in both texts. The fallback of
        // 335544466 has none, which passes trivially.
        EXPECT_TRUE(IsSubsequence(polish, english)) << code;
    }
}

// The sentences of our own: both texts there, clean, and the Polish names only marks of its English.
TEST(Sentences, CleanPolishWithTheMarksOfTheEnglish) {
    // `ASSERT` stops the test at once if the sentence list is empty, since the loop would
    // otherwise check nothing.
    ASSERT_FALSE(SentenceRows().empty());
    for (const TSentenceRow& row : SentenceRows()) {
        // Looking a row up by its `Id` must give back the same Polish, so `Id`s must resolve to
        // their own rows.
        EXPECT_EQ(SentenceRow(row.Id).Polish, row.Polish) << row.Id;
        EXPECT_FALSE(row.Polish.empty() || row.English.empty()) << row.Id;
        EXPECT_TRUE(IsValidUtf8(row.Polish)) << row.Id;
        EXPECT_FALSE(row.Polish.front() == ' ' || row.Polish.back() == ' ') << row.Id;
        const auto polish = AngleTokens(row.Polish), english = AngleTokens(row.English);
        // Order is not checked here: each Polish mark only has to occur somewhere in the English.
        for (const auto& mark : polish) {
            EXPECT_TRUE(IsMark(mark)) << row.Id << ' ' << mark;
            EXPECT_NE(std::find(english.begin(), english.end(), mark), english.end()) << row.Id << ' ' << mark;
        }
    }
    // An unknown `Id` gives an empty Polish, not an error.
    EXPECT_TRUE(SentenceRow("no_such_sentence").Polish.empty());
}

// Fixed rows must have both texts and clean Polish, with each mark taken from the English and none
// repeated.
TEST(StatusCodes, FixedRowsAreCleanPolishWithTheServersMarks) {
    for (std::int32_t code = kIbStatusFirst; code <= kIbStatusLast; ++code) {
        const auto row = IbStatusRow(code);
        if (row.Kind != TIbStatusKind::skFixed)
            continue;
        EXPECT_FALSE(row.Polish.empty()) << code;
        EXPECT_FALSE(row.English.empty()) << code;
        EXPECT_TRUE(IsValidUtf8(row.Polish)) << code;
        EXPECT_FALSE(row.Polish.front() == ' ' || row.Polish.back() == ' ') << code;
        // The Polish uses named marks, never the server's "@n" form, so the reduction in the next
        // test cannot mistake Polish text for parameters.
        EXPECT_EQ(row.Polish.find('@'), std::string_view::npos) << code;
        // Every mark of the Polish stands for a parameter of the English message.
        const auto polish = AngleTokens(row.Polish), english = AngleTokens(row.English);
        for (const auto& mark : polish) {
            EXPECT_TRUE(IsMark(mark)) << code << ' ' << mark;
            // The English must contain the mark, although the Polish may put it elsewhere in the
            // sentence.
            EXPECT_NE(std::find(english.begin(), english.end(), mark), english.end()) << code << ' ' << mark;
        }
        // A set built from the tokens shrinks if a mark repeats. Example: {"<string>", "<string>"}
        // gives a set of size 1 against 2 tokens.
        EXPECT_EQ(std::set(polish.begin(), polish.end()).size(), polish.size()) << code;
    }
}

// The English kept beside each fixed row is the installed server's message for the code, the
// parameters shown as marks: both sides with every mark and every "@n" reduced to "@" must agree.
TEST(StatusCodes, FixedEnglishIsTheServersOwnMessage) {
    // Loads the installed Firebird client at run time. If it is missing, `ASSERT` ends the test
    // with the loader's error.
    void* library = dlopen("libfbclient.so.2", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    // `fb_interpret` is looked up by name and cast to the type declared in ibase.h.
    auto interpret = reinterpret_cast<decltype(&fb_interpret)>(dlsym(library, "fb_interpret"));
    ASSERT_NE(interpret, nullptr);
    // With `marks` true, each known mark becomes "@". With it false, each "@" followed by 1-9
    // becomes "@". Example: "File <string> is not a valid database" and "File @1 is not a valid
    // database" both reduce to "File @ is not a valid database".
    auto reduced = [](std::string text, bool marks) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Only one digit after "@" is consumed, which covers "@1".."@9", the most the status
            // vector supplies.
            if (!marks && text[i] == '@' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
                out += '@', ++i;
                continue;
            }
            if (marks && text[i] == '<') {
                const auto end = text.find('>', i);
                // A '<' that does not open a known mark, such as the one in "<>", is copied as
                // text.
                if (end != std::string::npos && IsMark(std::string_view(text).substr(i, end - i + 1))) {
                    out += '@', i = end;
                    continue;
                }
            }
            out += text[i];
        }
        return out;
    };
    // Each parameter is filled with its own placeholder text, so the server's message shows which
    // parameter went where.
    static const char* const args[] = {"@1", "@2", "@3", "@4", "@5", "@6", "@7", "@8", "@9"};
    for (std::int32_t code = kIbStatusFirst; code <= kIbStatusLast; ++code) {
        const auto row = IbStatusRow(code);
        if (row.Kind != TIbStatusKind::skFixed)
            continue;
        // A status vector: the code, nine string arguments each passed as a pointer stored in an
        // `ISC_STATUS`, then the end marker.
        std::vector<ISC_STATUS> vector = {isc_arg_gds, code};
        for (const char* arg : args)
            vector.insert(vector.end(), {isc_arg_string, reinterpret_cast<ISC_STATUS>(arg)});
        vector.push_back(isc_arg_end);
        // The buffer is zeroed and 1024 bytes long. `fb_interpret` writes the formatted message
        // here.
        char text[1024] = {};
        // `fb_interpret` moves the cursor past the entries it used, so the cursor is a separate
        // variable from the vector.
        const ISC_STATUS* cursor = vector.data();
        // A positive return is the message length. Zero or less means the server gave no text for
        // the code.
        ASSERT_GT(interpret(text, sizeof text, &cursor), 0) << code;
        // Comparing the reduced texts ignores which mark matches which parameter number, and
        // checks only the wording around them.
        EXPECT_EQ(reduced(std::string(row.English), true), reduced(text, false)) << code;
        // The marks are filled from the status vector's arguments in the order in which the English
        // names them first, so the server's parameters must come in their own order too.
        std::vector<char> order;
        // Records each parameter digit at its first appearance in the server text.
        for (const char* at = std::strchr(text, '@'); at; at = std::strchr(at + 1, '@'))
            if (at[1] >= '1' && at[1] <= '9' && std::find(order.begin(), order.end(), at[1]) == order.end())
                order.push_back(at[1]);
        // First appearances must run 1, 2, 3 and so on. A message showing "@2" before "@1" gives
        // order {'2', '1'} and fails.
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], static_cast<char>('1' + i)) << code << ' ' << text;
    }
    // Only reached when no `ASSERT` above has ended the test.
    dlclose(library);
}
