/*
 * Builds the help page from a page stored in the program's resources, filling two placeholder
 * comments: one with a definition list made from the diagnosis sentence table, the other with the
 * escaped --help text. The constructor renders that page once into a text browser that follows
 * in-page links only. ShowAt brings the non-modal window forward and scrolls it to an anchor or to
 * the top.
 */
#include "app/HelpWindow.h"

#include "app/CommandLine.h"
#include "dberrors/ConnectionDiagnosis.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A sentence of the table with its blanks shown as [name].
QString SentenceHtml(const char* text) {
    // Escaping comes first so that the inserted italic tags stay markup; braces are not escaped,
    // so the pattern still matches. For example, "Serwer {host} milczy" becomes "Serwer
    // <i>[host]</i> milczy".
    QString html = QString::fromUtf8(text).toHtmlEscaped();
    static const QRegularExpression blank(QStringLiteral(R"(\{([a-z]+)\})"));
    html.replace(blank, QStringLiteral("<i>[\\1]</i>"));
    return html;
}

QString DiagnosesHtml() {
    QString html = QStringLiteral("<dl>");
    for (const TDiagnosisSentence& s : DiagnosisSentences())
        html += QStringLiteral("<dt><b>%1</b></dt><dd>%2<br></dd>")
                    .arg(SentenceHtml(s.Text), QString::fromUtf8(s.Help).toHtmlEscaped());
    // A last entry covers failures that match no sentence, and it closes the list.
    html += QStringLiteral("<dt><b>Bez zdania o przyczynie</b></dt><dd>Próby nie wskazały przyczyny: "
                           "rozstrzyga komunikat serwera powyżej. W terminalu <tt>zelwan --test</tt> "
                           "podaje to samo, z czasem i plikiem biblioteki klienta.</dd></dl>");
    return html;
}

} // namespace

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("THelpWindow"));
    setWindowTitle(QStringLiteral("Pomoc – Konfiguracja połączenia z bazą danych"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    resize(640, 560);

    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    FBrowser->setAccessibleName(QStringLiteral("Treść pomocy"));
    // Every link is a section of this page: nothing is fetched, no browser is started.
    FBrowser->setOpenLinks(true);
    FBrowser->setOpenExternalLinks(false);
    FBrowser->setHtml(PageHtml());

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("&Zamknij"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("BBzamknij"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FBrowser);
    layout->addWidget(buttons);
}

QString THelpWindow::PageHtml() {
    QFile file(QStringLiteral(":/zelwan/pomoc.html"));
    // If the resource cannot be opened, html is empty, neither replacement finds its marker, and
    // the browser shows a blank page.
    QString html = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    html.replace(QStringLiteral("<!-- DIAGNOZY -->"), DiagnosesHtml());
    html.replace(QStringLiteral("<!-- POLECENIA -->"),
                 QStringLiteral("<pre>") + QString::fromStdString(HelpText()).toHtmlEscaped() +
                     QStringLiteral("</pre>"));
    return html;
}

void THelpWindow::ShowAt(const QString& anchor) {
    show();
    raise();
    activateWindow();
    // The dialog keeps one help window between uses, so without this reset an empty anchor would
    // reopen the page where it was last scrolled.
    if (anchor.isEmpty())
        FBrowser->verticalScrollBar()->setValue(0);
    else
        FBrowser->scrollToAnchor(anchor);
}
