/*
 * Draws the pictures of the message kinds with QPainter, on a 32-unit square scaled to the
 * requested pixel size. Pictures are cached per kind and size in a map that is allocated on first
 * use. That map is deleted by a routine registered for application shutdown, so no pixmap outlives
 * the application object. MessageKindIcon builds a window icon from the cached pixmaps at three
 * sizes.
 */
#include "ui/MessageIcons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <map>
#include <utility>

namespace {

using TKey = std::pair<int, int>; // kind, size

// A pointer is kept rather than a static map so the map can be destroyed at shutdown instead of at
// static destruction; it is reset to null afterwards so that a later call starts a new map.
std::map<TKey, QPixmap>*& Cache() {
    static std::map<TKey, QPixmap>* cache = nullptr;
    return cache;
}

// Pixmaps must go before the application does.
void FreeCache() {
    delete Cache();
    Cache() = nullptr;
}

// Drawn on a 32-unit square, scaled to the size asked for.
QPixmap Draw(TKomRodzajOkna rodzaj, int size) {
    QPixmap pm(size, size);
    // The transparent fill leaves the corners outside the disc or triangle see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Example: at size 48 the factor is 1.5, so the 29-unit disc is 43.5 pixels wide.
    p.scale(size / 32.0, size / 32.0);
    auto stroke = [&p](QColor color, qreal width) {
        QPen pen(color, width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    const QColor blue(30, 90, 200), red(200, 30, 30), amber(240, 180, 20), white(Qt::white);
    // Information and question share the blue disc, warning is an amber triangle and error is a
    // red disc with a white cross; any other value leaves the pixmap fully transparent.
    switch (rodzaj) {
    case kInformacja:
    case kPytanie:
        p.setPen(QPen(blue.darker(130), 1.0));
        p.setBrush(blue);
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        if (rodzaj == kInformacja) {
            p.setPen(Qt::NoPen);
            p.setBrush(white);
            p.drawEllipse(QRectF(14, 6.5, 4, 4));
            p.drawRoundedRect(QRectF(14, 13, 4, 13), 1, 1);
        } else {
            stroke(white, 3.6);
            QPainterPath hook;
            hook.moveTo(11, 12);
            hook.cubicTo(11, 5.5, 21, 5.5, 21, 11.5);
            hook.cubicTo(21, 16, 16, 16, 16, 20.5);
            p.drawPath(hook);
            p.setPen(Qt::NoPen);
            p.setBrush(white);
            p.drawEllipse(QRectF(14, 23.5, 4, 4));
        }
        break;
    case kUwaga: {
        QPainterPath triangle;
        triangle.moveTo(16, 2);
        triangle.lineTo(30.5, 28.5);
        triangle.lineTo(1.5, 28.5);
        triangle.closeSubpath();
        stroke(amber.darker(150), 1.5);
        p.setBrush(amber);
        p.drawPath(triangle);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(14.25, 9, 3.5, 11.5), 1, 1);
        p.drawEllipse(QRectF(14.25, 22.5, 3.5, 3.5));
        break;
    }
    case kBlad:
        p.setPen(QPen(red.darker(130), 1.0));
        p.setBrush(red);
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        stroke(white, 3.6);
        p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
        p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
        break;
    }
    return pm;
}

} // namespace

QPixmap MessageKindPixmap(TKomRodzajOkna rodzaj, int size) {
    auto*& cache = Cache();
    if (!cache) {
        cache = new std::map<TKey, QPixmap>;
        qAddPostRoutine(FreeCache);
    }
    const TKey key{rodzaj, size};
    auto it = cache->find(key);
    if (it == cache->end())
        it = cache->emplace(key, Draw(rodzaj, size)).first;
    return it->second;
}

QIcon MessageKindIcon(TKomRodzajOkna rodzaj) {
    QIcon icon;
    // 16, 32 and 48 pixels, so the window frame can pick the size closest to what it needs.
    for (int size : {16, 32, 48})
        icon.addPixmap(MessageKindPixmap(rodzaj, size));
    return icon;
}
