#pragma once
// Texts from a store file (folder names, subjects, senders) shown in labels and
// tool tips. Qt guesses whether a label or tool tip text is HTML; these texts
// must never be read as markup, or a crafted subject could draw anything or
// pull in images.
#include <QString>

class QLabel;

// A tool tip text that Qt shows exactly as text is, line breaks kept.
QString PlainToolTip(const QString& text);

// Puts text into label as plain text.
void SetPlainText(QLabel* label, const QString& text);
