#pragma once
// The progress window of a long wait: what is being reached, the time so far, and "Przerwij". It is
// application-modal while shown, so the window behind takes no command meanwhile. "Przerwij", Escape
// and the window's close command all reject it; the port's wait takes that as the user's stop.

#include <QDialog>

class QLabel;
class QPushButton;

class TfOczekiwanie : public QDialog {
    Q_OBJECT
public:
    // caption: the window's title; what: the line naming what is being reached (plain text, shortened
    // in the middle when it is wider than the window).
    TfOczekiwanie(const QString& caption, const QString& what, QWidget* parent = nullptr);
    ~TfOczekiwanie() override;

    // Shows the time so far, in whole seconds.
    void SetElapsed(qint64 milliseconds);
    QPushButton* Przerwij() const { return FPrzerwij; }

private:
    QLabel* FCzas;
    QPushButton* FPrzerwij;
    qint64 FShownSeconds = -1;
};
