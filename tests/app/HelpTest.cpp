// The help page: shipped inside the program, every link a section of its own, and the diagnosis
// sentences and terminal options exactly as the program says them.

#include "QtTestUtil.h"
#include "app/CommandLine.h"
#include "app/HelpWindow.h"
#include "dberrors/ConnectionDiagnosis.h"

#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

TEST(Help, EveryDiagnosisSentenceHasItsEntry) {
    THelpWindow help;
    const QString page = help.Browser()->document()->toPlainText();
    ASSERT_GT(page.size(), 3000);
    static const QRegularExpression blank(QStringLiteral(R"(\{[a-z]+\})"));
    for (const TDiagnosisSentence& s : DiagnosisSentences()) {
        SCOPED_TRACE(s.Text);
        // The sentence word for word between its blanks, and what the help says of it.
        for (const QString& part : QString::fromUtf8(s.Text).split(blank, Qt::SkipEmptyParts))
            EXPECT_TRUE(page.contains(part)) << part.toStdString();
        EXPECT_TRUE(page.contains(QString::fromUtf8(s.Help))) << s.Help;
    }
    // The terminal's options as --help prints them.
    for (const QString& line : QString::fromStdString(HelpText()).split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(page.contains(line.trimmed())) << line.toStdString();
}

TEST(Help, LinksStayWithinThePage) {
    const QString html = THelpWindow::PageHtml();
    static const QRegularExpression href(QStringLiteral(R"re(href="([^"]*)")re"));
    int links = 0;
    for (const QRegularExpressionMatch& m : href.globalMatch(html)) {
        const QString target = m.captured(1);
        ASSERT_TRUE(target.startsWith(u'#')) << target.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("name=\"%1\"").arg(target.mid(1)))) << target.toStdString();
        ++links;
    }
    EXPECT_GT(links, 5);
    // The field sections the dialog's F1 opens.
    for (const char* anchor : {"tryb", "serwer-pole", "protokol", "katalog-bazy", "rozszerzenie",
                               "katalog-wspoldzielony", "katalog-profili", "przyciski"})
        EXPECT_TRUE(html.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(anchor)))) << anchor;

    THelpWindow help;
    help.ShowAt(QStringLiteral("diagnozy"));
    SaveShot(&help, "help-diagnoses");
}
