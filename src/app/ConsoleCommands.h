#pragma once
// The dialog's twins for a terminal: --show prints the effective settings, --test runs the Test
// command's connection test without a window. Both write their answer to out (one JSON object with
// --json) and return the exit code; messages of the layers below go to the error stream.

#include "app/CommandLine.h"

#include <cstdio>
#include <optional>
#include <string>

class QJsonObject;
class QString;
class TLokalizacjaBazyFile;

int RunShow(const TCommandLine& command, std::FILE* out);
int RunTest(const TCommandLine& command, std::FILE* out);

// The --show/--test run: the console user interface installed, the answer written, the exit code.
int RunConsoleCommand(const TCommandLine& command);

// Shared by the two commands.
inline constexpr const char* kSystemDatabase = "systemkw";
QString Q(const std::string& s);
void WriteJson(std::FILE* out, const QJsonObject& object);
void WriteText(std::FILE* out, const std::string& text);
// Loads the settings; the reason when the file could not be read or, named by --settings (namedFile),
// is not there (the reason has also gone to the error stream). Writes and removes nothing; a backup of an
// earlier, unfinished run of the dialog is mentioned on the error stream.
std::optional<std::string> LoadSettings(TLokalizacjaBazyFile& settings, const std::string& namedFile);
// The answer for settings a command cannot start from: "Błędne ustawienia: " and why; exit code 2.
int BadSettings(const TCommandLine& command, std::FILE* out, const std::string& settingsFile,
                const std::string& why);
// The database name the connection test composes for the suite's system database.
std::string SystemDatabaseName(const TLokalizacjaBazyFile& settings);
