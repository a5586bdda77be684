#pragma once
// The application profile: what the registry key "Software\<key>\<profile>"
// held, kept in a QSettings file of the user's configuration folder.
// Sections and entries keep their registry names.
#include <QSettings>
#include <QString>
#include <memory>

class CProfileSettings
{
public:
    CProfileSettings(const QString& registryKey, const QString& profileName);

    int GetProfileInt(const QString& section, const QString& entry, int defaultValue) const;
    bool WriteProfileInt(const QString& section, const QString& entry, int value);
    QString GetProfileString(const QString& section, const QString& entry,
                             const QString& defaultValue = {}) const;
    bool WriteProfileString(const QString& section, const QString& entry, const QString& value);

private:
    static QString Key(const QString& section, const QString& entry);
    std::unique_ptr<QSettings> m_settings;
};
