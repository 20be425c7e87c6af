/*
 * Tests the Qt user interface. Constructing one makes it the interface that UserInterface returns,
 * and destroying it puts the previous one back. Error boxes and cursors are checked against the Qt
 * widgets and shapes they produce. Directory selection goes through a hook that can be installed
 * or cleared. RunGuarded sends thrown errors to the error box. Modal dialogs are answered by a
 * WhenModal callback registered before the call that opens them.
 */
#include "ui/QtUserInterface.h"
#include "core/Exception.h"

#include "FakeUi.h"
#include "QtTestUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

TEST(QtUserInterface, InstallsItselfAndPutsBackThePrevious) {
    TFakeUi fake;
    {
        TQtUserInterface ui;
        // While ui lives it replaces the fake as the installed interface, and leaving the block
        // must reinstall the fake.
        EXPECT_EQ(&UserInterface("test"), &ui);
    }
    EXPECT_EQ(&UserInterface("test"), &fake);
}

TEST(QtUserInterface, ErrorBoxHasTheTitleThePlainTextAndOneOk) {
    TQtUserInterface ui;
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    // The callback must be registered before ShowErrorBox, which blocks until the box closes.
    // Clicking Ok ends the modal loop so the checks below can run.
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    ShowErrorBox("<b>Brak pliku</b> baza.set");
    EXPECT_EQ(title, QApplication::applicationDisplayName());
    EXPECT_EQ(text, "<b>Brak pliku</b> baza.set");
    // The markup must appear literally, so plain text is expected rather than rich text.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(buttons, 1);
}

TEST(QtUserInterface, SelDirNeedsAChooser) {
    TQtUserInterface ui;
    // With no hook installed, SelDir has no chooser and throws instead of returning a path.
    SetSelDirHook(nullptr);
    try {
        SelDir("/tmp", false, "Katalog", "Wybierz");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "directory chooser not available");
    }
    SetSelDirHook([](const std::string& k, bool tworz, const std::string& e, const std::string& t) {
        // Joining all four arguments shows that SelDir passes each one through unchanged, giving
        // "/tmp|1|Katalog|Wybierz" for the call below.
        return k + "|" + (tworz ? "1" : "0") + "|" + e + "|" + t;
    });
    EXPECT_EQ(SelDir("/tmp", true, "Katalog", "Wybierz"), "/tmp|1|Katalog|Wybierz");
    // Clearing the hook keeps it from reaching later tests.
    SetSelDirHook(nullptr);
}

TEST(QtUserInterface, CursorKinds) {
    TQtUserInterface ui;
    ui.SetCursor(TCursorKind::crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(ui.Cursor(), TCursorKind::crHourGlass);
    ui.SetCursor(TCursorKind::crAppStart);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    ui.SetCursor(TCursorKind::crDefault);
    // crDefault removes the override cursor entirely rather than setting an arrow shape.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ui.Cursor(), TCursorKind::crDefault);
}

// The head start taken while the program is idle shows no window, sets no cursor and leaves no window
// behind.
TEST(QtUserInterface, PreparingTheFirstMessagesShowsAndLeavesNothing) {
    struct TShows : QObject {
        int Count = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            // Only show events of top-level windows are counted. Returning false lets every event
            // go on as usual.
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
                ++Count;
            return false;
        }
    } shows;
    qApp->installEventFilter(&shows);
    const auto before = QApplication::topLevelWidgets().size();
    TQtUserInterface::PrepareFirstMessages();
    // Objects queued for deferred deletion are destroyed now, so they are not counted as leftover
    // windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qApp->removeEventFilter(&shows);
    EXPECT_EQ(shows.Count, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST(RunGuarded, AbortIsSilentOtherErrorsGoToTheErrorBox) {
    TFakeUi fake;
    // Abort must produce no error box. The Exception and the std::runtime_error below both reach
    // it, in the order they were thrown.
    RunGuarded([] { Abort(); });
    EXPECT_TRUE(fake.ErrorBoxes.empty());
    RunGuarded([] { throw Exception("Nie można otworzyć pliku."); });
    RunGuarded([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(fake.ErrorBoxes, (std::vector<std::string>{"Nie można otworzyć pliku.", "boom"}));
    bool ran = false;
    RunGuarded([&] { ran = true; });
    EXPECT_TRUE(ran);
}

} // namespace
