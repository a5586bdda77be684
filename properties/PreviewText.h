#pragma once
// Reading a body file for the plain-text preview.
#include <QString>

// The file as UTF-16 text up to its first NUL unit, line by line: each line (up to a line feed, which
// is dropped) followed by CR LF. Empty for a file that cannot be read.
QString ReadTextFile(const QString& path);

// Whether a body text holds nothing but control characters (line breaks, tabs, the U+0001 some
// stores keep before a body's end): such a body is no body, and a view would draw boxes for it.
bool IsControlOnlyText(const QString& text);
