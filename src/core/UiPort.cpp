/*
 * Keeps one process-wide pointer to the installed user interface and sends each free function of
 * the port through it. The pointer is read at call time, so a SetUserInterface swap takes effect
 * on the next call. With none installed, UserInterface throws an exception naming the service.
 * Inf, BladOk and PytTN only fill in KomNew's buttons, default and window kind.
 */
#include "core/UiPort.h"

#include "core/Exception.h"

namespace {
// Not owned: SetUserInterface only stores the pointer, so the caller must keep the object alive
// while it is installed.
IUserInterface* gUserInterface = nullptr;
}

bool IUserInterface::WaitForWork(const std::string&, const std::string&,
                                 const std::function<bool(int)>& finished) {
    // Polls in one-second waits until finished reports done; nothing else leaves the loop, so the
    // result is always true.
    while (!finished(1000)) {
    }
    return true;
}

IUserInterface* SetUserInterface(IUserInterface* ui) {
    IUserInterface* old = gUserInterface;
    gUserInterface = ui;
    return old;
}

IUserInterface& UserInterface(const char* service) {
    if (!gUserInterface)
        throw Exception(std::string("No user interface is installed for: ") + service);
    return *gUserInterface;
}

TKomButtonType KomNew(const std::string& tresc, const std::vector<TKomButtonType>& przyciski,
                      TKomButtonType domyslny, TKomRodzajOkna rodzaj, const std::string& opisyDodatkowe,
                      const std::string& opisPotwierdzenia, int czas, const TArrayKDodIkony* ikony, int skala) {
    // Checked before the lookup, so an empty button list answers kAnuluj even when no interface is
    // installed.
    if (przyciski.empty())
        return kAnuluj;
    return UserInterface("message window").KomNew(tresc, przyciski, domyslny, rodzaj, opisyDodatkowe,
                                                  opisPotwierdzenia, czas, ikony, skala);
}

void Inf(const std::string& tresc, int skala) { KomNew(tresc, {kOK}, kOK, kInformacja, {}, {}, 0, nullptr, skala); }

void BladOk(const std::string& tresc, int skala) { KomNew(tresc, {kOK}, kOK, kBlad, {}, {}, 0, nullptr, skala); }

bool PytTN(const std::string& tresc, int skala) {
    // True only for kTak; any other answer gives false.
    return KomNew(tresc, {kTak, kNie}, kTak, kPytanie, {}, {}, 0, nullptr, skala) == kTak;
}

void ShowErrorBox(const std::string& text) { UserInterface("default error box").ShowErrorBox(text); }

void ShowIbErrorWnd(const EFbError& error, const std::string& databaseName, const std::string& objectName,
                    TFbCustomDatabase* database, const std::string& sql, const TFbXSQLDA* params) {
    UserInterface("database error window")
        .ShowIbErrorWnd(error, databaseName, objectName, database, sql, params);
}

std::string SelDir(const std::string& katalog, bool tworz, const std::string& etykieta, const std::string& tytul) {
    return UserInterface("directory chooser").SelDir(katalog, tworz, etykieta, tytul);
}

bool WaitForWork(const std::string& caption, const std::string& what,
                 const std::function<bool(int ms)>& finished) {
    return UserInterface("wait window").WaitForWork(caption, what, finished);
}
