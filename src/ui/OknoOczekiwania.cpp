/*
 * Builds a fixed-size, application-modal wait window with four parts: a line naming what is being
 * reached, a seconds counter, an endless busy bar and a Przerwij button that rejects the dialog.
 * The caller feeds the time so far through SetElapsed, which rewrites the counter only when the
 * whole-second value changes.
 */
#include "ui/OknoOczekiwania.h"

#include "ui/Fonts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The width of the text lines; a longer name is shortened in the middle, so both ends stay readable.
constexpr int kTextWidth = 380;
} // namespace

TfOczekiwanie::TfOczekiwanie(const QString& caption, const QString& what, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("OknoOczekiwania"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));

    auto* co = new QLabel(this);
    co->setObjectName(QStringLiteral("L_co"));
    co->setTextFormat(Qt::PlainText);
    // Elided with the dialog's font, set just above, to the same width the label is fixed at.
    co->setText(QFontMetrics(font()).elidedText(what, Qt::ElideMiddle, kTextWidth));
    co->setToolTip(what);
    co->setFixedWidth(kTextWidth);

    FCzas = new QLabel(this);
    FCzas->setObjectName(QStringLiteral("L_czas"));
    FCzas->setTextFormat(Qt::PlainText);

    auto* postep = new QProgressBar(this);
    postep->setObjectName(QStringLiteral("PB_postep"));
    postep->setRange(0, 0); // no end is known: the bar only shows that the wait goes on
    postep->setTextVisible(false);
    postep->setFixedHeight(16);

    FPrzerwij = new QPushButton(QStringLiteral("&Przerwij"), this);
    FPrzerwij->setObjectName(QStringLiteral("BBprzerwij"));
    FPrzerwij->setAutoDefault(true);
    // As the default button, Enter also triggers Przerwij and so rejects the dialog.
    FPrzerwij->setDefault(true);
    connect(FPrzerwij, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FPrzerwij);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(co);
    layout->addWidget(FCzas);
    layout->addWidget(postep);
    layout->addLayout(buttons);
    // Runs before sizeHint below, so the counter already holds its "0 s" text and the fixed size
    // leaves room for it; FShownSeconds starting at -1 makes this first call write.
    SetElapsed(0);
    setFixedSize(sizeHint());
    FPrzerwij->setFocus();
}

TfOczekiwanie::~TfOczekiwanie() = default;

void TfOczekiwanie::SetElapsed(qint64 milliseconds) {
    const qint64 seconds = milliseconds / 1000;
    // Seconds are truncated: 1000 and 1999 ms both give 1, so a call with 1999 ms after one with
    // 1000 ms returns without touching the label.
    if (seconds == FShownSeconds)
        return;
    FShownSeconds = seconds;
    FCzas->setText(QStringLiteral("Czas oczekiwania: %1 s").arg(seconds));
}
