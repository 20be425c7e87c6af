/*
 * Implements the user-interface port on Qt widgets. The constructor installs the object through
 * SetUserInterface and keeps what that returns, and the destructor installs it back. SetCursor
 * keeps at most one entry on Qt's override-cursor stack, tracked by FOverride. WaitForWork polls
 * the caller's finished callback in a local event loop, first without user input, then with
 * TfOczekiwanie shown. SelDir forwards to the hook that SetSelDirHook sets.
 */
#include "ui/QtUserInterface.h"

#include "core/Exception.h"
#include "ui/IbErrorWnd.h"
#include "ui/OknoKomunikat.h"
#include "ui/OknoOczekiwania.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
// How often a wait looks whether its work is done, and when its progress window shows.
constexpr int kWaitPollMs = 10;
constexpr int kWaitWindowAfterMs = 500;

// A function-local static, so the hook is constructed on first use by SetSelDirHook or SelDir,
// whichever runs first.
TSelDirHook& SelDirHook() {
    static TSelDirHook hook;
    return hook;
}
} // namespace

void SetSelDirHook(TSelDirHook hook) {
    SelDirHook() = std::move(hook);
}

TQtUserInterface::TQtUserInterface() : FPrevious(SetUserInterface(this)) {}

TQtUserInterface::~TQtUserInterface() {
    if (FOverride)
        QApplication::restoreOverrideCursor();
    SetUserInterface(FPrevious);
}

TKomButtonType TQtUserInterface::KomNew(const std::string& tresc,
                                        const std::vector<TKomButtonType>& przyciski, TKomButtonType domyslny,
                                        TKomRodzajOkna rodzaj, const std::string& opisyDodatkowe,
                                        const std::string& opisPotwierdzenia, int czas,
                                        const TArrayKDodIkony* ikony, int skala) {
    return TOknoKomunikat::KomNew(tresc, przyciski, domyslny, rodzaj, opisyDodatkowe, opisPotwierdzenia, czas,
                                  ikony, skala);
}

void TQtUserInterface::ShowErrorBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TQtUserInterface::ShowIbErrorWnd(const EFbError& error, const std::string& databaseName,
                                      const std::string& objectName, TFbCustomDatabase* database,
                                      const std::string& sql, const TFbXSQLDA* params) {
    TfIbErrorWnd::Instance().RunOld(error, databaseName, objectName, database, sql, params);
}

std::string TQtUserInterface::SelDir(const std::string& katalog, bool tworz, const std::string& etykieta,
                                     const std::string& tytul) {
    const TSelDirHook& hook = SelDirHook();
    if (!hook)
        throw Exception("directory chooser not available");
    return hook(katalog, tworz, etykieta, tytul);
}

void TQtUserInterface::SetCursor(TCursorKind cursor) {
    FCursor = cursor;
    if (cursor == TCursorKind::crDefault) {
        if (FOverride)
            QApplication::restoreOverrideCursor();
        FOverride = false;
        return;
    }
    const Qt::CursorShape shape = cursor == TCursorKind::crHourGlass  ? Qt::WaitCursor
                                  : cursor == TCursorKind::crAppStart ? Qt::BusyCursor
                                                                      : Qt::ArrowCursor;
    // Changing the top entry instead of pushing again keeps the stack one deep: crHourGlass then
    // crAppStart leaves one Busy entry, and the next crDefault pops it.
    if (FOverride)
        QApplication::changeOverrideCursor(QCursor(shape));
    else
        QApplication::setOverrideCursor(QCursor(shape));
    FOverride = true;
}

void TQtUserInterface::PrepareFirstMessages() noexcept {
    try {
        // The platform makes a cursor, and keeps it, when a native window first gets that shape.
        QWidget probe;
        probe.setAttribute(Qt::WA_DontShowOnScreen);
        // winId forces a native window to exist, so the setCursor below reaches the platform.
        probe.winId();
        probe.setCursor(Qt::WaitCursor);
        TOknoKomunikat window(" ", {kOK}, kOK, kInformacja, {}, {}, 0, nullptr, 100);
        // grab paints the window into a pixmap without showing it, which loads its fonts and the
        // style's drawings.
        window.grab();
    } catch (...) {
    }
}

bool TQtUserInterface::WaitForWork(const std::string& caption, const std::string& what,
                                   const std::function<bool(int ms)>& finished) {
    if (finished(0))
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kWaitPollMs);
    // Phase one: every 10 ms the loop ends when the work is done or 500 ms have passed.
    auto connection = QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished(0) || clock.elapsed() >= kWaitWindowAfterMs)
            loop.quit();
    });
    poll.start();
    // Keys and clicks are held back until the work is done or the window shows: the window behind must
    // not take another command meanwhile. Painting goes on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The first loop also ends on the time limit, so this tells which of the two ended it.
    if (finished(0))
        return true;

    // Parented to an open modal dialog when there is one, otherwise to the active window, which
    // may be null.
    TfOczekiwanie window(QString::fromStdString(caption), QString::fromStdString(what),
                         QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                           : QApplication::activeWindow());
    bool stopped = false;
    QObject::connect(&window, &QDialog::rejected, &loop, [&] {
        stopped = true;
        loop.quit();
    });
    // The phase-one handler must go, or its 500 ms test, already true, would end the second loop
    // on the next tick.
    QObject::disconnect(connection);
    // Phase two uses the same timer and loop and updates the counter each tick until the work is
    // done.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished(0))
            loop.quit();
        else
            window.SetElapsed(clock.elapsed());
    });
    window.SetElapsed(clock.elapsed());
    window.show();
    // Without the input filter, so Przerwij, Escape and the close command reach the window. The
    // result is true when the work finished and false when the window was rejected.
    loop.exec();
    return !stopped;
}

void RunGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        const std::string text = e.what(); // an Exception's what() is its Message
        try {
            ShowErrorBox(text);
        } catch (const std::exception& inner) {
            // Not even the error box is there: the message must not be lost.
            std::fprintf(stderr, "%s\n%s\n", text.c_str(), inner.what());
        }
    }
}
