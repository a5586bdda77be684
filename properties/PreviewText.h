#pragma once
// Reading a body file for the plain-text preview.
#include <QString>

// The file as UTF-16 text up to its first NUL unit, line by line: each line (up to a line feed, which
// is dropped) followed by CR LF. Empty for a file that cannot be read.
QString ReadTextFile(const QString& path);
