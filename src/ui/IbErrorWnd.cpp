/*
 * Builds a fixed-size, modal "database information" dialog in code and keeps one instance per
 * process. Instance makes the dialog on first use, holds it in a guarded static pointer, and
 * registers a routine that deletes it as the application shuts down. RunOld first stores the error
 * and database, then returns the view to the message page. It then translates the error into the
 * large label, fills the details text and centres the window before running it modally. The
 * "Szczegóły" button and the context-menu item with Alt+S are kept in step, and each switches
 * between the message page and the details page. Keyboard focus goes to "Ok" whenever the window
 * becomes active, and Esc is swallowed.
 */
#include "ui/IbErrorWnd.h"

#include "dberrors/ConnectionDiagnosis.h"
#include "dberrors/ErrorTranslation.h"
#include "fbclient/FbErrors.h"
#include "fbclient/FbXSQLDA.h"
#include "ui/BitBtnKom.h"
#include "ui/Fonts.h"
#include "ui/MessageIcons.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>

namespace {

// Line breaks of outside text (CR LF, CR or LF) as the widgets break lines.
QString Lines(const std::string& text) {
    // fromStdString decodes the bytes as UTF-8.
    QString s = QString::fromStdString(text);
    // CR LF is replaced before lone CR so that a Windows break yields one line, not two: "a\r\nb"
    // would otherwise become "a\n\nb".
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

// A message's lines without the break that ends its last line.
QString MessageLines(const std::string& text) {
    // Only one trailing break is removed: "x\n\n" becomes "x\n", keeping one blank line.
    QString s = Lines(text);
    if (s.endsWith(u'\n'))
        s.chop(1);
    return s;
}

// A QPointer turns null when its window is deleted, so Instance can tell a destroyed window from a
// live one and builds a new window in that case.
QPointer<TfIbErrorWnd>& TheWindow() {
    static QPointer<TfIbErrorWnd> window;
    return window;
}

// The window goes with the application, before the application's own windows do.
void FreeTheWindow() {
    // If the window is already gone, data() is null and the delete does nothing.
    delete TheWindow().data();
}

// Uses a pixel size, not a point size, so the label's text measures the same at any desktop font
// DPI.
QFont Arial(int pixels) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TfIbErrorWnd::TfIbErrorWnd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfIbErrorWnd"));
    setWindowTitle(QStringLiteral("Informacja z bazy danych"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));
    // All geometry below is absolute: a 121-pixel-high panel at the top, with the buttons on the
    // strip beneath it from y 127.
    setFixedSize(419, 157);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(0, 0, 419, 121);
    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(6, 6, 407, 109);
    // Page 0 is the message with its picture and page 1 is the details text; RunOld and
    // SB_detailsClick select the pages by these indexes.
    Notebook1 = new QStackedWidget(Panel1);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(12, 11, 396, 99);

    // The page is created without a parent; addWidget reparents it to the stacked widget, which
    // then owns it.
    auto* defaultPage = new QWidget;
    defaultPage->setObjectName(QStringLiteral("Default"));
    L_except = new QLabel(defaultPage);
    L_except->setObjectName(QStringLiteral("L_except"));
    L_except->setGeometry(49, 6, 341, 85);
    L_except->setTextFormat(Qt::PlainText); // server messages are never taken for markup
    L_except->setWordWrap(true);
    L_except->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    L_except->setFont(Arial(13));
    // Placeholder text; it stays only if TranslateError runs with no stored error.
    L_except->setText(
        QStringLiteral("Nie można usunąć kontrahenta ze wzgledu na powiązania z innymi tabelami."));
    Image1 = new QLabel(defaultPage);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(6, 6, 32, 32);
    Image1->setPixmap(MessageKindPixmap(kInformacja, 32));
    Notebook1->addWidget(defaultPage);

    auto* detailsPage = new QWidget;
    detailsPage->setObjectName(QStringLiteral("Sczegoly"));
    M_details = new QPlainTextEdit(detailsPage);
    M_details->setObjectName(QStringLiteral("M_details"));
    M_details->setGeometry(0, 0, 396, 99);
    M_details->setFrameStyle(QFrame::NoFrame);
    M_details->setReadOnly(true);
    // Read-only, yet selectable and copyable: the details are what the support line asks for.
    M_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    M_details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    M_details->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    M_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    M_details->setAccessibleName(QStringLiteral("Szczegóły błędu"));
    Notebook1->addWidget(detailsPage);

    // The checked state of this button decides which page shows. NoFocus keeps the keyboard focus
    // on "Ok", so Enter still closes the window after the button is clicked.
    SB_details = new QPushButton(this);
    SB_details->setObjectName(QStringLiteral("SB_details"));
    SB_details->setGeometry(5, 127, 63, 25);
    SB_details->setText(QStringLiteral("&Szczegóły"));
    // Alt+S belongs to the menu item; a second shortcut on the button would make both ambiguous.
    SB_details->setShortcut(QKeySequence());
    SB_details->setCheckable(true);
    SB_details->setFocusPolicy(Qt::NoFocus);
    SB_details->setAutoDefault(false);
    connect(SB_details, &QPushButton::clicked, this, &TfIbErrorWnd::SB_detailsClick);

    BBok = new TBitBtnKom(this);
    BBok->setObjectName(QStringLiteral("BBok"));
    BBok->SetKind(bkOK);
    BBok->setText(QStringLiteral("Ok"));
    BBok->setFont(Arial(12));
    BBok->setGeometry(262, 128, 75, 25);
    BBok->setDefault(true);
    // Ok is the default button, so Enter anywhere in the dialog accepts it.
    connect(BBok, &QPushButton::clicked, this, &QDialog::accept);

    BBpomoc = new TBitBtnKom(this);
    BBpomoc->setObjectName(QStringLiteral("BBpomoc"));
    BBpomoc->SetKind(bkHelp);
    BBpomoc->setText(QStringLiteral("Pomoc"));
    BBpomoc->setGeometry(339, 128, 75, 25);
    BBpomoc->setAutoDefault(false);

    // Has the same geometry as Ok and starts hidden; if it were shown, it would cover Ok.
    BBNie = new TBitBtnKom(this);
    BBNie->setObjectName(QStringLiteral("BBNie"));
    BBNie->SetKind(bkNo);
    BBNie->setText(QStringLiteral("Nie"));
    BBNie->setGeometry(262, 128, 75, 25);
    BBNie->setAutoDefault(false);
    BBNie->hide();
    connect(BBNie, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    setTabOrder(M_details, BBpomoc);
    setTabOrder(BBpomoc, BBok);
    setTabOrder(BBok, BBNie);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Szczegy1 = PopupMenu1->addAction(QStringLiteral("&Szczegóły"));
    Szczegy1->setObjectName(QStringLiteral("Szczegy1"));
    Szczegy1->setCheckable(true);
    // The action is added to the dialog as well as to the menu, with window context, so that Alt+S
    // fires while the dialog has focus even when the menu is closed.
    Szczegy1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    Szczegy1->setShortcutContext(Qt::WindowShortcut);
    addAction(Szczegy1); // the shortcut works without the menu open
    connect(Szczegy1, &QAction::triggered, this, &TfIbErrorWnd::Szczegy1Click);
    // A right click anywhere on the dialog opens PopupMenu1 at the cursor.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    CentreOnScreen();
}

TfIbErrorWnd::~TfIbErrorWnd() = default;

void TfIbErrorWnd::CentreOnScreen() {
    // Set again on every showing: a hidden window keeps whatever place it had last, which a window
    // manager's frame or the user may have moved. The client size, not the frame's, which is known
    // only after the first showing, so that every showing lands on the same place.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer halves: on a 1920×1080 screen at (0,0), x = (1920−419)/2 = 750 and y = (1080−157)/2
    // = 461.
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
}

TfIbErrorWnd& TfIbErrorWnd::Instance() {
    QPointer<TfIbErrorWnd>& window = TheWindow();
    if (!window) {
        window = new TfIbErrorWnd;
        // The routine runs when the application object is destroyed; if the window has been
        // rebuilt it registers again, and any extra call finds a null pointer.
        qAddPostRoutine(FreeTheWindow);
    }
    return *window;
}

// Only the address of the error is kept, so the caller's error object must outlive this call; both
// exit paths clear the address and the database pointer.
void TfIbErrorWnd::RunOld(const EFbError& error, const std::string& databaseName,
                          const std::string& objectName, TFbCustomDatabase* database, const std::string& sql,
                          const TFbXSQLDA* params) {
    FDatabase = database;
    FWndStyle = wsOld;
    FbError = &error;
    FIBDatabaseName = databaseName;
    FObjectName = objectName;
    // Each run starts with the toggle and the menu check cleared and the message page showing,
    // whatever the last run left.
    SB_details->setChecked(false);
    Szczegy1->setChecked(false);
    Notebook1->setCurrentIndex(0);
    // A throw from translating, filling or the modal loop still clears the stored pointers before
    // the exception is passed on unchanged.
    try {
        TranslateError();
        FillDetails(sql, params);
        CentreOnScreen();
        exec();
    } catch (...) {
        FbError = nullptr;
        FDatabase = nullptr;
        throw;
    }
    FbError = nullptr;
    FDatabase = nullptr;
}

void TfIbErrorWnd::TranslateError() {
    if (FbError)
        L_except->setText(Lines(IbErrorToStr(*FbError, FDatabase)));
}

// FbError is dereferenced with no check, so this may only run while RunOld holds an error.
void TfIbErrorWnd::FillDetails(const std::string& sql, const TFbXSQLDA* params) {
    QStringList lines;
    // Each empty QString becomes a blank line once the list is joined with LF.
    lines << QStringLiteral("Kod wyjątku : %1").arg(FbError->IBErrorCode())
          << QStringLiteral("Kod SQL : %1").arg(FbError->SQLCode())
          << QStringLiteral("Baza danych :") + QString::fromStdString(FIBDatabaseName)
          << QStringLiteral("Obiekt :") + QString::fromStdString(FObjectName) << QString()
          << QStringLiteral("Treść : ") + MessageLines(FbError->Message());
    // Without a statement the failure is the attachment's own: say what most likely is wrong.
    if (sql.empty()) {
        // The diagnosis is asked for only when there is no statement, and it is added only if it
        // is non-empty.
        const std::string diagnosis = ConnectionDiagnosis(*FbError, FIBDatabaseName, FDatabase);
        if (!diagnosis.empty())
            lines << QString() << QStringLiteral("Przyczyna : ") + QString::fromStdString(diagnosis);
    }
    if (!sql.empty()) {
        lines << QString() << QString() << QString() << QStringLiteral("Skrypt:") << MessageLines(sql);
        if (params && params->Count() > 0) {
            lines << QString() << QStringLiteral("Parametry:");
            // Every parameter slot is listed in order, including repeated names.
            for (int i = 0; i < params->Count(); ++i) {
                const std::string& name = params->Vars(i).Name();
                // Places of one name show the first one's value, as the statement sends it.
                const TFbXSQLVAR* first = params->ByName(name);
                std::string value;
                try {
                    value = (first ? *first : params->Vars(i)).AsString();
                } catch (const std::exception& e) {
                    // A value that cannot be converted shows the exception text in its place, so
                    // one bad parameter does not keep the window from opening.
                    value = e.what();
                }
                lines << QString::fromStdString(name) + QStringLiteral(": ") + Lines(value);
            }
        }
    }
    // Painting is switched off while the text is replaced and switched back on after, so the text
    // is drawn once.
    M_details->setUpdatesEnabled(false);
    M_details->clear();
    M_details->setPlainText(lines.join(u'\n'));
    M_details->setUpdatesEnabled(true);
}

void TfIbErrorWnd::SB_detailsClick() {
    const bool down = SB_details->isChecked();
    // Checked shows page 1 (details); unchecked shows page 0 (message).
    Notebook1->setCurrentIndex(down ? 1 : 0);
    Szczegy1->setChecked(down);
}

void TfIbErrorWnd::Szczegy1Click() {
    // Qt has already flipped the action's own check; the button is flipped here and
    // SB_detailsClick then sets the action's check to match. For example, starting unchecked,
    // Alt+S checks the button, shows details and leaves the item checked.
    SB_details->setChecked(!SB_details->isChecked());
    SB_detailsClick();
}

void TfIbErrorWnd::FormActivate() {
    BBok->setFocus(Qt::ActiveWindowFocusReason);
}

bool TfIbErrorWnd::event(QEvent* event) {
    // WindowActivate arrives each time the dialog becomes the active window again, so focus
    // returns to Ok after the user switches away and back.
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TfIbErrorWnd::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Brings the window to the front and asks for activation, since a modal dialog shown from a
    // background process window may otherwise open behind it.
    raise();
    activateWindow();
    FormActivate();
}

void TfIbErrorWnd::keyPressEvent(QKeyEvent* event) {
    // Esc has no binding; the window closes by "Ok", Enter or its close box.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
