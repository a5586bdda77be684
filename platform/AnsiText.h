#pragma once
// 8-bit "ANSI" text, read and written as Windows-1252, the code page the
// stores' 8-bit strings and the program's ANSI files were written in.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Every byte maps to one UTF-16 unit. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same value, as Windows' own conversion does, so no byte is ever lost.
QString AnsiToText(QByteArrayView bytes);

// One byte per UTF-16 unit; a character the code page lacks becomes '?'.
QByteArray TextToAnsi(const QString& text);
