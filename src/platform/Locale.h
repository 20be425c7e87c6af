#pragma once
// The character type of the process. The program's texts and file names are UTF-8, as Linux file
// names are; the Firebird client library converts a database file name from the character set of
// LC_CTYPE and back before it opens the file or sends it to a server, and under the C locale fails on
// any Polish letter ("Cannot transliterate character between character sets").

namespace platform {

// Takes the environment's LC_CTYPE when it is UTF-8, otherwise C.UTF-8 (as Qt does for its windows
// under the C locale); the other categories stay as they are. Call it before any thread starts.
void UseUtf8CharacterType();

} // namespace platform
