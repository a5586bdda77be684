#pragma once
// A mail file's subject and To names as GMime reads them with strict RFC 2047
// rules (an encoded word only between blanks), set here rather than taken from
// the program: an independent reading of what the preview's mail holds.
#include <QString>
#include <QStringList>

struct CStrictHeaders
{
    bool parsed = false;
    QString subject;
    QStringList toNames;
};

CStrictHeaders ReadHeadersStrictly(const QString& emlPath);
