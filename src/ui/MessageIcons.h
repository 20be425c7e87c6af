#pragma once
// The pictures of the message windows' kinds, drawn by the program itself: asking the style for its
// standard icon scans the desktop's icon themes on the first message of a run, for a picture that
// ends up drawn from Qt's built-in set anyway.

#include "core/UiPort.h"

#include <QIcon>
#include <QPixmap>

// The kind's picture, size pixels square (drawn once per size and kind, kept until the application ends).
QPixmap MessageKindPixmap(TKomRodzajOkna rodzaj, int size);
// The same picture as a window icon, at the sizes a window frame asks for.
QIcon MessageKindIcon(TKomRodzajOkna rodzaj);
