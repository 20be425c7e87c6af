#pragma once
// What a screen reader and a mouse pointer need of the designs' controls beyond what Qt gives: a
// drop-down list named by its label rather than by its current item, and an edit box whose text is
// wider than the box shows its whole text as a tool tip.

#include <QString>

class QComboBox;
class QLineEdit;

// A caption as a screen reader should say it: without the accelerator's '&' and the blanks around it.
QString AccessibleCaption(const QString& caption);

// Names the list for assistive technology. Qt's own interface of a list on Linux answers its current
// item as its name (none at all without a selection); a named list answers this name and keeps the
// item as its value.
void SetListAccessibleName(QComboBox* list, const QString& name);

// From now on the edit box's tool tip is its whole text while that text is wider than the box shows,
// and empty otherwise; it follows every change of text, size and font.
void ShowWholeTextAsToolTip(QLineEdit* edit);
