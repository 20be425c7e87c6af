// What a screen reader finds in the program's windows: every control that takes the focus has a name,
// the boxes are named by their labels, the lists keep their item as the value and the pickers say
// what they pick.

#include "AppTestUtil.h"

#include "FakeUi.h"
#include "QtTestUtil.h"
#include "TestUtil.h"
#include "app/LokalizacjaBazy.h"
#include "platform/Files.h"
#include "ui/IbErrorWnd.h"
#include "ui/OknoKomunikat.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Calls visit for every accessible object under root, root included, with its path of names.
void Walk(QAccessibleInterface* iface, const QString& path,
          const std::function<void(QAccessibleInterface*, const QString&)>& visit) {
    if (!iface)
        return;
    visit(iface, path);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        const QString name = child && child->object() ? child->object()->objectName() : QString();
        Walk(child, path + u'/' + (name.isEmpty() ? QString::number(i) : name), visit);
    }
}

// Every control under window that takes the focus, with its accessible name; fails the test for any
// without one.
std::map<QString, QString> FocusableNames(QWidget* window) {
    std::map<QString, QString> names;
    Walk(QAccessible::queryAccessibleInterface(window), window->objectName(),
         [&](QAccessibleInterface* iface, const QString& path) {
             const QAccessible::State state = iface->state();
             if (!state.focusable || state.invisible)
                 return;
             const QString name = iface->text(QAccessible::Name).trimmed();
             EXPECT_FALSE(name.isEmpty())
                 << "unnamed control " << path.toStdString() << " (role " << iface->role() << ")";
             names[iface->object() ? iface->object()->objectName() : path] = name;
         });
    return names;
}

QAccessibleInterface* Of(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

const char* const kRemote = "[MAIN]\nREMOTE=1\nSERWER_NAME=db\nPROTOCOL_NAME=9\nDATABASE_DIR=/srv/baza\n"
                            "SHARED_DIR=/dane/wsp\nPROFIL_DIR=/dane/profile\nDATABASE_FILE_EXT=.fb\n";

} // namespace

TEST(Accessibility, EveryControlOfTheDialogIsNamedByItsLabel) {
    TTempDir tmp;
    const std::string file = tmp / "baza.set";
    WriteWholeFile(file, kRemote); // the protocol list without a selection: its value is empty
    TFakeUi ui;
    TfLokalizacjaBazy dialog(nullptr, file);
    dialog.show();

    const std::map<QString, QString> names = FocusableNames(&dialog);
    const std::pair<const char*, const char*> expected[] = {
        {"BBzapisz", "Ok"},
        {"BBpomoc", "Pomoc"},
        {"Button1", "Test"},
        {"BBanuluj", "Anuluj"},
        {"RB_lokal", "Lokalna baza danych"},
        {"RB_remote", "Baza na zdalnym serwerze"},
        {"E_SerwerName", "Serwer"},
        {"CB_NetProtocol", "Protokół"},
        {"E_DatabaseDir", "Katalog bazy danych"},
        {"CB_DatabaseFileExt", "Rozszerzenie pliku bazy"},
        {"E_SharedDir", "Katalog współdzielony"},
        {"E_ProfileDir", "Katalog profili"},
        {"CB_ProfileDir", "Katalog profili"},
    };
    for (const auto& [object, name] : expected) {
        SCOPED_TRACE(object);
        ASSERT_TRUE(names.count(QString::fromLatin1(object))) << "not focusable or not in the tree";
        EXPECT_EQ(names.at(QString::fromLatin1(object)).toStdString(), name);
    }
    EXPECT_EQ(names.size(), std::size(expected));

    // The lists keep their item as the value, and a screen reader can open them.
    auto* ext = Child<QComboBox>(&dialog, "CB_DatabaseFileExt");
    EXPECT_EQ(Of(ext)->role(), QAccessible::ComboBox);
    EXPECT_EQ(Of(ext)->text(QAccessible::Value).toStdString(), ".fb");
    EXPECT_EQ(Of(Child<QComboBox>(&dialog, "CB_NetProtocol"))->text(QAccessible::Value).toStdString(), "");
    ASSERT_NE(Of(ext)->actionInterface(), nullptr);
    Of(ext)->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(ext->view()->isVisible());
    ext->hidePopup();

    // Labels are their boxes' buddies, so the boxes are "labelled by" them too.
    for (const auto& [label, box] : {std::pair{"Label2", "E_DatabaseDir"},
                                     {"L_SerwerName", "E_SerwerName"},
                                     {"L_NetProtocol", "CB_NetProtocol"},
                                     {"Label1", "E_SharedDir"},
                                     {"Label3", "CB_DatabaseFileExt"}}) {
        SCOPED_TRACE(box);
        EXPECT_EQ(Child<QLabel>(&dialog, label)->buddy(), Child<QWidget>(&dialog, box));
        bool labelled = false;
        for (const auto& [other, relation] : Of(Child<QWidget>(&dialog, box))->relations(QAccessible::Label))
            labelled = labelled || other->object() == Child<QLabel>(&dialog, label);
        EXPECT_TRUE(labelled);
    }

    // The pickers take no focus, but a screen reader that meets them hears what they pick.
    for (const auto& [picker, name] : {std::pair{"SB_DatabaseDir", "Wybierz katalog bazy danych"},
                                       {"SB_SharedDir", "Wybierz katalog współdzielony"},
                                       {"SB_ProfileDir", "Wybierz katalog profili"}}) {
        QWidget* arrow = Child<QWidget>(Child<QWidget>(&dialog, picker), "FContent");
        EXPECT_EQ(Of(arrow)->role(), QAccessible::Button);
        EXPECT_EQ(Of(arrow)->text(QAccessible::Name).toStdString(), name);
    }
}

TEST(Accessibility, MessageWindowsNameEveryControl) {
    const TArrayKDodIkony icons = {kiRetry};
    // The kinds, a confirmation box, extra buttons with a missing caption (with a picture and without).
    TOknoKomunikat question("Czy usunąć?", {kTak, kNie, kAnuluj}, kNie, kPytanie, "", "Na pewno", 0, nullptr,
                            100);
    TOknoKomunikat extras("Co dalej?", {kDod1, kDod2, kOK}, kOK, kUwaga, ";", "", 0, &icons, 100);
    TOknoKomunikat error("Błąd podczas łączenia z bazą danych.", {kOK}, kOK, kBlad, "", "", 0, nullptr, 100);
    TfIbErrorWnd dbError;
    std::map<QWidget*, std::map<QString, QString>> names;
    for (QWidget* w : std::initializer_list<QWidget*>{&question, &extras, &error, &dbError}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        names[w] = FocusableNames(w);
        EXPECT_GE(names[w].size(), 2u);
        w->hide();
    }
    EXPECT_EQ(names[&question][QStringLiteral("RE")].toStdString(), "Treść komunikatu");
    EXPECT_EQ(names[&question][QStringLiteral("wCheckBox")].toStdString(), "Na pewno");
    EXPECT_EQ(names[&extras][QStringLiteral("Przycisk0")].toStdString(), "Ponów");
    EXPECT_EQ(names[&extras][QStringLiteral("Przycisk1")].toStdString(), "Przycisk 2");
}

// A path longer than its box shows can be read whole in the tool tip; a short one has none.
TEST(Accessibility, ACutTextIsWholeInTheToolTip) {
    TTempDir tmp;
    const std::string file = tmp / "baza.set";
    WriteWholeFile(file, kRemote);
    TFakeUi ui;
    TfLokalizacjaBazy dialog(nullptr, file);
    dialog.show();
    const QString longPath =
        QStringLiteral("/srv/dane/firma/oddział-północ/księgowość/2026/bazy/systemowe/kopia");
    for (const char* name : {"E_SerwerName", "E_DatabaseDir", "E_SharedDir", "E_ProfileDir"}) {
        SCOPED_TRACE(name);
        auto* edit = Child<QLineEdit>(&dialog, name);
        Child<QCheckBox>(&dialog, "CB_ProfileDir")->setChecked(true);
        edit->setText(QStringLiteral("/dane"));
        EXPECT_TRUE(edit->toolTip().isEmpty());
        edit->setText(longPath);
        EXPECT_EQ(edit->toolTip(), longPath);
        // Just past what the box shows, and just within it.
        QString text = QStringLiteral("/");
        while (edit->fontMetrics().horizontalAdvance(text + u'x') <= edit->width() - 12)
            text += u'x';
        edit->setText(text);
        EXPECT_TRUE(edit->toolTip().isEmpty()) << edit->fontMetrics().horizontalAdvance(text);
        edit->setText(text + QStringLiteral("xxx"));
        EXPECT_EQ(edit->toolTip(), text + QStringLiteral("xxx"));
    }
}
