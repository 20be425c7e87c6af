// zelwan_bench_design: the second reference of the start-up case, the connection dialog's design and
// nothing else. The same .ui file with the same widget classes, the designs' fonts and the same
// pictures (the program's icon, the buttons' glyphs), but no settings file, no registry, no theme
// manager and no handlers. It ends once the dialog has been drawn, like zelwan under
// ZELWAN_QUIT_WHEN_SHOWN.

#include "ui/BitBtnKom.h"
#include "ui/Fonts.h"
#include "ui_LokalizacjaBazy.h"

#include "QuitWhenPainted.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(zelwan);
    InstallDesignFonts();
    TQuitWhenPainted dialog;
    Ui::TfLokalizacjaBazy ui;
    ui.setupUi(&dialog);
    dialog.setFixedSize(418, 235);
    dialog.setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));
    for (QWidget* w : std::initializer_list<QWidget*>{ui.BBzapisz, ui.BBpomoc, ui.BBanuluj, ui.E_SerwerName,
                                                      ui.E_DatabaseDir, ui.E_SharedDir, ui.E_ProfileDir,
                                                      ui.CB_NetProtocol, ui.CB_DatabaseFileExt})
        w->setFont(DesignFont(QStringLiteral("Arial"), 9));
    ui.BBzapisz->SetKind(bkOK);
    ui.BBanuluj->SetKind(bkCancel);
    ui.BBpomoc->SetKind(bkHelp);
    ui.Image1->setPixmap(QPixmap(QStringLiteral(":/zelwan/zelwan-32.png")));
    dialog.show();
    return app.exec();
}
