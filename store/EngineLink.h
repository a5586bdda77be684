#pragma once
// Client of the conversion engine program. Until the export side starts the
// engine, a link has no window title and Close has nothing to do.
#include <QString>

class CEngineLink
{
public:
    void Close();
    const QString& WindowTitle() const { return m_strWindowTitle; }

private:
    QString m_strWindowTitle;
};
