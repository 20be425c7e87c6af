#pragma once
// The user's configuration directory, where the per-user registry store and the password file live,
// by the XDG Base Directory rules: $XDG_CONFIG_HOME when it is an absolute path (a relative one is
// ignored, as the rules ask), else $HOME/.config. A home that is not set, or not an absolute path,
// is no home: nothing is then looked for in "/.config" or beside the current directory.

#include <string>

namespace platform {

// The value of an environment variable, fallback when it is not set; set but empty counts as not set.
std::string Env(const char* name, const std::string& fallback = {});

// The directory without a trailing "/"; empty when neither variable names one.
std::string UserConfigDir();
// Why UserConfigDir is empty, in Polish, for the messages of its users (empty when it is not).
std::string NoUserConfigDirText();

} // namespace platform
