#pragma once
// Reading a body file for the plain-text preview.
#include <QString>

#include <limits>

// The file as UTF-16 text up to its first NUL unit, line by line: each line (up to a line feed, which
// is dropped) followed by CR LF. Empty for a file that cannot be read. Only the file's first maxUnits
// units are read: a preview shows no more than the start of a body of many megabytes.
QString ReadTextFile(const QString& path, qsizetype maxUnits = std::numeric_limits<qsizetype>::max() / 2);

// Whether a body text holds nothing but control characters (line breaks, tabs, the U+0001 some
// stores keep before a body's end): such a body is no body, and a view would draw boxes for it.
bool IsControlOnlyText(const QString& text);
