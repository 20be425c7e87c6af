/*
 * Chooses LC_CTYPE: the environment's own when its codeset reads as UTF-8, otherwise C.UTF-8.
 */
#include "platform/Locale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace platform {

namespace {
bool CharacterTypeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}
} // namespace

void UseUtf8CharacterType() {
    if (std::setlocale(LC_CTYPE, "") && CharacterTypeIsUtf8())
        return;
    // Reached also when setlocale rejects the environment's locale outright, not only for a locale
    // with another codeset.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace platform
