/*
 * Shows a modal message dialog with a kind picture, read-only formatted text, an optional
 * confirmation check box, a row of buttons and an optional countdown in the title. The constructor
 * lays everything out in absolute pixels, scaling the button metrics by a percentage. It then
 * calls SizeTextBox, which widens the text box to fit the widest line within a screen-dependent
 * limit and sets its height from the wrapped line count. A button click, and the countdown
 * reaching zero, both record an answer in odpowiedz and set NacisnietoPrzycick, then close only if
 * OknoCloseQuery allows it, meaning "Tak" needs the check box ticked when it is shown. KomNew
 * builds the dialog on the stack, runs it and returns odpowiedz.
 */
#include "ui/OknoKomunikat.h"

#include "core/KwUtils.h"
#include "ui/Accessible.h"
#include "ui/BitBtnKom.h"
#include "ui/Fonts.h"
#include "ui/KwKonwerterTextToRtf.h"
#include "ui/MessageIcons.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {

// The result code only ends exec; callers read the answer from odpowiedz, not from exec's return
// value.
constexpr int kModalResultNo = 7; // the platform's code for "No"; it only ends the modal loop

// A standard button's glyph kind, its caption with the & mnemonic marker, and its width at 100%
// scale.
struct TButtonOpis {
    TBitBtnKind Kind;
    const char* Caption;
    int Width;
};

TButtonOpis OpisPrzycisku(TKomButtonType type) {
    switch (type) {
    case kTak:
        return {bkYes, "&Tak", 65};
    case kNie:
        return {bkCancel, "&Nie", 65};
    case kAnuluj:
        return {bkCancel, "&Anuluj", 70};
    case kOK:
        return {bkOK, "&OK", 65};
    case kPomoc:
        return {bkHelp, "&Pomoc", 70};
    case kUsun:
        return {bkCancel, "&Usuń", 65};
    case kTakWsz:
        return {bkAll, "T&ak na wszystkie", 130};
    case kNieWsz:
        return {bkCancel, "Nie na &wszystkie", 130};
    case kAnulujWsz:
        return {bkCancel, "A&nuluj wszystko", 130};
    case kArchiw:
        return {bkCustom, "A&rchiwizuj", 100};
    default:
        // The extra button types never reach here; the constructor handles them before asking for
        // a description.
        return {bkCustom, "", 0};
    }
}

TBitBtnKind KindOfIcon(TKomKDodIkona icon) {
    switch (icon) {
    case kiCancel:
        return bkCancel;
    case kiAll:
        return bkAll;
    case kiClose:
        return bkClose;
    case kiHelp:
        return bkHelp;
    case kiIgnore:
        return bkIgnore;
    case kiNo:
        return bkNo;
    case kiOk:
        return bkOK;
    case kiRetry:
        return bkRetry;
    case kiBrak:
        break;
    }
    // kiBrak, and any unlisted value, give bkCustom, which leaves the button without a kind
    // picture.
    return bkCustom;
}

QString KindCaption(TKomRodzajOkna rodzaj) {
    switch (rodzaj) {
    case kPytanie:
        return QStringLiteral("Pytanie");
    case kBlad:
        return QStringLiteral("Błąd");
    case kUwaga:
        return QStringLiteral("Uwaga");
    case kInformacja:
        return QStringLiteral("Informacja");
    }
    // An unlisted kind gives an empty title.
    return {};
}

// Extra weight of a line for its tabs: the tabs stand for wide gaps in the designs' texts.
int TabBonus(const QString& line, int three, int two, int one) {
    // Only the longest run matters: "a\t\t\tb" scores three, while "a\tb\tc" scores one, because
    // it has no two tabs in a row.
    if (line.contains(QLatin1String("\t\t\t")))
        return three;
    if (line.contains(QLatin1String("\t\t")))
        return two;
    if (line.contains(u'\t'))
        return one;
    return 0;
}

} // namespace

TOknoKomunikat::TOknoKomunikat(const std::string& tresc, const std::vector<TKomButtonType>& przyciski,
                               TKomButtonType domyslny, TKomRodzajOkna rodzaj,
                               const std::string& opisyDodatkowe, const std::string& opisPotwierdzenia,
                               int czasOdliczania, const TArrayKDodIkony* ikony, int skala)
    : QDialog(nullptr) {
    // A size factor of zero or less would leave buttons nobody can press in a window that only a
    // button can close.
    if (skala <= 0)
        skala = 100;
    // Integer scaling truncates: with skala 150, T(45) = 67 and T(25) = 37.
    auto T = [skala](int x) { return skala * x / 100; };

    setObjectName(QStringLiteral("OknoKomunikat"));
    // The window must survive closing, because KomNew reads odpowiedz from the stack object after
    // exec returns.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Asks for a title bar only, with no close button hint, so the dialog is closed by its buttons
    // or the countdown.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));

    // Panels, top to bottom: message area, confirmation row, button area.
    FPanelTresc = new QWidget(this);
    FPanelTresc->setObjectName(QStringLiteral("PanelTresc"));
    FIkona = new QLabel(FPanelTresc);
    FIkona->setObjectName(QStringLiteral("Ikona"));
    FRE = new QTextEdit(FPanelTresc);
    FRE->setObjectName(QStringLiteral("RE"));
    FPanelPotwierdzenie = new QWidget(this);
    FPanelPotwierdzenie->setObjectName(QStringLiteral("PanelPotwierdzenie"));
    wCheckBox = new QCheckBox(FPanelPotwierdzenie);
    wCheckBox->setObjectName(QStringLiteral("wCheckBox"));
    FPanelPrzyciski = new QWidget(this);
    FPanelPrzyciski->setObjectName(QStringLiteral("PanelPrzyciski"));
    FRzadPrzyciskow = new QWidget(FPanelPrzyciski);
    FRzadPrzyciskow->setObjectName(QStringLiteral("RzadPrzyciskow"));

    FRE->setReadOnly(true);
    FRE->setAcceptRichText(false);
    FRE->setFrameStyle(QFrame::NoFrame);
    FRE->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRE->setLineWrapMode(QTextEdit::NoWrap);
    // Click focus only, so Tab moves between the buttons and skips the text.
    FRE->setFocusPolicy(Qt::ClickFocus);
    FRE->viewport()->setCursor(Qt::ArrowCursor);
    FRE->setAccessibleName(QStringLiteral("Treść komunikatu"));
    // x 55 leaves room for the picture placed at x 10.
    FRE->move(55, 10);

    const int panelPotwierdzeniaH = 24;
    const int panelPrzyciskowH = T(45);
    wCheckBox->move(55, 3);
    wCheckBox->setText(QString::fromStdString(opisPotwierdzenia));
    wCheckBox->hide();

    // A countdown under one second makes no timer at all.
    if (czasOdliczania >= 1) {
        FTimer = new QTimer(this);
        FTimer->setObjectName(QStringLiteral("Timer"));
        FTimer->setInterval(1000);
        connect(FTimer, &QTimer::timeout, this, &TOknoKomunikat::Timer);
        czas = czasOdliczania;
    }

    // Buttons, left to right.
    const bool maPotwierdzenie = !opisPotwierdzenia.empty();
    // Each button sits at the running x, and x then grows by a 10-pixel gap plus the button's
    // width; W later drops the final gap. Two buttons of 65 and 70 sit at 0 and 75, x ends at 155,
    // and W is 145.
    int x = 0;
    int dodNr = 0;
    const QFontMetrics fm(font());
    for (std::size_t i = 0; i < przyciski.size(); ++i) {
        const TKomButtonType type = przyciski[i];
        auto* b = new TBitBtnKom(FRzadPrzyciskow);
        b->setObjectName(QStringLiteral("Przycisk%1").arg(i));
        connect(b, &QPushButton::clicked, this, [this, b] { klik(b); });
        b->move(x, 14);
        x += 10;
        int width;
        // Extra buttons take glyphs and captions by their order among the extras, not by their
        // position in the list.
        if (type >= kDod1 && type <= kDod4) {
            ++dodNr;
            // With fewer icons than extras, the later extras keep no glyph.
            if (ikony && ikony->size() >= static_cast<std::size_t>(dodNr))
                b->SetKind(KindOfIcon((*ikony)[dodNr - 1]));
            // The n-th extra button takes the n-th caption; a missing one leaves it blank.
            const QString text = QString::fromStdString(GetNazwaPola(opisyDodatkowe, dodNr, ';'));
            b->setText(text);
            // A button without a caption is still named for a screen reader: by its picture, else its place.
            if (AccessibleCaption(text).isEmpty())
                b->setAccessibleName(b->Kind() != bkCustom ? KomKindCaption(b->Kind())
                                                           : QStringLiteral("Przycisk %1").arg(dodNr));
            const int textW = fm.horizontalAdvance(text);
            // Extra widths are measured pixels and are not scaled by skala: a 40-pixel caption
            // gives 60 without a glyph, and the result is capped at 300.
            width = b->Glyph().isNull() ? textW + 20 : textW + b->Glyph().width() + 10;
            if (width > 300)
                width = 300;
        } else {
            const TButtonOpis opis = OpisPrzycisku(type);
            // The archive button gets its glyph directly while its kind stays bkCustom.
            if (type == kArchiw)
                b->SetGlyph(KomGlyph(QStringLiteral("NBARCHIW")));
            else
                b->SetKind(opis.Kind);
            b->setText(QString::fromUtf8(opis.Caption));
            width = T(opis.Width);
            // The check box appears only with a confirmation text and either a "Tak" button or a
            // lone "OK".
            if (maPotwierdzenie && (type == kTak || (type == kOK && przyciski.size() == 1)))
                FCheckBoxShown = true;
        }
        b->resize(width, T(25));
        b->SetTag(type);
        b->setDefault(false);
        x += width;
        // The first button of the default type wins, and later duplicates are ignored; if none
        // matches, button stays null and nothing takes the initial focus.
        if (type == domyslny && !button) {
            button = b;
            odpowiedz = type;
        }
    }
    // Remembered so that the countdown can give the default answer even after a click has changed
    // odpowiedz.
    FDomyslnaOdpowiedz = odpowiedz;
    if (button)
        button->setFocus();

    const int W = x - 10;

    QString caption = KindCaption(rodzaj);
    if (czas > 0)
        caption += QStringLiteral(" %1s").arg(czas);
    setWindowTitle(caption);
    setWindowIcon(MessageKindIcon(rodzaj));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    FIkona->setPixmap(MessageKindPixmap(rodzaj, iconSize));
    FIkona->move(10, 10);
    FIkona->resize(iconSize, iconSize);

    // Example: W 145 is under 300, so the text box starts 245 wide and the window 55 + 245 + 15 =
    // 315 wide.
    FRE->resize(W >= 300 ? W : 300 - 55, FRE->height());
    SizeTextBox(static_cast<int>(przyciski.size()), tresc);

    const int winW = 55 + FRE->width() + 15;
    const int trescH = std::max(FRE->height() + 10, 50);
    // The row is centred: (315 − 145)/2 = 90.
    FRzadPrzyciskow->setGeometry((winW - W) / 2, 0, W, T(45));

    QPalette pal = FRE->palette();
    // The text area takes the button colour as its background, so it blends into the dialog.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    FRE->setPalette(pal);

    wCheckBox->setVisible(FCheckBoxShown);
    wCheckBox->resize(winW - 55, wCheckBox->sizeHint().height());
    const int potwH = FCheckBoxShown ? panelPotwierdzeniaH : 0;
    FPanelPotwierdzenie->setVisible(FCheckBoxShown);

    int winH = trescH + potwH + panelPrzyciskowH;
    int panelTrescH = trescH;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Only information windows are capped: on a 1080-pixel screen, a 1200-pixel window becomes 980
    // and its text scrolls; other kinds keep their full height.
    if (rodzaj == kInformacja && winH > screen.height() - 100) {
        // A long information text scrolls instead of pushing the buttons off the screen.
        winH = screen.height() - 100;
        panelTrescH = winH - potwH - panelPrzyciskowH;
        FRE->resize(FRE->width(), std::max(panelTrescH - 10, 0));
        FRE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    FPanelTresc->setGeometry(0, 0, winW, panelTrescH);
    FPanelPotwierdzenie->setGeometry(0, panelTrescH, winW, panelPotwierdzeniaH);
    FPanelPrzyciski->setGeometry(0, panelTrescH + potwH, winW, panelPrzyciskowH);
    setFixedSize(winW, winH);
    move(screen.x() + (screen.width() - winW) / 2, screen.y() + (screen.height() - winH) / 2);

    // Installed last, so that Enter in the text is caught only once the layout is finished.
    FRE->installEventFilter(this);
}

TOknoKomunikat::~TOknoKomunikat() = default;

void TOknoKomunikat::SizeTextBox(int n, const std::string& tresc) {
    // The converter fills FRE with the formatted text before anything is measured.
    TkwKonwerterTextToRtf konwerter(nullptr, FRE);
    konwerter.WyswietlZformatowanyTekst(tresc);

    QTextDocument* doc = FRE->document();
    const QFont textFont = FRE->font();

    // The widest line by weight: characters plus an allowance for tabs; ties go to the first.
    QTextBlock widest;
    int bestWeight = -1;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        // Weights count code points, so a surrogate pair counts once; a tab allowance of 24, 16 or
        // 8 is added.
        const int weight = static_cast<int>(t.toUcs4().size()) + TabBonus(t, 24, 16, 8);
        if (weight > bestWeight) {
            bestWeight = weight;
            widest = b;
        }
    }

    QFont bold = textFont;
    bold.setBold(true);
    // The bold line height serves as the line pitch for the height estimate.
    const int H = QFontMetrics(bold).height();

    // The widest line measured character by character, each in its own style.
    int M = 0;
    if (widest.isValid()) {
        // Each fragment is measured in its own font, and a surrogate pair is measured as one
        // character.
        for (auto it = widest.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QFontMetrics fm(frag.charFormat().font());
            const QString t = frag.text();
            for (qsizetype i = 0; i < t.size(); ++i) {
                if (t[i] == u'\t')
                    continue; // tabs are paid for by the allowance below
                qsizetype len = (t[i].isHighSurrogate() && i + 1 < t.size()) ? 2 : 1;
                M += fm.horizontalAdvance(t.mid(i, len));
                i += len - 1;
            }
        }
        // Tabs add a fixed 120, 80 or 40 pixels instead of their laid-out width.
        M += TabBonus(widest.text(), 120, 80, 40);
    }
    M += 20;

    const int screenW = QGuiApplication::primaryScreen()->geometry().width();
    const double factor = n <= 1 ? 0.2 : n == 2 ? 0.18 : n == 3 ? 0.16 : 0.14;
    // Example: a 1920-pixel screen with two buttons gives 345.6, rounded to 346, so 1920 − 692 −
    // 65 = 1163 pixels are available.
    const int m = static_cast<int>(std::nearbyint(screenW * factor)); // halves to even

    // The box only ever widens here: to the available width when the line needs more than that, to
    // M + 5 when M is over 235, and otherwise it keeps its width.
    if (FRE->width() < M) {
        const int available = screenW - 2 * m - 55 - 10;
        if (available < M)
            FRE->resize(available, FRE->height());
        else if (300 - 55 - 10 < M)
            FRE->resize(M + 5, FRE->height());
    }

    // Wrap at the box's width and count the lines the box shows.
    FRE->setLineWrapMode(QTextEdit::WidgetWidth);
    doc->setTextWidth(FRE->width());
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Asking for the bounding rectangle forces the block's layout, so lineCount is valid
        // below.
        doc->documentLayout()->blockBoundingRect(b);
        lines += b.layout() ? std::max(b.layout()->lineCount(), 1) : 1;
    }
    // One spare line, as the designs have it; but never less than the laid-out text, since Qt's
    // line pitch can exceed the "MYy" height and long texts would otherwise lose lines.
    const int laidOut = static_cast<int>(std::ceil(doc->size().height()));
    // Example: H 13 and 3 lines give 13 × 4 = 52; a laid-out height of 60 wins.
    FRE->resize(FRE->width(), std::max(H * (lines + 1), laidOut));
    // The view starts at the top of the text, even after a long text has been laid out.
    FRE->moveCursor(QTextCursor::Start);
}

bool TOknoKomunikat::Potwierdzenie() const {
    // Without a check box, confirmation counts as given.
    return !FCheckBoxShown || wCheckBox->isChecked();
}

bool TOknoKomunikat::OknoCloseQuery() const {
    // Closing needs an answer first; "Tak" also needs the confirmation. If "Tak" is clicked with
    // the box unticked, the window stays open and the answer stays "Tak".
    return NacisnietoPrzycick && (odpowiedz != kTak || Potwierdzenie());
}

void TOknoKomunikat::TryClose() {
    if (OknoCloseQuery())
        done(kModalResultNo);
}

void TOknoKomunikat::klik(TBitBtnKom* sender) {
    auto type = static_cast<TKomButtonType>(sender->Tag());
    // A lone "OK" with the box ticked answers "Tak", which also passes the confirmation check.
    if (type == kOK && FCheckBoxShown && wCheckBox->isChecked())
        type = kTak;
    odpowiedz = type;
    NacisnietoPrzycick = true;
    TryClose();
}

void TOknoKomunikat::Timer() {
    // Once the count is at zero, later ticks change nothing.
    if (czas <= 0)
        return;
    --czas;
    QString caption = windowTitle();
    const qsizetype blank = caption.indexOf(u' ');
    if (blank >= 0)
        caption = caption.left(blank) + QStringLiteral(" %1s").arg(czas) + caption.mid(blank + 50);
    setWindowTitle(caption);
    // Still subject to OknoCloseQuery, so a default answer of "Tak" with the confirmation unticked
    // leaves the window open.
    if (czas == 0) {
        if (FTimer)
            FTimer->stop();
        // The countdown answers what the default button would.
        odpowiedz = FDomyslnaOdpowiedz;
        NacisnietoPrzycick = true;
        TryClose();
    }
}

void TOknoKomunikat::closeEvent(QCloseEvent* event) {
    if (OknoCloseQuery()) {
        event->accept();
        done(kModalResultNo);
    } else {
        // Closing requests from the window system are refused until a button or the countdown has
        // given an answer.
        event->ignore();
    }
}

void TOknoKomunikat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
    // The beep and the countdown start only on the first showing.
    if (!FShownOnce) {
        FShownOnce = true;
        QApplication::beep();
        if (FTimer)
            FTimer->start();
    }
}

bool TOknoKomunikat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FRE && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the text moves to the default button; it does not press it.
            if (button)
                button->setFocus();
            // The key is consumed, so Enter in the text never reaches the dialog's default button
            // handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TKomButtonType TOknoKomunikat::KomNew(const std::string& tresc, const std::vector<TKomButtonType>& przyciski,
                                      TKomButtonType domyslny, TKomRodzajOkna rodzaj,
                                      const std::string& opisyDodatkowe, const std::string& opisPotwierdzenia,
                                      int czas, const TArrayKDodIkony* ikony, int skala) {
    // An empty button list returns "Anuluj" without building a window.
    if (przyciski.empty())
        return kAnuluj;
    TOknoKomunikat okno(tresc, przyciski, domyslny, rodzaj, opisyDodatkowe, opisPotwierdzenia, czas, ikony,
                        skala);
    okno.exec();
    // The answer comes from the dialog's state rather than from exec's return code.
    return okno.odpowiedz;
}
