#pragma once
// The framework-style string calls the engine and the views are written
// against, over QString (UTF-16 like the strings they stand in for).
#include <QString>
#include <cstdarg>

// printf-style formatting. "%I64" (the 64-bit size prefix of the Windows C
// runtime) is accepted as a synonym of "%ll" so format texts keep their form.
// "%s" takes UTF-8 text (qUtf8Printable), "%ls" UTF-16 (qUtf16Printable).
QString Format(const char* format, ...);
QString FormatV(const char* format, va_list args);

// Upper-cases the letters a to z only; every other character stays as it is,
// so searches behave the same whatever the locale.
void MakeUpper(QString& text);
QString UpperAscii(const QString& text);

// Substrings with the framework's clamping: a start before 0 counts as 0, a
// count past the end takes what is there, a start past the end gives "".
QString Mid(const QString& text, qsizetype first);
QString Mid(const QString& text, qsizetype first, qsizetype count);
QString Left(const QString& text, qsizetype count);
QString Right(const QString& text, qsizetype count);

// Index of the first occurrence at or after start, or -1 when absent (also
// for a start past the end).
qsizetype Find(const QString& text, const QString& what, qsizetype start = 0);
qsizetype Find(const QString& text, QChar what, qsizetype start = 0);
// Index of the last occurrence of what, or -1.
qsizetype ReverseFind(const QString& text, QChar what);
