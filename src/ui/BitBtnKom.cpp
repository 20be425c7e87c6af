/*
 * Draws each button kind's glyph as one pixmap holding two images side by side, the normal one on
 * the left and the disabled one on the right. Glyphs are cached by name until the application
 * ends. SetKind maps a kind to a glyph name and takes the cached pixmap from KomGlyph, which
 * builds it with MakeGlyph and DrawGlyph on first use. UpdateIcon splits the pair into the icon's
 * Normal and Disabled images, lightening dark pixels first when the button face is dark, and
 * changeEvent repeats this on every palette change.
 */
#include "ui/BitBtnKom.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <map>

namespace {

// The side of one image in pixels, so a glyph pixmap is 36 by 18.
constexpr int kGlyphSize = 18;

// Returned by reference so FreeGlyphCache can reset it. It is null until the first KomGlyph call
// and again after FreeGlyphCache.
std::map<QString, QPixmap>*& GlyphCache() {
    static std::map<QString, QPixmap>* cache = nullptr;
    return cache;
}

// Pixmaps must go before the application does; the cache is emptied when it ends.
void FreeGlyphCache() {
    delete GlyphCache();
    GlyphCache() = nullptr;
}

// dx shifts the mark sideways; NBBALL draws two marks, at -2 and +2.
QPainterPath CheckMark(qreal dx = 0) {
    QPainterPath p;
    p.moveTo(3 + dx, 9);
    p.lineTo(7 + dx, 13);
    p.lineTo(15 + dx, 4);
    return p;
}

// Draws one image of a glyph. The disabled image is the same drawing in grey with a white relief,
// as the platform shows disabled glyphs.
void DrawGlyph(QPainter& p, const QString& name, bool disabled) {
    // Every colour turns the same grey when disabled, so the disabled drawing is one flat colour
    // that MakeGlyph can turn into a white silhouette.
    auto col = [disabled](QColor c) { return disabled ? QColor(128, 128, 128) : c; };
    const QColor green(0, 128, 0), red(192, 0, 0), navy(0, 0, 160), brown(150, 100, 30);
    auto pen = [&](QColor c, qreal w) {
        QPen pen(col(c), w);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    if (name == QLatin1String("NBBOK")) {
        pen(green, 2.6);
        p.drawPath(CheckMark());
    } else if (name == QLatin1String("NBBYES")) {
        pen(green, 3.0);
        p.drawPath(CheckMark());
    } else if (name == QLatin1String("NBBALL")) {
        pen(green, 2.0);
        p.drawPath(CheckMark(-2));
        p.drawPath(CheckMark(2));
    } else if (name == QLatin1String("NBBCANCEL")) {
        pen(red, 2.6);
        p.drawLine(QPointF(4, 4), QPointF(14, 14));
        p.drawLine(QPointF(14, 4), QPointF(4, 14));
    } else if (name == QLatin1String("NBBNO")) {
        pen(red, 2.2);
        p.drawEllipse(QRectF(3, 3, 12, 12));
        p.drawLine(QPointF(5, 13), QPointF(13, 5));
    } else if (name == QLatin1String("NBBABORT")) {
        p.setPen(Qt::NoPen);
        p.setBrush(col(red));
        p.drawEllipse(QRectF(2, 2, 14, 14));
        // The cross stays lighter than the disc so it still reads when the disc is grey.
        QPen x(disabled ? QColor(224, 224, 224) : Qt::white, 2.0);
        x.setCapStyle(Qt::RoundCap);
        p.setPen(x);
        p.drawLine(QPointF(6, 6), QPointF(12, 12));
        p.drawLine(QPointF(12, 6), QPointF(6, 12));
    } else if (name == QLatin1String("NBBHELP")) {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(16);
        f.setStyleStrategy(QFont::NoFontMerging); // one character of its own: no fallback families
        f.setBold(true);
        p.setFont(f);
        p.setPen(col(navy));
        p.drawText(QRectF(0, 0, kGlyphSize, kGlyphSize), Qt::AlignCenter, QStringLiteral("?"));
    } else if (name == QLatin1String("NBBCLOSE")) {
        // An open door.
        pen(brown, 1.2);
        p.setBrush(col(QColor(230, 200, 120)));
        p.drawRect(QRectF(4.5, 2.5, 9, 13));
        p.setBrush(col(QColor(120, 80, 20)));
        QPainterPath door;
        door.moveTo(4.5, 2.5);
        door.lineTo(9.5, 4.5);
        door.lineTo(9.5, 16.5);
        door.lineTo(4.5, 15.5);
        door.closeSubpath();
        p.drawPath(door);
    } else if (name == QLatin1String("NBBRETRY")) {
        pen(green, 2.0);
        // Qt arc angles are in sixteenths of a degree. The arc starts at 60° and sweeps 270°,
        // which leaves a gap at the upper right where the arrowhead is drawn.
        p.drawArc(QRectF(3, 3, 12, 12), 60 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(col(green));
        QPainterPath head;
        head.moveTo(10, 1);
        head.lineTo(15, 4.5);
        head.lineTo(10, 8);
        head.closeSubpath();
        p.drawPath(head);
    } else if (name == QLatin1String("NBBIGNORE")) {
        // An arrow jumping over a bar.
        pen(navy, 1.8);
        p.drawLine(QPointF(9, 9), QPointF(9, 16));
        QPainterPath jump;
        jump.moveTo(2, 13);
        jump.cubicTo(4, 2, 14, 2, 15, 11);
        p.drawPath(jump);
        p.drawLine(QPointF(15, 11), QPointF(12, 9));
        p.drawLine(QPointF(15, 11), QPointF(16.5, 7.5));
    } else if (name == QLatin1String("NBARCHIW")) {
        // A box with its lid.
        pen(brown, 1.0);
        p.setBrush(col(QColor(210, 160, 80)));
        p.drawRect(QRectF(3.5, 7.5, 11, 8));
        p.setBrush(col(QColor(180, 130, 60)));
        p.drawRect(QRectF(2.5, 4.5, 13, 3));
        p.drawLine(QPointF(7, 10.5), QPointF(11, 10.5));
    }
}

QPixmap MakeGlyph(const QString& name) {
    // The left half holds the normal image and the right half the disabled one.
    QPixmap pm(kGlyphSize * 2, kGlyphSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DrawGlyph(p, name, false);
    // Disabled image: a white relief one pixel down-right, the grey drawing over it.
    p.translate(kGlyphSize + 1, 1);
    {
        QPixmap relief(kGlyphSize, kGlyphSize);
        relief.fill(Qt::transparent);
        QPainter rp(&relief);
        rp.setRenderHint(QPainter::Antialiasing);
        DrawGlyph(rp, name, true);
        // SourceIn keeps only the drawing's alpha and fills it white, which turns the grey drawing
        // into a white silhouette of the same shape.
        rp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        rp.fillRect(relief.rect(), Qt::white);
        rp.end();
        p.drawPixmap(0, 0, relief);
    }
    // This moves back to (18, 0), so the grey drawing lands one pixel up and left of its relief.
    p.translate(-1, -1);
    DrawGlyph(p, name, true);
    return pm;
}

// The glyphs of the kinds, and the archive glyph that no kind has.
bool KnownGlyph(const QString& name) {
    if (name == QLatin1String("NBARCHIW"))
        return true;
    // Each integer from bkOK to bkAll is tried as a kind, and its name is compared with the one
    // asked for.
    for (int kind = bkOK; kind <= bkAll; ++kind)
        if (name == KomGlyphName(static_cast<TBitBtnKind>(kind)))
            return true;
    return false;
}

} // namespace

const QPixmap& KomGlyph(const QString& resourceName) {
    static const QPixmap none;
    // An unknown name gets a null pixmap. It is a static, so the returned reference stays valid.
    if (!KnownGlyph(resourceName))
        return none;
    auto*& cache = GlyphCache();
    if (!cache) {
        cache = new std::map<QString, QPixmap>;
        // This is registered once, when the cache is created, so the pixmaps are freed before the
        // application goes.
        qAddPostRoutine(FreeGlyphCache);
    }
    auto it = cache->find(resourceName);
    if (it == cache->end())
        it = cache->emplace(resourceName, MakeGlyph(resourceName)).first;
    return it->second;
}

QString KomGlyphName(TBitBtnKind kind) {
    switch (kind) {
    case bkOK:
        return QStringLiteral("NBBOK");
    case bkCancel:
        return QStringLiteral("NBBCANCEL");
    case bkHelp:
        return QStringLiteral("NBBHELP");
    case bkYes:
        return QStringLiteral("NBBYES");
    case bkNo:
        return QStringLiteral("NBBNO");
    case bkClose:
        return QStringLiteral("NBBCLOSE");
    case bkAbort:
        return QStringLiteral("NBBABORT");
    case bkRetry:
        return QStringLiteral("NBBRETRY");
    case bkIgnore:
        return QStringLiteral("NBBIGNORE");
    case bkAll:
        return QStringLiteral("NBBALL");
    case bkCustom:
        break;
    }
    return {};
}

TBitBtnKom::TBitBtnKom(QWidget* parent) : QPushButton(parent) {
    setIconSize(QSize(kGlyphSize, kGlyphSize));
}

void TBitBtnKom::SetKind(TBitBtnKind kind) {
    FKind = kind;
    const QString name = KomGlyphName(kind);
    // A kind with no glyph name, such as bkCustom, clears the icon instead of looking one up.
    SetGlyph(name.isEmpty() ? QPixmap() : KomGlyph(name));
}

QString KomKindCaption(TBitBtnKind kind) {
    switch (kind) {
    case bkOK:
        return QStringLiteral("OK");
    case bkCancel:
        return QStringLiteral("Anuluj");
    case bkHelp:
        return QStringLiteral("Pomoc");
    case bkYes:
        return QStringLiteral("Tak");
    case bkNo:
        return QStringLiteral("Nie");
    case bkClose:
        return QStringLiteral("Zamknij");
    case bkAbort:
        return QStringLiteral("Przerwij");
    case bkRetry:
        return QStringLiteral("Ponów");
    case bkIgnore:
        return QStringLiteral("Zignoruj");
    case bkAll:
        return QStringLiteral("Wszystkie");
    case bkCustom:
        break;
    }
    return {};
}

QPixmap GlyphForFace(const QPixmap& glyph, const QColor& face) {
    // On a light face (lightness 128 or more) the glyph is returned unchanged; a null glyph is
    // too.
    if (glyph.isNull() || face.lightness() >= 128)
        return glyph;
    QImage img = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            QColor c = QColor::fromRgba(line[x]).toHsl();
            // Far enough up for a deep blue to read on a dark grey; the hue stays.
            if (c.lightness() < 128)
                c.setHsl(c.hslHue(), c.hslSaturation(), 255 - c.lightness() / 2, c.alpha());
            line[x] = c.rgba();
        }
    }
    QPixmap out = QPixmap::fromImage(img);
    // QPixmap::fromImage gives a ratio of 1, so the glyph's own ratio is put back to keep its
    // displayed size.
    out.setDevicePixelRatio(glyph.devicePixelRatio());
    return out;
}

void TBitBtnKom::SetGlyph(const QPixmap& twoImages) {
    FGlyph = twoImages;
    UpdateIcon();
}

void TBitBtnKom::UpdateIcon() {
    if (FGlyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    const QPixmap shown = GlyphForFace(FGlyph, palette().color(QPalette::Button));
    // A pixmap 36 pixels wide gives w = 18: x 0 to 17 is the Normal image and x 18 to 35 the
    // Disabled one.
    const int w = shown.width() / 2;
    QIcon icon;
    icon.addPixmap(shown.copy(0, 0, w, shown.height()), QIcon::Normal);
    icon.addPixmap(shown.copy(w, 0, w, shown.height()), QIcon::Disabled);
    setIcon(icon);
    // The icon size follows the glyph's half, so a glyph of another size passed to SetGlyph
    // overrides the 18 by 18 size set in the constructor.
    setIconSize(QSize(w, shown.height()));
}

void TBitBtnKom::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // GlyphForFace depends on the button colour, so a palette change has to rebuild the icon.
    if (event->type() == QEvent::PaletteChange)
        UpdateIcon();
}
