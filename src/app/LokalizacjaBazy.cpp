#include "app/LokalizacjaBazy.h"

#include "app/CommandLine.h"
#include "app/HelpWindow.h"
#include "core/Exception.h"
#include "core/FileSys.h"
#include "core/KwUtils.h"
#include "core/UiPort.h"
#include "dblayer/TestDatabaseConnect.h"
#include "platform/Signals.h"
#include "settings/LokalizacjaBazyFile.h"
#include "ui/Accessible.h"
#include "ui/BitBtnKom.h"
#include "ui/Fonts.h"
#include "ui/QtUserInterface.h"
#include "ui/SlownikBtn.h"
#include "ui_LokalizacjaBazy.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <cstdlib>

namespace {

QString ToQ(const std::string& s) {
    return QString::fromStdString(s);
}
std::string FromQ(const QString& s) {
    return s.toStdString();
}

// Where a caption does not fit its designed box in this platform's fonts and style, the box grows to
// the right just enough, never past maxRight (the next control, or the panel's inner edge). Where even
// that is too little (a style with a wider check mark), it grows to the left as well, never past
// minLeft: its caption reads whole and no other control moves.
void WidenToFit(QWidget* w, int maxRight, int minLeft = -1) {
    const int need = w->sizeHint().width();
    if (need <= w->width())
        return;
    if (minLeft < 0 || need <= maxRight - w->x()) {
        w->resize(std::min(need, maxRight - w->x()), w->height());
        return;
    }
    const int width = std::min(need, maxRight - minLeft);
    w->setGeometry(maxRight - width, w->y(), width, w->height());
}

// List items of the design are 15 pixels high.
class TItemHeight15 : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 15};
    }
};

// The designs' drop-down lists are 73 pixels wide, too narrow for "NamedPipe" beside this style's own
// 19-pixel drop-down button; a narrower button leaves the text its room, and the list grows no further
// than the text needs.
class TListStyle : public QProxyStyle {
public:
    static constexpr int kButtonWidth = 10;
    static constexpr int kFrame = 2;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control != CC_ComboBox || (sub != SC_ComboBoxArrow && sub != SC_ComboBoxEditField))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = option->rect;
        const QRect rect = sub == SC_ComboBoxArrow
                               ? QRect(r.right() - kButtonWidth + 1, r.top(), kButtonWidth, r.height())
                               : QRect(r.left() + kFrame, r.top() + kFrame,
                                       r.width() - kButtonWidth - 2 * kFrame, r.height() - 2 * kFrame);
        return visualRect(option->direction, r, rect);
    }
};

// The width at which the closed list shows its longest item whole: the text, a pixel either side, the
// frame and the drop-down button.
int ListWidthForItems(const QComboBox* list) {
    const QFontMetrics metrics(list->font());
    int text = 0;
    for (int i = 0; i < list->count(); ++i)
        text = std::max(text, metrics.horizontalAdvance(list->itemText(i)));
    return text + 2 + 2 * TListStyle::kFrame + TListStyle::kButtonWidth;
}

// How long Test waits for a server to answer: 15 s, or the seconds in ZELWAN_CONNECT_TIMEOUT (1 to 3600).
int DialogConnectTimeout() {
    constexpr int kDefault = 15;
    const char* text = std::getenv("ZELWAN_CONNECT_TIMEOUT");
    return text ? ParseSeconds(text, 3600).value_or(kDefault) : kDefault;
}

} // namespace

std::string NoWriteAccessAdvice(const std::string& settingsFile) {
    const auto slash = settingsFile.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : settingsFile.substr(0, slash + 1);
    const bool fileThere = ::access(settingsFile.c_str(), F_OK) == 0;
    // A save replaces the file, so it needs the directory; an existing file must be writable too.
    const bool denied = (::access(dir.c_str(), W_OK) != 0 && errno == EACCES) ||
                        (fileThere && ::access(settingsFile.c_str(), W_OK) != 0 && errno == EACCES);
    if (!denied)
        return {};
    return "Brak uprawnień do zapisu pliku ustawień „" + settingsFile +
           "”. Ustawienia może zmienić tylko administrator: uruchom program jako administrator "
           "(sudo zelwan).";
}

TfLokalizacjaBazy::TfLokalizacjaBazy(QWidget* parent, const std::string& settingsFile)
    : TXPForm(parent), ui(std::make_unique<Ui::TfLokalizacjaBazy>()), FSettingsFile(settingsFile) {
    ui->setupUi(this);
    // A dialog border: fixed size, only the close button among the caption buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(418, 235);

    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));
    const QFont arial = DesignFont(QStringLiteral("Arial"), 9);
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->BBzapisz, ui->BBpomoc, ui->BBanuluj, ui->E_SerwerName, ui->E_DatabaseDir, ui->E_SharedDir,
             ui->E_ProfileDir, ui->CB_NetProtocol, ui->CB_DatabaseFileExt})
        w->setFont(arial);
    // The designed black captions; on a dark button face they would vanish, so there the style's own stay.
    for (TBitBtnKom* b : {ui->BBzapisz, ui->BBpomoc, ui->BBanuluj}) {
        QPalette p = b->palette();
        if (p.color(QPalette::Button).lightness() >= 128) {
            p.setColor(QPalette::ButtonText, Qt::black);
            b->setPalette(p);
        }
    }
    ui->BBzapisz->SetKind(bkOK);
    ui->BBanuluj->SetKind(bkCancel);
    ui->BBpomoc->SetKind(bkHelp);
    for (QComboBox* c : {ui->CB_NetProtocol, ui->CB_DatabaseFileExt})
        c->setItemDelegate(new TItemHeight15(c));
    const int panelInner = ui->Panel1->width() - ui->Panel1->frameWidth();
    WidenToFit(ui->RB_lokal, panelInner);
    WidenToFit(ui->RB_remote, panelInner);
    for (QComboBox* c : {ui->CB_NetProtocol, ui->CB_DatabaseFileExt}) {
        auto* style = new TListStyle;
        style->setParent(c);
        c->setStyle(style);
    }
    // "NamedPipe" whole, keeping a margin of two pixels to the panel's edge; the place stays.
    ui->CB_NetProtocol->resize(std::clamp(ListWidthForItems(ui->CB_NetProtocol), ui->CB_NetProtocol->width(),
                                          panelInner - 2 - ui->CB_NetProtocol->x()),
                               ui->CB_NetProtocol->height());
    WidenToFit(ui->CB_ProfileDir, ui->E_ProfileDir->x() - 2, ui->Panel1->frameWidth() + 2);
    // The open list shows every item whole, even where the closed box is too narrow for it.
    ui->CB_NetProtocol->view()->setMinimumWidth(ui->CB_NetProtocol->sizeHint().width());
    // Labels size themselves to their caption, as the design's labels do.
    for (QLabel* l : {ui->L_SerwerName, ui->Label2, ui->L_NetProtocol, ui->Label1})
        l->adjustSize();
    // Right-aligned, sized to its text from its designed left edge.
    ui->Label3->adjustSize();
    ui->Image1->setPixmap(QPixmap(QStringLiteral(":/zelwan/zelwan-32.png")));
    ui->Image1->setAttribute(Qt::WA_TranslucentBackground);
    NameControls();

    connect(ui->RB_lokal, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RunGuarded([this] { OnRbClick(); });
    });
    connect(ui->RB_remote, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RunGuarded([this] { OnRbClick(); });
    });
    connect(ui->CB_ProfileDir, &QCheckBox::toggled, this,
            [this] { RunGuarded([this] { CB_ProfileDirClick(); }); });
    connect(ui->E_SharedDir, &QLineEdit::textChanged, this,
            [this] { RunGuarded([this] { E_SharedDirChange(); }); });
    ui->SB_DatabaseDir->SetOnClick([this](QObject*) { RunGuarded([this] { SB_DatabaseDirClick(); }); });
    ui->SB_SharedDir->SetOnClick([this](QObject*) { RunGuarded([this] { SB_SharedDirClick(); }); });
    ui->SB_ProfileDir->SetOnClick([this](QObject*) { RunGuarded([this] { SB_ProfileDirClick(); }); });
    for (QLineEdit* e : {ui->E_DatabaseDir, ui->E_SharedDir, ui->E_ProfileDir})
        e->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
    connect(ui->BBzapisz, &QPushButton::clicked, this, [this] { RunGuarded([this] { BBzapiszClick(); }); });
    connect(ui->BBanuluj, &QPushButton::clicked, this, [this] { RunGuarded([this] { BBanulujClick(); }); });
    // "Pomoc" and F1 open the help; F1 at the section of the control that has the focus.
    connect(ui->BBpomoc, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { ShowHelp(QString()); }); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this,
            [this] { RunGuarded([this] { ShowHelp(HelpAnchorOf(focusWidget())); }); });

    Loaded();
    RunGuarded([this] { FormCreate(); });
}

TfLokalizacjaBazy::~TfLokalizacjaBazy() {
    FormDestroy();
}

void TfLokalizacjaBazy::NameControls() {
    // Each box is named by the label beside it, which is also its buddy; the profile box by the check
    // box that stands for its label.
    const std::pair<QLabel*, QWidget*> labelled[] = {{ui->L_SerwerName, ui->E_SerwerName},
                                                     {ui->L_NetProtocol, ui->CB_NetProtocol},
                                                     {ui->Label2, ui->E_DatabaseDir},
                                                     {ui->Label3, ui->CB_DatabaseFileExt},
                                                     {ui->Label1, ui->E_SharedDir}};
    // Named before the buddy is set: setting it already builds the box's accessible interface.
    for (const auto& [label, box] : labelled) {
        const QString name = AccessibleCaption(label->text());
        if (auto* list = qobject_cast<QComboBox*>(box))
            SetListAccessibleName(list, name);
        else
            box->setAccessibleName(name);
        label->setBuddy(box);
    }
    ui->E_ProfileDir->setAccessibleName(AccessibleCaption(ui->CB_ProfileDir->text()));
    ui->CB_ProfileDir->setAccessibleName(AccessibleCaption(ui->CB_ProfileDir->text()));
    // The pickers say what they pick.
    const std::pair<TSlownikBtn*, const char*> pickers[] = {
        {ui->SB_DatabaseDir, "Wybierz katalog bazy danych"},
        {ui->SB_SharedDir, "Wybierz katalog współdzielony"},
        {ui->SB_ProfileDir, "Wybierz katalog profili"}};
    for (const auto& [picker, name] : pickers) {
        picker->setAccessibleName(QString::fromUtf8(name));
        picker->Content()->setAccessibleName(QString::fromUtf8(name));
    }
    ui->Image1->setAccessibleName(QStringLiteral("Zelwan"));
    // A path longer than its box shows can be read whole in the tool tip.
    for (QLineEdit* e : {ui->E_SerwerName, ui->E_DatabaseDir, ui->E_SharedDir, ui->E_ProfileDir})
        ShowWholeTextAsToolTip(e);
}

QString TfLokalizacjaBazy::HelpAnchorOf(const QWidget* w) const {
    const std::pair<const QWidget*, const char*> sections[] = {{ui->RB_lokal, "tryb"},
                                                               {ui->RB_remote, "tryb"},
                                                               {ui->E_SerwerName, "serwer-pole"},
                                                               {ui->CB_NetProtocol, "protokol"},
                                                               {ui->E_DatabaseDir, "katalog-bazy"},
                                                               {ui->CB_DatabaseFileExt, "rozszerzenie"},
                                                               {ui->E_SharedDir, "katalog-wspoldzielony"},
                                                               {ui->E_ProfileDir, "katalog-profili"},
                                                               {ui->CB_ProfileDir, "katalog-profili"},
                                                               {ui->Button1, "przyciski"},
                                                               {ui->BBzapisz, "przyciski"},
                                                               {ui->BBanuluj, "przyciski"}};
    for (const auto& [control, anchor] : sections)
        if (control == w)
            return QString::fromLatin1(anchor);
    return {};
}

THelpWindow* TfLokalizacjaBazy::Help() const {
    return FHelp;
}

void TfLokalizacjaBazy::ShowHelp(const QString& anchor) {
    if (!FHelp)
        FHelp = new THelpWindow(this);
    Help()->ShowAt(anchor);
}

void TfLokalizacjaBazy::FormCreate() {
    LokalizacjaBazyFile = std::make_unique<TLokalizacjaBazyFile>(FSettingsFile);
    // What killed saves left beside the file goes; a backup no running dialog holds is an earlier run
    // that ended between its Test and its end, with the tested settings still in force: the user
    // decides which settings stay ("Tak" the earlier ones, "Nie" the present ones).
    LokalizacjaBazyFile->RemoveLeftovers();
    bool restored = false;
    if (LokalizacjaBazyFile->EarlierRunBackup()) {
        restored = PytTN(LokalizacjaBazyFile->EarlierRunQuestion(), 100);
        if (restored)
            LokalizacjaBazyFile->RestoreFromBackup();
        else
            LokalizacjaBazyFile->DeleteBackup();
    }
    LoadData();
    // The earlier run's tentative save published its location too: the registry follows the file back.
    if (restored)
        LokalizacjaBazyFile->PublishLocation();
}

void TfLokalizacjaBazy::FormDestroy() {
    platform::SetRestoreOnTermination({}, {});
    LokalizacjaBazyFile.reset();
}

void TfLokalizacjaBazy::LoadData() {
    TLokalizacjaBazyFile& s = *LokalizacjaBazyFile;
    // A read error has been shown already and ends here with the silent abort: the dialog opens as designed.
    s.Load();
    ui->RB_lokal->setChecked(!s.RemoteSerwer());
    ui->RB_remote->setChecked(s.RemoteSerwer());
    OnRbClick(); // a button already in that state has not signalled the change
    // With local settings the server box stays empty.
    if (ui->E_SerwerName->isEnabled())
        ui->E_SerwerName->setText(ToQ(s.SerwerName()));
    ui->E_DatabaseDir->setText(ToQ(s.DatabaseDir()));
    const int protocol = s.ProtocolName();
    ui->CB_NetProtocol->setCurrentIndex(protocol <= npSPX ? protocol : -1);
    // The list's own search ignores letter case.
    ui->CB_DatabaseFileExt->setCurrentIndex(
        ui->CB_DatabaseFileExt->findText(ToQ(s.DatabaseFileExt), Qt::MatchFixedString));
    ui->E_SharedDir->setText(ToQ(s.SharedDir)); // E_SharedDirChange copies it while the box is unchecked
    ui->E_ProfileDir->setText(ToQ(s.ProfileDir));
    ui->CB_ProfileDir->setChecked(ui->E_SharedDir->text() != ui->E_ProfileDir->text());
    CB_ProfileDirClick();
    fWasBackup = false;
    fRestoreNeed = true;
}

void TfLokalizacjaBazy::SaveData() {
    TLokalizacjaBazyFile& s = *LokalizacjaBazyFile;
    if (!fWasBackup) {
        s.MakeBackup();
        fWasBackup = true;
        // A signal ending the program from now on puts the backup back, as "&Anuluj" would.
        platform::SetRestoreOnTermination(s.BackupFileName(), s.ReplacedFileName());
    }
    s.SetRemoteSerwer(ui->RB_remote->isChecked());
    s.SetSerwerName(FromQ(ui->E_SerwerName->text()));
    s.SetDatabaseDir(FromQ(ui->E_DatabaseDir->text()));
    s.DatabaseFileExt = ui->CB_DatabaseFileExt->currentIndex() < 0
                            ? std::string()
                            : FromQ(ui->CB_DatabaseFileExt->currentText());
    // The protocol is stored in one byte: no selection (-1) becomes 255.
    s.SetProtocolName(
        static_cast<TIBNetProtocol>(static_cast<std::uint8_t>(ui->CB_NetProtocol->currentIndex())));
    s.SharedDir = FromQ(ui->E_SharedDir->text());
    s.ProfileDir = FromQ(ui->E_ProfileDir->text());
    try {
        s.Save();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        // An installed copy keeps its settings in a directory of the system: say what to do about it.
        const std::string advice = NoWriteAccessAdvice(s.FileName());
        if (advice.empty())
            throw;
        throw Exception(std::string(e.what()) + "\n" + advice);
    }
}

void TfLokalizacjaBazy::RestoreChanges() {
    if (!fWasBackup || !LokalizacjaBazyFile)
        return;
    if (fRestoreNeed)
        LokalizacjaBazyFile->RestoreFromBackup();
    else
        LokalizacjaBazyFile->DeleteBackup();
    platform::SetRestoreOnTermination({}, {});
}

void TfLokalizacjaBazy::OnRbClick() {
    const bool r = ui->RB_remote->isChecked();
    ui->L_SerwerName->setEnabled(r);
    ui->E_SerwerName->setEnabled(r);
    ui->SB_DatabaseDir->SetEnabled(!r);
    ui->CB_NetProtocol->setEnabled(r);
    ui->L_NetProtocol->setEnabled(r);
}

void TfLokalizacjaBazy::CB_ProfileDirClick() {
    const bool on = ui->CB_ProfileDir->isChecked();
    ui->E_ProfileDir->setEnabled(on);
    ui->SB_ProfileDir->SetEnabled(on);
    if (!on)
        ui->E_ProfileDir->setText(ui->E_SharedDir->text());
}

void TfLokalizacjaBazy::E_SharedDirChange() {
    if (!ui->CB_ProfileDir->isChecked())
        ui->E_ProfileDir->setText(ui->E_SharedDir->text());
}

bool TfLokalizacjaBazy::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        TSlownikBtn* button = watched == ui->E_DatabaseDir  ? ui->SB_DatabaseDir
                              : watched == ui->E_SharedDir  ? ui->SB_SharedDir
                              : watched == ui->E_ProfileDir ? ui->SB_ProfileDir
                                                            : nullptr;
        // The key goes on to the edit box as well.
        if (button)
            RunGuarded([&] { button->ProcessKeyDown(key->key(), key->modifiers()); });
    }
    return TXPForm::eventFilter(watched, event);
}

void TfLokalizacjaBazy::showEvent(QShowEvent* event) {
    if (!FPlaced) {
        FPlaced = true;
        // Centred on the screen: the whole screen (not its work area), the window with its frame,
        // halves rounded down. Qt's own placement guesses a frame where the window system has none.
        if (const QScreen* s = screen()) {
            const QRect area = s->geometry();
            const QSize frame = frameGeometry().size();
            move(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2);
        }
    }
    TXPForm::showEvent(event);
}

std::optional<std::string> TfLokalizacjaBazy::SelectDirectory(QWidget* parent, const std::string& start) {
    // Read-only: the user picks an existing directory and can make, rename or delete none.
    const QString dir = QFileDialog::getExistingDirectory(parent, QString(), ToQ(start),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    if (dir.isEmpty())
        return std::nullopt;
    return FromQ(dir);
}

void TfLokalizacjaBazy::SetSelectDirectory(TSelectDirectory select) {
    FSelectDirectory = std::move(select);
}

void TfLokalizacjaBazy::PickDirectory(QLineEdit* edit) {
    const std::string start = FromQ(edit->text());
    const std::optional<std::string> chosen =
        FSelectDirectory ? FSelectDirectory(this, start) : SelectDirectory(this, start);
    if (chosen)
        edit->setText(ToQ(*chosen));
}

void TfLokalizacjaBazy::SB_DatabaseDirClick() {
    if (ui->SB_DatabaseDir->Enabled())
        PickDirectory(ui->E_DatabaseDir);
}

void TfLokalizacjaBazy::SB_SharedDirClick() {
    PickDirectory(ui->E_SharedDir);
}

void TfLokalizacjaBazy::SB_ProfileDirClick() {
    PickDirectory(ui->E_ProfileDir);
}

void TfLokalizacjaBazy::Button1Click() {
    const std::string profileDir = FromQ(ui->E_ProfileDir->text());
    if (!DirectoryExists(profileDir)) {
        BladOk("Brak kalalogu profili.", 100);
        return;
    }
    if (!DirectoryExists(MakeFileName(profileDir, "PROFILE"))) {
        BladOk("Brak kalalogu \"PROFILE\" w podanym katalogu profili.", 100);
        return;
    }
    // The settings under test are the ones on disk and in the registry; the first save makes the backup.
    SaveData();
    TTestDatabaseConnect test;
    test.SetRemoteSerwer(ui->RB_remote->isChecked());
    test.SetSerwerName(FromQ(ui->E_SerwerName->text()));
    // The protocol is one byte: no selection (-1) becomes 255, as SaveData stores it.
    test.SetProtocolName(
        static_cast<TIBNetProtocol>(static_cast<std::uint8_t>(ui->CB_NetProtocol->currentIndex())));
    test.SetDatabaseDir(FromQ(ui->E_DatabaseDir->text()));
    test.SetDatabaseFileName("systemkw"); // the suite's system database
    test.SetDatabaseFileExt(FromQ(ui->CB_DatabaseFileExt->currentText()));
    test.SetConnectTimeout(DialogConnectTimeout());
    // While the attachment is awaited the dialog cannot be closed (the progress window holds the input).
    const QScopedValueRollback<bool> testing(FTesting, true);
    // A failure has been shown by the test itself.
    if (test.Test(true))
        Inf("Ustanowiono połączenie z bazą danych.", 100);
}

void TfLokalizacjaBazy::BBzapiszClick() {
    SaveData();
    // Only a save that went through is confirmed: after a failed one a later close must still put the backup
    // back.
    fRestoreNeed = false;
    platform::SetRestoreOnTermination({}, {});
    close();
}

void TfLokalizacjaBazy::BBanulujClick() {
    close();
}

void TfLokalizacjaBazy::FormClose() {
    RestoreChanges();
}

void TfLokalizacjaBazy::done(int result) {
    if (FTesting)
        return;
    // Every way of closing (Ok, Anuluj, Esc, the window's close command) passes here, some twice.
    if (!FClosing) {
        FClosing = true;
        RunGuarded([this] { FormClose(); });
    }
    TXPForm::done(result);
    FClosing = false;
}
