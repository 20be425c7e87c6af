#pragma once
// The connection dialog: where the suite's database lies (a local directory, or a remote server
// with its protocol), the extension of the database files, and the shared and profile directories.
// It owns the settings object for its whole life. The first save while it is open backs baza.set
// up; closing without "&Ok" puts the backup back, "&Ok" deletes it. SIGINT, SIGTERM and SIGHUP (with
// the program's termination handling installed) put it back as well, then end the program.

#include "ui/XpTheme.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TfLokalizacjaBazy;
}
class TLokalizacjaBazyFile;
class THelpWindow;

// For a settings file that this user may not write (its directory, or the file itself, is not his):
// a Polish sentence naming the file and saying to run the program as an administrator. Empty when
// the user may write it, so that another failure keeps its own message alone.
std::string NoWriteAccessAdvice(const std::string& settingsFile);

class TfLokalizacjaBazy : public TXPForm {
    Q_OBJECT
public:
    // settingsFile: the settings file to edit; empty means baza.set beside the executable. Build it
    // after InitApplication, which registers its pictures.
    explicit TfLokalizacjaBazy(QWidget* parent = nullptr, const std::string& settingsFile = {});
    ~TfLokalizacjaBazy() override;

    // The platform's standard directory selection: existing directories only, started at start;
    // nullopt when the user cancelled.
    using TSelectDirectory =
        std::function<std::optional<std::string>(QWidget* parent, const std::string& start)>;
    static std::optional<std::string> SelectDirectory(QWidget* parent, const std::string& start);
    // Replaces the directory selection (tests); an empty function puts the platform's back.
    void SetSelectDirectory(TSelectDirectory select);

    void LoadData();
    void SaveData();
    void RestoreChanges();

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void OnRbClick();
    void CB_ProfileDirClick();
    void E_SharedDirChange();
    void SB_DatabaseDirClick();
    void SB_SharedDirClick();
    void SB_ProfileDirClick();
    void Button1Click();
    void BBzapiszClick();
    void BBanulujClick();

    bool WasBackup() const { return fWasBackup; }
    bool RestoreNeed() const { return fRestoreNeed; }
    TLokalizacjaBazyFile* Settings() const { return LokalizacjaBazyFile.get(); }

    void done(int result) override;

    // The help window, built on its first use ("Pomoc" or F1); null before.
    THelpWindow* Help() const;
    // Opens the help at the section of that anchor (the top for an empty one).
    void ShowHelp(const QString& anchor);
    // The help's section about a control of the dialog; empty for one without its own.
    QString HelpAnchorOf(const QWidget* control) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first show puts the window, frame included, in the middle of the whole screen, as designed.
    void showEvent(QShowEvent* event) override;

private:
    void PickDirectory(class QLineEdit* edit);
    // Accessible names, label buddies and the whole-text tool tips.
    void NameControls();

    std::unique_ptr<Ui::TfLokalizacjaBazy> ui;
    std::string FSettingsFile;
    bool fWasBackup = false;
    bool fRestoreNeed = false;
    bool FClosing = false;
    bool FTesting = false; // a Test waits for its attachment
    bool FPlaced = false;
    std::unique_ptr<TLokalizacjaBazyFile> LokalizacjaBazyFile;
    TSelectDirectory FSelectDirectory;
    QPointer<THelpWindow> FHelp;
};
