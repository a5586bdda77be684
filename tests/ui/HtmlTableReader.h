#pragma once
// Reads the tables of HTML files back with Python's own HTML parser, a
// reader this program does not share: each file's rows, each row's cell texts
// (character references resolved, &nbsp; as U+00A0).
#include <QList>
#include <QStringList>

using HtmlRows = QList<QStringList>;

// One entry per file, in order; an empty list for a file that failed.
QList<HtmlRows> ReadHtmlTables(const QStringList& files);
