#include "ui/Fonts.h"

#include <QGuiApplication>

void InstallFontSubstitutions() {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

void InstallDesignFonts() {
    InstallFontSubstitutions();
    QGuiApplication::setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));
}

int DesignPixelSize(int pointSize) {
    // MulDiv(size, 96, 72): rounds halves away from zero.
    const int num = pointSize * 96;
    return num >= 0 ? (num + 36) / 72 : -((-num + 36) / 72);
}

QFont DesignFont(const QString& family, int pointSize) {
    QFont font(family);
    const int px = DesignPixelSize(pointSize);
    font.setPixelSize(px > 0 ? px : 1);
    // Liberation Sans holds every letter of the designs' Polish texts: the fallback families that Qt
    // would otherwise ask fontconfig for, to merge in, change nothing on the screen.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}
