/*
 * Finds the per-user configuration directory and, when none is found, a Polish message saying why.
 * XDG_CONFIG_HOME is taken when absolute, else HOME with ".config" added, else the result is
 * empty.
 */
#include "platform/UserDirs.h"

#include <cstdlib>

namespace platform {

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one both give the fallback.
    return v && *v ? std::string(v) : fallback;
}

namespace {
bool Absolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}
} // namespace

std::string UserConfigDir() {
    if (const std::string config = Env("XDG_CONFIG_HOME"); Absolute(config))
        return config;
    // HOME "/home/u" and "/home/u/" both give "/home/u/.config".
    if (const std::string home = Env("HOME"); Absolute(home))
        return (home.back() == '/' ? home : home + "/") + ".config";
    return {};
}

std::string NoUserConfigDirText() {
    // Empty when a directory is known, so the text only says why none is.
    if (!UserConfigDir().empty())
        return {};
    const std::string home = Env("HOME");
    std::string text = "Nie wiadomo, gdzie jest katalog konfiguracji użytkownika: zmienna środowiskowa HOME ";
    text += home.empty() ? "nie jest ustawiona" : "nie jest ścieżką bezwzględną („" + home + "”)";
    if (const std::string config = Env("XDG_CONFIG_HOME"); !config.empty())
        text += ", a XDG_CONFIG_HOME („" + config + "”) nie jest ścieżką bezwzględną i została pominięta";
    return text + ".";
}

} // namespace platform
