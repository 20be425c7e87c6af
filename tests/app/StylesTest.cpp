// The dialog under the looks a desktop may give it: Fusion, Windows, and a dark palette. Every
// caption reads whole, the bitmap buttons' pictures and captions stand out from their faces, and the
// design's places stay.

#include "AppTestUtil.h"

#include "FakeUi.h"
#include "QtTestUtil.h"
#include "TestUtil.h"
#include "app/LokalizacjaBazy.h"
#include "platform/Files.h"
#include "ui/Accessible.h"
#include "ui/BitBtnKom.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

namespace {

QPalette DarkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    return p;
}

// Sets a look for the application and puts the previous one back at the end of the scope.
class TLook {
public:
    TLook(const char* style, bool dark)
        : FStyle(QApplication::style()->name()), FPalette(QApplication::palette()) {
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(style)));
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
    }
    ~TLook() {
        QApplication::setStyle(QStyleFactory::create(FStyle));
        QApplication::setPalette(FPalette);
    }

private:
    QString FStyle;
    QPalette FPalette;
};

// The contrast of two colours as the web's accessibility guidelines reckon it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean colour of the picture's solid pixels.
QColor InkOf(const QPixmap& pm) {
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const QRgb p = img.pixel(x, y); qAlpha(p) > 200) {
                r += qRed(p), g += qGreen(p), b += qBlue(p);
                ++n;
            }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

const char* const kSettings = "[MAIN]\nREMOTE=1\nSERWER_NAME=db.firma.pl\nPROTOCOL_NAME=1\n"
                              "DATABASE_DIR=/srv/baza\nSHARED_DIR=/dane/wsp\nPROFIL_DIR=/dane/profile\n"
                              "DATABASE_FILE_EXT=.gdb\n";

} // namespace

TEST(Looks, CaptionsFitAndPicturesShowUnderEveryLook) {
    struct Row {
        const char* Name;
        const char* Style;
        bool Dark;
    } rows[] = {{"fusion", "Fusion", false}, {"windows", "Windows", false}, {"dark", "Fusion", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TLook look(r.Style, r.Dark);
        TTempDir tmp;
        const std::string file = tmp / "baza.set";
        WriteWholeFile(file, kSettings);
        TFakeUi ui;
        TfLokalizacjaBazy dialog(nullptr, file);
        dialog.show();
        SaveShot(&dialog, std::string("dialog-look-") + r.Name);

        // Every caption whole: no control narrower than its caption needs.
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            const auto* button = qobject_cast<QAbstractButton*>(w);
            const auto* label = qobject_cast<QLabel*>(w);
            if ((!button || button->text().isEmpty()) && (!label || label->text().isEmpty()))
                continue;
            if (const auto* push = qobject_cast<const QPushButton*>(w)) {
                // A push button's hint has a minimum width of the style's; what counts is the caption.
                const int margin = push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
                const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
                EXPECT_LE(push->fontMetrics().horizontalAdvance(AccessibleCaption(push->text())) + icon +
                              2 * margin,
                          push->width())
                    << w->objectName().toStdString();
            } else {
                EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
            }
            EXPECT_TRUE(dialog.rect().contains(w->mapTo(&dialog, w->rect().bottomRight())))
                << w->objectName().toStdString();
        }
        // The boxes keep their designed places.
        EXPECT_EQ(Child<QWidget>(&dialog, "E_ProfileDir")->geometry(), QRect(125, 160, 263, 23));
        EXPECT_EQ(Child<QWidget>(&dialog, "CB_ProfileDir")->y(), 163);
        EXPECT_LE(Child<QWidget>(&dialog, "CB_ProfileDir")->geometry().right(), 123);

        // The bitmap buttons' pictures and captions stand out from the button face.
        for (const char* name : {"BBzapisz", "BBpomoc", "BBanuluj"}) {
            SCOPED_TRACE(name);
            auto* b = Child<TBitBtnKom>(&dialog, name);
            const QColor face = b->palette().color(QPalette::Button);
            const QColor ink = InkOf(b->icon().pixmap(b->iconSize()));
            EXPECT_GE(Contrast(ink, face), 3.0)
                << ink.name().toStdString() << " on " << face.name().toStdString();
            EXPECT_GE(Contrast(b->palette().color(QPalette::ButtonText), face), 4.5);
        }
    }
}
