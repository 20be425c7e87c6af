#pragma once
// The program's help: one Polish page shipped inside the program, shown in a window of its own beside
// the dialog. Its section on failed connections is made from the diagnosis table and its section on
// the terminal from the --help text, so neither can drift from what the program says.

#include <QDialog>
#include <QString>

class QTextBrowser;

class THelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // Shows the window, raised, at the section with that anchor (the top for an empty one).
    void ShowAt(const QString& anchor);
    QTextBrowser* Browser() const { return FBrowser; }

    // The whole page as HTML.
    static QString PageHtml();

private:
    QTextBrowser* FBrowser = nullptr;
};
