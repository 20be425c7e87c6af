/*
 * Checks, through GoogleTest and QtTest, how TOknoKomunikat lays out, labels and answers, given
 * its text, button list, default button, window kind, extra captions, confirmation text, countdown
 * and scale. Most tests build the window with Okno and read its children back, by object name or,
 * for buttons, through ButtonsOf in left-to-right order. They compare pixel geometry with numbers
 * worked out from the layout rules. Tests that show the window wait until it is exposed or active
 * before sending keys, and some save a screenshot with SaveShot. The KomNewPort fixture goes
 * instead through TQtUserInterface and the wrapper functions, answering each modal window from a
 * WhenModal callback.
 */
#include "ui/OknoKomunikat.h"
#include "ui/BitBtnKom.h"
#include "ui/Fonts.h"
#include "ui/MessageIcons.h"
#include "ui/QtUserInterface.h"

#include "QtTestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Buttons = std::vector<TKomButtonType>;

// Mirrors the TOknoKomunikat constructor with defaults for the trailing arguments: no extra
// captions, no confirmation text, no countdown, no icons and scale 100. Each test then passes only
// what it checks. The unique_ptr owns the window, so the window is destroyed at the end of the
// test even if it was never shown.
std::unique_ptr<TOknoKomunikat> Okno(const std::string& tresc, const Buttons& przyciski,
                                     TKomButtonType domyslny, TKomRodzajOkna rodzaj,
                                     const std::string& opisy = {}, const std::string& potwierdzenie = {},
                                     int czas = 0, const TArrayKDodIkony* ikony = nullptr, int skala = 100) {
    return std::make_unique<TOknoKomunikat>(tresc, przyciski, domyslny, rodzaj, opisy, potwierdzenie, czas,
                                            ikony, skala);
}

// Collects every TBitBtnKom below w and orders them by x, so index 0 is the leftmost button.
// findChildren alone gives no layout order.
std::vector<TBitBtnKom*> ButtonsOf(QWidget* w) {
    auto list = w->findChildren<TBitBtnKom*>();
    std::vector<TBitBtnKom*> v(list.begin(), list.end());
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return v;
}

// Sizes come from the primary screen, so the screen-dependent expectations below change with the
// display the tests run on.
int ScreenW() {
    return QGuiApplication::primaryScreen()->geometry().width();
}
int ScreenH() {
    return QGuiApplication::primaryScreen()->geometry().height();
}

// Height of one line in the bold design font. The text box is sized in these units, and one line
// of text takes two of them (see CaretGivesTwoLines).
int LineH() {
    QFont f = DesignFont(QStringLiteral("MS Sans Serif"), 8);
    f.setBold(true);
    return QFontMetrics(f).height();
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Worked numbers for the smallest window. The text box starts at x 55 and is 245 wide, and 15 more
// on the right gives a width of 55 + 245 + 15 = 315. The 50-high text panel plus the 45-high
// button panel give 95. The lone 65-wide button is centred at (315 - 65) / 2 = 125.
TEST(OknoKomunikat, BladOkWithAShortText) {
    auto w = Okno("Nie można zapisać pliku.", {kOK}, kOK, kBlad);
    EXPECT_EQ(w->windowTitle(), "Błąd");
    const auto b = ButtonsOf(w.get());
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->text(), "&OK");
    EXPECT_EQ(b[0]->Kind(), bkOK);
    EXPECT_EQ(b[0]->size(), QSize(65, 25));
    EXPECT_EQ(b[0]->y(), 14);
    EXPECT_EQ(w->TextBox()->width(), 245);
    EXPECT_EQ(w->TextBox()->pos(), QPoint(55, 10));
    EXPECT_EQ(w->width(), 315);
    EXPECT_EQ(Child<QWidget>(w.get(), "PanelTresc")->height(), 50);
    EXPECT_EQ(w->height(), 50 + 45);
    EXPECT_FALSE(w->CheckBoxShown());
    EXPECT_TRUE(w->Potwierdzenie());
    EXPECT_EQ(w->DefaultButton(), b[0]);
    // The text box takes the window's button colour as its base, so it does not look like an
    // editable field.
    EXPECT_EQ(w->TextBox()->palette().color(QPalette::Base), w->palette().color(QPalette::Button));
    // The button row is centred in the button area.
    EXPECT_EQ(Child<QWidget>(w.get(), "RzadPrzyciskow")->geometry(), QRect((315 - 65) / 2, 0, 65, 45));

    const QStyle* st = w->style();
    // The expected icon is drawn at the size the style asks for message box icons, so the check
    // holds under any style. Both images are converted to ARGB32 so they are compared in one pixel
    // format.
    const int side = st->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, w.get());
    // The program's own picture of the kind, at the style's size: no icon theme is asked.
    const QImage expected = MessageKindPixmap(kBlad, side).toImage().convertToFormat(QImage::Format_ARGB32);
    const auto* icon = w->findChild<QLabel*>(QStringLiteral("Ikona"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), expected);
    EXPECT_EQ(icon->pos(), QPoint(10, 10));
    w->show();
    SaveShot(w.get(), QStringLiteral("BladOk"));
}

// Each kind sets its own caption and a non-null window icon, here with a one-character text and a
// single OK.
TEST(OknoKomunikat, KindsGiveCaptions) {
    const std::pair<TKomRodzajOkna, const char*> kinds[] = {
        {kPytanie, "Pytanie"}, {kBlad, "Błąd"}, {kUwaga, "Uwaga"}, {kInformacja, "Informacja"}};
    for (const auto& [kind, caption] : kinds) {
        auto w = Okno("x", {kOK}, kOK, kind);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(caption));
        EXPECT_FALSE(w->windowIcon().isNull());
    }
    // Each kind its own picture, drawn (not blank), the same one every time.
    std::vector<QImage> pictures;
    for (const auto& [kind, caption] : kinds) {
        const QImage img = MessageKindPixmap(kind, 32).toImage();
        // A 32 x 32 picture has 1024 pixels. Requiring more than 300 of them with alpha above 128
        // means roughly a third of it is drawn, which a blank or nearly empty pixmap fails.
        EXPECT_GT(std::count_if(reinterpret_cast<const QRgb*>(img.constBits()),
                                reinterpret_cast<const QRgb*>(img.constBits()) + img.width() * img.height(),
                                [](QRgb p) { return qAlpha(p) > 128; }),
                  300)
            << caption;
        // Equal cache keys show that repeated calls hand back the same pixmap data rather than
        // drawing a new one.
        EXPECT_EQ(MessageKindPixmap(kind, 32).cacheKey(), MessageKindPixmap(kind, 32).cacheKey());
        // Each picture is compared with those of the kinds before it, so all four differ pairwise.
        for (const QImage& other : pictures)
            EXPECT_NE(img, other) << caption;
        pictures.push_back(img);
    }
}

// Lays out all ten standard buttons in one window to check the fixed width of each type. Short
// captions get 65, Anuluj and Pomoc 70, Archiwizuj 100, and the "all" variants 130. The & marks
// the Alt letter.
TEST(OknoKomunikat, ButtonTypesHaveTheirCaptionsGlyphsAndWidths) {
    struct Row {
        TKomButtonType Type;
        const char* Caption;
        int Width;
        bool HasGlyph;
    };
    const Row rows[] = {
        {kTak, "&Tak", 65, true},
        {kNie, "&Nie", 65, true},
        {kAnuluj, "&Anuluj", 70, true},
        {kOK, "&OK", 65, true},
        {kPomoc, "&Pomoc", 70, true},
        {kUsun, "&Usuń", 65, true},
        {kTakWsz, "T&ak na wszystkie", 130, true},
        {kNieWsz, "Nie na &wszystkie", 130, true},
        {kAnulujWsz, "A&nuluj wszystko", 130, true},
        {kArchiw, "A&rchiwizuj", 100, true},
    };
    Buttons all;
    for (const Row& r : rows)
        all.push_back(r.Type);
    auto w = Okno("x", all, kOK, kPytanie);
    const auto b = ButtonsOf(w.get());
    ASSERT_EQ(b.size(), std::size(rows));
    // x tracks where the next button should start. Each button begins 10 pixels after the right
    // edge of the previous one, giving 0, 75, 150 and 230 for the first four.
    int x = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        SCOPED_TRACE(rows[i].Caption);
        EXPECT_EQ(b[i]->text(), QString::fromUtf8(rows[i].Caption));
        EXPECT_EQ(b[i]->width(), rows[i].Width);
        EXPECT_EQ(b[i]->x(), x);
        EXPECT_EQ(b[i]->Tag(), rows[i].Type);
        EXPECT_EQ(b[i]->Glyph().isNull(), !rows[i].HasGlyph);
        // No button carries the QPushButton default flag, not even kOK, which is the default here.
        // The window reports its default through DefaultButton instead.
        EXPECT_FALSE(b[i]->isDefault());
        x += rows[i].Width + 10;
    }
    // Row width: the buttons plus 10 between neighbours.
    EXPECT_EQ(Child<QWidget>(w.get(), "RzadPrzyciskow")->width(), x - 10);
    // A row wider than the short-text minimum widens the text box to the same width.
    EXPECT_EQ(w->TextBox()->width(), x - 10);
}

// Scale 200 doubles the 65 x 25 standard button to 130 x 50 and the button panel from 45 to 90, so
// the window grows by exactly 45. The text panel, the 24-high confirmation row and the check box
// position stay as they are at scale 100.
TEST(OknoKomunikat, ScaleDoublesOnlyTheButtonSizes) {
    const TArrayKDodIkony ikony{kiOk};
    auto normal = Okno("Tekst", {kTak, kDod1}, kTak, kPytanie, "Więcej", "Potwierdzam", 0, &ikony, 100);
    auto big = Okno("Tekst", {kTak, kDod1}, kTak, kPytanie, "Więcej", "Potwierdzam", 0, &ikony, 200);
    const auto bn = ButtonsOf(normal.get());
    const auto bb = ButtonsOf(big.get());
    ASSERT_EQ(bb.size(), 2u);
    EXPECT_EQ(bb[0]->size(), QSize(130, 50));
    EXPECT_EQ(bn[0]->size(), QSize(65, 25));
    EXPECT_EQ(bb[1]->width(), bn[1]->width()); // kDod widths are measured, never scaled
    EXPECT_EQ(bb[1]->height(), 50);
    // The button's top stays at 14 at either scale.
    EXPECT_EQ(bb[0]->y(), 14);
    EXPECT_EQ(Child<QWidget>(big.get(), "PanelPrzyciski")->height(), 90);
    EXPECT_EQ(Child<QWidget>(big.get(), "RzadPrzyciskow")->height(), 90);
    EXPECT_EQ(Child<QWidget>(normal.get(), "PanelPrzyciski")->height(), 45);
    EXPECT_EQ(Child<QWidget>(big.get(), "PanelTresc")->height(),
              Child<QWidget>(normal.get(), "PanelTresc")->height());
    EXPECT_EQ(Child<QWidget>(big.get(), "PanelPotwierdzenie")->height(), 24);
    EXPECT_EQ(Child<QWidget>(big.get(), "wCheckBox")->pos(), QPoint(55, 3));
    EXPECT_EQ(big->height(), normal->height() + 45);
}

TEST(OknoKomunikat, ScaleOfZeroOrLessIsNormalSize) {
    // Zero-sized buttons would leave a window that only a button can close without a button.
    for (int skala : {0, -50}) {
        auto w = Okno("x", {kOK}, kOK, kBlad, "", "", 0, nullptr, skala);
        // Both 0 and -50 give the unscaled 65 x 25 button and the 45-high panel.
        EXPECT_EQ(ButtonsOf(w.get())[0]->size(), QSize(65, 25));
        EXPECT_EQ(Child<QWidget>(w.get(), "PanelPrzyciski")->height(), 45);
    }
}

// A caret in the text starts a new paragraph, so "Pierwsza^Druga" becomes two blocks. The box is
// one line taller than its text: 3 * LineH for two lines and 2 * LineH for one.
TEST(OknoKomunikat, CaretGivesTwoLines) {
    auto one = Okno("Jedna linia", {kOK}, kOK, kInformacja);
    auto two = Okno("Pierwsza^Druga", {kOK}, kOK, kInformacja);
    EXPECT_EQ(one->TextBox()->height(), LineH() * 2);
    EXPECT_EQ(two->TextBox()->height(), LineH() * 3);
    EXPECT_EQ(two->TextBox()->document()->blockCount(), 2);
}

// All forty caret-separated lines of an error text must fit. The box is at least as tall as its
// document, and the vertical scroll bar has nothing to scroll.
TEST(OknoKomunikat, EveryLineOfAManyLineTextIsShown) {
    auto w = Okno(Repeat("Wiersz komunikatu o błędzie.^", 40), {kOK}, kOK, kBlad);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_GE(w->TextBox()->height(), w->TextBox()->document()->size().height());
    EXPECT_EQ(w->TextBox()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(w->TextBox()->verticalScrollBar()->value(), 0);
}

// The width follows the widest line, measured character by character in the font it is drawn in,
// plus 20. The text box is that plus 5, and the window adds 55 on the left and 15 on the right.
TEST(OknoKomunikat, WidestLineDecidesTheWidth) {
    const QFont plain = DesignFont(QStringLiteral("MS Sans Serif"), 8);
    QFont bold = plain;
    bold.setBold(true);
    // Measures one character at a time, matching how the expectations are built, rather than
    // measuring the string as a whole.
    auto width = [](const QFont& f, const QString& s) {
        int w = 0;
        for (QChar c : s)
            w += QFontMetrics(f).horizontalAdvance(c);
        return w;
    };
    const QString ws(30, u'W');
    const QString is(40, u'i');
    struct Row {
        const char* Name;
        std::string Text;
        int M;
    };
    // Each tab adds 40 pixels: 40 for one, 80 for two, 120 for three. With two lines only the
    // widest counts.
    const Row rows[] = {
        {"plain line", ws.toStdString(), width(plain, ws) + 20},
        {"bold line measured in bold", "<B>" + ws.toStdString() + "</B>", width(bold, ws) + 20},
        // 40 characters lose against 30 + 2 tabs (30 + 2 + 16): the tab line is measured.
        {"two tabs outweigh a longer line", is.toStdString() + "^" + ws.toStdString() + "\t\t",
         width(plain, ws) + 80 + 20},
        {"three tabs", "a\t\t\t" + ws.left(20).toStdString(),
         width(plain, QStringLiteral("a") + ws.left(20)) + 120 + 20},
        {"one tab", ws.toStdString() + "\t", width(plain, ws) + 40 + 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        // Checks that each expectation is a wide line, well above what a short text would give.
        ASSERT_GT(r.M, 235);
        auto w = Okno(r.Text, {kOK}, kOK, kInformacja);
        EXPECT_EQ(w->TextBox()->width(), r.M + 5);
        // For example, a line measuring 300 with the 20 included gives a text box of 305 and a
        // window of 55 + 305 + 15 = 375.
        EXPECT_EQ(w->width(), 55 + r.M + 5 + 15);
    }
}

// A line too long for the screen wraps, and the window keeps a margin m on each side. The margin
// shrinks as buttons are added, from 0.2 of the screen width for one button down to 0.14 for four
// or five.
TEST(OknoKomunikat, LongLineWrapsWithinTheScreenMargin) {
    const std::string longLine = Repeat("Bardzo długi tekst komunikatu bez końca linii. ", 40);
    const double factors[] = {0.2, 0.18, 0.16, 0.14, 0.14};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        // Builds n buttons, the first kOK and the rest kNie, so only the count changes between
        // runs.
        Buttons b(static_cast<std::size_t>(n), kNie);
        b[0] = kOK;
        auto w = Okno(longLine, b, kOK, kInformacja);
        // On a 1920-wide screen with one button, m is 384. The window is then 1920 - 768 + 5 =
        // 1157 wide and the text box 1920 - 768 - 65 = 1087.
        const int m = static_cast<int>(std::nearbyint(ScreenW() * factors[n - 1]));
        EXPECT_EQ(w->TextBox()->width(), ScreenW() - 2 * m - 55 - 10);
        EXPECT_EQ(w->width(), ScreenW() - 2 * m + 5);
        EXPECT_GT(w->TextBox()->height(), LineH() * 4); // wrapped onto several lines
        if (n == 1) {
            w->show();
            SaveShot(w.get(), QStringLiteral("Inf_long_wrapped"));
        }
    }
}

// Only the information kind is capped at 100 pixels less than the screen height. Its text panel
// takes what is left above the 45-high button panel, and its box always shows a vertical scroll
// bar. Error and question windows with the same 200 lines grow past that height and never scroll.
TEST(OknoKomunikat, VeryLongInformationScrollsOthersDoNot) {
    const std::string text = Repeat("Wiersz informacji.^", 200);
    auto inf = Okno(text, {kOK}, kOK, kInformacja);
    EXPECT_EQ(inf->height(), ScreenH() - 100);
    EXPECT_EQ(inf->TextBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Child<QWidget>(inf.get(), "PanelTresc")->height(), ScreenH() - 100 - 45);
    EXPECT_EQ(inf->TextBox()->height(), ScreenH() - 100 - 45 - 10);
    // The button panel ends on the window's last pixel row, so the cap does not push the buttons
    // off the bottom.
    EXPECT_EQ(Child<QWidget>(inf.get(), "PanelPrzyciski")->geometry().bottom(), inf->height() - 1);
    inf->show();
    SaveShot(inf.get(), QStringLiteral("Inf_very_long_scrolls"));

    auto blad = Okno(text, {kOK}, kOK, kBlad);
    EXPECT_GT(blad->height(), ScreenH() - 100);
    EXPECT_EQ(blad->TextBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto pyt = Okno(text, {kTak, kNie}, kTak, kPytanie);
    EXPECT_GT(pyt->height(), ScreenH() - 100);
}

// Buttons kDod1 to kDod3 take their captions in order from the semicolon-separated description
// string, and their pictures by position from the icon array. A button past the end of either gets
// an empty caption or no glyph.
TEST(OknoKomunikat, ExtraButtonsTakeCaptionsGlyphsAndMeasuredWidths) {
    const TArrayKDodIkony ikony{kiRetry, kiBrak};
    auto w = Okno("Co zrobić z plikiem?", {kDod1, kDod2, kDod3}, kDod1, kUwaga, "Ponów;Pomiń", "", 0, &ikony);
    const auto b = ButtonsOf(w.get());
    ASSERT_EQ(b.size(), 3u);
    const QFontMetrics fm(w->font());
    EXPECT_EQ(b[0]->text(), "Ponów");
    EXPECT_EQ(b[0]->Kind(), bkRetry);
    // A kDod width is the caption's advance in the window font plus the glyph width plus 10, or
    // the advance plus 20 when there is no glyph. The third button, with neither caption nor
    // glyph, is 20 wide.
    EXPECT_EQ(b[0]->width(), fm.horizontalAdvance(QStringLiteral("Ponów")) + b[0]->Glyph().width() + 10);
    EXPECT_EQ(b[0]->Glyph().width(), 36); // two images side by side
    EXPECT_EQ(b[1]->text(), "Pomiń");
    EXPECT_TRUE(b[1]->Glyph().isNull());
    EXPECT_EQ(b[1]->width(), fm.horizontalAdvance(QStringLiteral("Pomiń")) + 20);
    EXPECT_EQ(b[2]->text(), "");
    EXPECT_TRUE(b[2]->Glyph().isNull()); // no third icon
    EXPECT_EQ(b[2]->width(), 20);
    EXPECT_EQ(b[2]->Tag(), kDod3);
    EXPECT_EQ(w->DefaultButton(), b[0]);
    w->show();
    SaveShot(w.get(), QStringLiteral("KomNew_three_kDod"));

    auto wide = Okno("x", {kDod1}, kDod1, kUwaga, Repeat("Bardzo długi opis ", 30));
    // A description too wide for a button is limited to a width of 300.
    EXPECT_EQ(ButtonsOf(wide.get())[0]->width(), 300);
}

// When the default type is not in the list, no button is the default and Odpowiedz reads kTak
// before any button is pressed.
TEST(OknoKomunikat, DefaultNotAmongTheButtonsAnswersTak) {
    auto w = Okno("x", {kOK, kNie}, kAnuluj, kPytanie);
    EXPECT_EQ(w->DefaultButton(), nullptr);
    EXPECT_EQ(w->Odpowiedz(), kTak);
}

// Clicks a caption's button and reports whether the window ended.
bool Press(TOknoKomunikat& w, const QString& caption) {
    // Looks up the button by its exact caption, including the & before the Alt letter.
    for (TBitBtnKom* b : ButtonsOf(&w))
        if (b->text() == caption) {
            b->click();
            // The window counts as ended when its result is 7, the same value the countdown test
            // reads after the window closes.
            return w.result() == 7;
        }
    ADD_FAILURE() << "no button " << caption.toStdString();
    return false;
}

// With confirmation text, pressing Tak does nothing until the check box is ticked, while Nie ends
// the window at once. With a single OK the box is shown, and a tick turns the answer into kTak.
// When OK sits among other buttons the box stays hidden.
TEST(OknoKomunikat, ConfirmationRules) {
    {
        SCOPED_TRACE("Tak waits for the tick, Nie closes at once");
        auto w = Okno("Usunąć?", {kTak, kNie}, kNie, kPytanie, "", "Tak, usuń na pewno");
        EXPECT_TRUE(w->CheckBoxShown());
        EXPECT_EQ(w->CheckBox()->text(), "Tak, usuń na pewno");
        // The check box starts at x 55 and spans the rest of the window width.
        EXPECT_EQ(w->CheckBox()->width(), w->width() - 55);
        EXPECT_FALSE(Press(*w, "&Tak"));
        // A second refused press still leaves the window open.
        EXPECT_FALSE(Press(*w, "&Tak"));
        EXPECT_TRUE(Press(*w, "&Nie"));
        EXPECT_EQ(w->Odpowiedz(), kNie);
    }
    {
        SCOPED_TRACE("Tak after the tick");
        auto w = Okno("Usunąć?", {kTak, kNie}, kNie, kPytanie, "", "Na pewno");
        EXPECT_FALSE(Press(*w, "&Tak"));
        w->CheckBox()->click();
        EXPECT_TRUE(w->Potwierdzenie());
        EXPECT_TRUE(Press(*w, "&Tak"));
        EXPECT_EQ(w->Odpowiedz(), kTak);
    }
    struct Row {
        const char* Name;
        Buttons Przyciski;
        bool Tick;
        bool Shown;
        TKomButtonType Answer;
    };
    const Row rows[] = {
        {"single OK left empty", {kOK}, false, true, kOK},
        {"single OK ticked answers Tak", {kOK}, true, true, kTak},
        {"OK among others shows no box", {kOK, kAnuluj}, false, false, kOK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        auto w = Okno("Przeczytaj", r.Przyciski, kOK, kInformacja, "", "Nie pokazuj więcej");
        EXPECT_EQ(w->CheckBoxShown(), r.Shown);
        EXPECT_EQ(Child<QWidget>(w.get(), "PanelPotwierdzenie")->isVisibleTo(w.get()), r.Shown);
        if (r.Tick)
            w->CheckBox()->click();
        EXPECT_TRUE(Press(*w, "&OK"));
        EXPECT_EQ(w->Odpowiedz(), r.Answer);
    }
    // The confirmation row adds its height only when shown.
    auto with = Okno("x", {kOK}, kOK, kInformacja, "", "Potwierdzam");
    auto without = Okno("x", {kOK}, kOK, kInformacja);
    // The shown confirmation row is 24 pixels high.
    EXPECT_EQ(with->height(), without->height() + 24);
}

// A time of 3 adds "3s" to the title and creates a one-second timer that starts when the window is
// shown. Each Timer call, made here by hand rather than waited for, counts down one second. The
// call that reaches zero hides the window, sets result 7, answers with the default kNie and stops
// the timer.
TEST(OknoKomunikat, CountdownRunsDownToTheDefault) {
    auto w = Okno("Kontynuować?", {kTak, kNie}, kNie, kPytanie, "", "", 3);
    EXPECT_EQ(w->windowTitle(), "Pytanie 3s");
    auto* timer = w->findChild<QTimer*>(QStringLiteral("Timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    w->show();
    EXPECT_TRUE(timer->isActive());
    SaveShot(w.get(), QStringLiteral("KomNew_countdown"));
    w->Timer();
    EXPECT_EQ(w->windowTitle(), "Pytanie 2s");
    w->Timer();
    EXPECT_EQ(w->windowTitle(), "Pytanie 1s");
    EXPECT_TRUE(w->isVisible());
    w->Timer();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), 7);
    EXPECT_EQ(w->Odpowiedz(), kNie);
    EXPECT_FALSE(timer->isActive());
}

// The countdown ignores an earlier Tak that was refused for lack of a tick and still answers the
// default.
TEST(OknoKomunikat, CountdownAnswersTheDefaultEvenAfterARefusedTak) {
    auto w = Okno("Usunąć?", {kTak, kNie}, kNie, kPytanie, "", "Na pewno", 1);
    EXPECT_FALSE(Press(*w, "&Tak"));
    w->Timer();
    EXPECT_EQ(w->result(), 7);
    EXPECT_EQ(w->Odpowiedz(), kNie);
}

// With time 0 the title stays plain and no child object named Timer is created.
TEST(OknoKomunikat, NoCountdownWithoutTime) {
    auto w = Okno("x", {kOK}, kOK, kInformacja, "", "", 0);
    EXPECT_EQ(w->windowTitle(), "Informacja");
    EXPECT_EQ(w->findChild<QTimer*>(QStringLiteral("Timer")), nullptr);
}

// Neither close() nor Escape ends the window while no button has been pressed, and
// NacisnietoPrzycisk stays false.
TEST(OknoKomunikat, RefusesToCloseUntilAButtonWasPressed) {
    auto w = Okno("Pytanie?", {kTak, kNie}, kTak, kPytanie);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->NacisnietoPrzycisk());
}

// Focus starts on the default button, b[1], which is Nie. Focus moves among the three buttons and
// the check box in the order walked below.
TEST(OknoKomunikat, KeyboardEnterTabAndAltLetter) {
    auto w = Okno("Zapisać zmiany?", {kTak, kNie, kAnuluj}, kNie, kPytanie, "", "Zapamiętaj");
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const auto b = ButtonsOf(w.get());
    EXPECT_EQ(QApplication::focusWidget(), b[1]);

    // Enter in the text box moves to the default button without pressing it.
    w->TextBox()->setFocus();
    // Return in the text box moves focus but presses nothing, so the window stays open.
    QTest::keyClick(w->TextBox(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), b[1]);
    EXPECT_TRUE(w->isVisible());

    // Tab walks the buttons and the check box, never the text box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), b[2]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->CheckBox());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // From the check box, Tab wraps round to the leftmost button.
    EXPECT_EQ(QApplication::focusWidget(), b[0]);

    // Alt with the underlined letter presses that button.
    // (a mnemonic animates the click, which lands a moment later)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    // Alt+A matches the & in "&Anuluj", so the window ends with the answer kAnuluj.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 2000));
    EXPECT_EQ(w->Odpowiedz(), kAnuluj);
}

// With Tak as the default, one Tab moves focus to Nie, and Return presses it, ending the window
// with kNie.
TEST(OknoKomunikat, EnterOnAButtonPressesIt) {
    auto w = Okno("x", {kTak, kNie}, kTak, kPytanie);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->Odpowiedz(), kNie);
}

TEST(OknoKomunikat, EmptyButtonListShowsNothing) {
    const auto before = QApplication::topLevelWidgets().size();
    // KomNew with no buttons returns kAnuluj without creating any top-level widget.
    EXPECT_EQ(TOknoKomunikat::KomNew("x", {}, kOK, kBlad, "", "", 0, nullptr, 100), kAnuluj);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

// The text, tags and entities included, is shown exactly as typed, and the kDod caption is set as
// plain text.
TEST(OknoKomunikat, OutsideTextIsNeverMarkup) {
    auto w = Okno("<script>x</script> &amp; <br>", {kDod1}, kDod1, kBlad, "<i>ok</i>", "");
    EXPECT_EQ(w->TextBox()->toPlainText(), "<script>x</script> &amp; <br>");
    EXPECT_EQ(ButtonsOf(w.get())[0]->text(), "<i>ok</i>");
}

// Through the installed port: the wrappers the program calls.
class KomNewPort : public ::testing::Test {
protected:
    // Each test gets its own TQtUserInterface, constructed before the test and destroyed after it.
    TQtUserInterface ui;
};

// PytTN returns true only when the Tak button is pressed. The WhenModal callback receives the
// shown window, checks its caption and clicks the button named by the loop.
TEST_F(KomNewPort, PytTNIsTrueOnlyForTak) {
    for (const char* caption : {"&Tak", "&Nie"}) {
        SCOPED_TRACE(caption);
        bool sawTitle = false;
        WhenModal([&](QWidget* w) {
            sawTitle = w->windowTitle() == "Pytanie";
            if (QString(caption) == "&Tak")
                SaveShot(w, QStringLiteral("PytTN"));
            for (TBitBtnKom* b : ButtonsOf(w))
                if (b->text() == caption)
                    b->click();
        });
        EXPECT_EQ(PytTN("Serwer bazy danych nie jest uruchomiony.^Czy uruchomić?"),
                  QString(caption) == "&Tak");
        EXPECT_TRUE(sawTitle);
    }
}

// BladOk and Inf each show a single button that ends the window. The first is clicked; the second
// is pressed with Space on the focused widget, which shows that OK has focus from the start.
TEST_F(KomNewPort, BladOkAndInfShowOneOkButton) {
    QString title;
    WhenModal([&](QWidget* w) {
        title = w->windowTitle();
        ButtonsOf(w).at(0)->click();
    });
    BladOk("Błąd podczas łączenia z bazą danych.");
    EXPECT_EQ(title, "Błąd");
    WhenModal([&](QWidget* w) {
        title = w->windowTitle();
        ASSERT_NE(w->focusWidget(), nullptr);
        QTest::keyClick(w->focusWidget(), Qt::Key_Space); // Space presses the focused OK
    });
    Inf("Ustanowiono połączenie z bazą danych.");
    EXPECT_EQ(title, "Informacja");
}

// The countdown also runs inside the modal call. Three Timer calls from the callback step the
// title from 3s down to 1s and end the window, and KomNew returns the default kNie.
TEST_F(KomNewPort, CountdownInTheModalLoop) {
    QStringList titles;
    WhenModal([&](QWidget* w) {
        auto* okno = qobject_cast<TOknoKomunikat*>(w);
        ASSERT_NE(okno, nullptr);
        for (int i = 0; i < 3; ++i) {
            titles << okno->windowTitle();
            okno->Timer();
        }
    });
    EXPECT_EQ(KomNew("Kontynuować?", {kTak, kNie}, kNie, kPytanie, "", "", 3), kNie);
    EXPECT_EQ(titles, QStringList({"Pytanie 3s", "Pytanie 2s", "Pytanie 1s"}));
}

} // namespace
