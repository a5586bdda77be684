#pragma once
// One temporary file that must be gone when the current item's work ends,
// however it ends.
#include <QFile>
#include <QString>

class CTempFileName
{
public:
    explicit CTempFileName(const QString& path) : m_strPath(path) {}
    ~CTempFileName()
    {
        if (!m_strPath.isEmpty())
            QFile::remove(m_strPath);
    }
    CTempFileName(const CTempFileName&) = delete;
    CTempFileName& operator=(const CTempFileName&) = delete;

private:
    QString m_strPath;
};
