/*
 * Runs the --show command and holds the helpers that --show and --test share. RunConsoleCommand
 * keeps a TConsoleUserInterface alive for the whole run, sends cmShow to RunShow and every other
 * mode to RunTest, and turns an escaping exception into exit code 2. Each command loads its
 * settings through LoadSettings and, when they cannot be used, answers through BadSettings.
 * RunShow then prints each key's effective value and origin, the system database name and the
 * location string, as text or as one JSON object.
 */
#include "app/ConsoleCommands.h"

#include "app/ConsoleUserInterface.h"
#include "core/Exception.h"
#include "core/UiPort.h"
#include "dblayer/KwDatabase.h"
#include "settings/LokalizacjaBazyFile.h"

// Qt after the client layer: its "slots" keyword would change the layer's headers.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Flushed at once, so the answer is out on the stream when the call returns.
void WriteJson(std::FILE* out, const QJsonObject& object) {
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    std::fflush(out);
}

void WriteText(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

namespace {

// Gives an empty string for a value outside the three cases, which RunShow tests for to print its
// own fallback.
const char* ProtocolText(TIBNetProtocol p) {
    switch (p) {
    case npTCP:
        return "TCP";
    case npNamedPipes:
        return "NamedPipe";
    case npSPX:
        return "SPX";
    }
    return "";
}

// The value of a key as the program holds it after Load.
std::string EffectiveValue(const TLokalizacjaBazyFile& s, std::size_t index) {
    // index is the position in KeyOrigins, so this order must follow that list. Every index from 6
    // up gives DatabaseFileExt, and the protocol is printed as its numeric value.
    switch (index) {
    case 0:
        return s.RemoteSerwer() ? "1" : "0";
    case 1:
        return s.SerwerName();
    case 2:
        return std::to_string(static_cast<unsigned>(s.ProtocolName()));
    case 3:
        return s.DatabaseDir();
    case 4:
        return s.SharedDir;
    case 5:
        return s.ProfileDir;
    default:
        return s.DatabaseFileExt;
    }
}

std::string OriginText(const TKeyOrigin& o) {
    if (o.FromFile)
        return "z pliku";
    if (o.InFile)
        return "domyślna (w pliku „" + o.FileText + "”, wartość nie do użycia)";
    return "domyślna (brak klucza w pliku)";
}

} // namespace

// Load signals failure with EAbort. An empty LoadError still yields a fixed reason, so the caller
// always gets some text.
std::optional<std::string> LoadSettings(TLokalizacjaBazyFile& settings, const std::string& namedFile) {
    try {
        settings.Load();
    } catch (const EAbort&) {
        const std::string why = settings.LoadError();
        return why.empty() ? "nie można odczytać pliku ustawień." : why;
    }
    // The file beside the program may be missing (a fresh installation reads the defaults); a file
    // named on the command line must be there.
    if (!namedFile.empty() && settings.FileMissing()) {
        const std::string why = "Plik ustawień " + settings.FileName() + " nie istnieje.";
        // Goes through BladOk as well as being returned, so the reason is shown to the user
        // besides the command's own answer.
        BladOk(std::string("Błąd czytania ustawień dostępu do bazy danych.") + "\r" + why, 100);
        return why;
    }
    // An earlier dialog that ended between its Test and its end: only said, the dialog decides.
    if (settings.EarlierRunBackup())
        std::fprintf(stderr, "%s\n", settings.EarlierRunNote().c_str());
    return std::nullopt;
}

int BadSettings(const TCommandLine& command, std::FILE* out, const std::string& settingsFile,
                const std::string& why) {
    if (command.Json)
        WriteJson(out, {{"ok", false},
                        {"exitCode", kExitBadUsage},
                        {"settingsFile", Q(settingsFile)},
                        {"message", Q("Błędne ustawienia: " + why)}});
    else
        WriteText(out, "Błędne ustawienia: " + why + "\n");
    return kExitBadUsage;
}

std::string SystemDatabaseName(const TLokalizacjaBazyFile& s) {
    std::string file = kSystemDatabase;
    // The full file name is kSystemDatabase followed by DatabaseFileExt.
    file += s.DatabaseFileExt; // the name has no dot: the extension is always appended
    return MakeIbDatabaseName(s.RemoteSerwer(), s.SerwerName(), s.ProtocolName(), s.DatabaseDir(), file);
}

int RunShow(const TCommandLine& command, std::FILE* out) {
    TLokalizacjaBazyFile settings(command.SettingsFile);
    if (const auto why = LoadSettings(settings, command.SettingsFile))
        return BadSettings(command, out, settings.FileName(), *why);
    const std::string databaseName = SystemDatabaseName(settings);
    const std::string location = settings.LocationString();
    // A static query: it does not depend on the loaded file.
    const bool published = TLokalizacjaBazyFile::PublishesLocation();
    const auto& origins = settings.KeyOrigins();
    if (command.Json) {
        QJsonArray keys;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            QJsonObject k{{"key", origins[i].Key},
                          {"value", Q(EffectiveValue(settings, i))},
                          {"source", origins[i].FromFile ? "file" : "default"}};
            // fileText appears only for a key present in the file, whether its value was used or
            // not.
            if (origins[i].InFile)
                k.insert("fileText", Q(origins[i].FileText));
            keys.append(k);
        }
        WriteJson(out, {{"settingsFile", Q(settings.FileName())},
                        {"keys", keys},
                        {"protocol", ProtocolText(settings.ProtocolName())},
                        {"databaseName", Q(databaseName)},
                        {"registryValue", Q(location)},
                        {"registryWritten", published}});
        return kExitOk;
    }
    std::string text = "Plik ustawień: " + settings.FileName() + "\n[MAIN]\n";
    for (std::size_t i = 0; i < origins.size(); ++i)
        text += std::string(origins[i].Key) + "=" + EffectiveValue(settings, i) + "    ; " +
                OriginText(origins[i]) + "\n";
    // The protocol line is printed only for a remote server.
    if (settings.RemoteSerwer())
        text +=
            std::string("Protokół: ") +
            (*ProtocolText(settings.ProtocolName()) ? ProtocolText(settings.ProtocolName()) : "nieznany") +
            "\n";
    text += "Nazwa bazy danych: " + databaseName + "\n";
    text += "Wartość rejestru sciezka_baza: " + location +
            (published ? "  (zapisywana przy zapisie ustawień)\n"
                       : "  (nie zapisywana: brak klucza \\Software\\VRL w rejestrze użytkownika)\n");
    WriteText(out, text);
    return kExitOk;
}

int RunConsoleCommand(const TCommandLine& command) {
    // The console user interface lives until the command returns, so it covers every question and
    // message of the run.
    TConsoleUserInterface console(command.StartServer);
    try {
        // Every mode other than cmShow runs the test, so the caller must pass only cmShow or
        // cmTest.
        return command.Mode == cmShow ? RunShow(command, stdout) : RunTest(command, stdout);
    } catch (const EAbort&) {
        // An abort returns exit code 2 without any message of its own here.
        return kExitBadUsage;
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return kExitBadUsage;
    }
}
