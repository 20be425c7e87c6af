#pragma once
// The dialog of the start-up case's reference programs: it ends the program once it has been drawn,
// as zelwan does under ZELWAN_QUIT_WHEN_SHOWN.

#include <QApplication>
#include <QDialog>
#include <QTimer>

class TQuitWhenPainted : public QDialog {
protected:
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        if (!FPainted)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        FPainted = true;
    }

private:
    bool FPainted = false;
};
