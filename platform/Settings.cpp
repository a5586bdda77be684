/*
 * Keeps the profile's sections and entries as "section/entry" keys of an INI-format QSettings file
 * in the user scope. Each write syncs the file at once and reports through the returned bool
 * whether it could be written.
 */
#include "platform/Settings.h"

CProfileSettings::CProfileSettings(const QString& registryKey, const QString& profileName)
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             registryKey, profileName))
{
}

QString CProfileSettings::Key(const QString& section, const QString& entry)
{
    return section + '/' + entry;
}

int CProfileSettings::GetProfileInt(const QString& section, const QString& entry,
                                    int defaultValue) const
{
    bool ok = false;
    // The ok flag lets a missing entry, or one that does not read as a number such as "abc", give
    // defaultValue instead of 0.
    const int value = m_settings->value(Key(section, entry)).toInt(&ok);
    return ok ? value : defaultValue;
}

bool CProfileSettings::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    m_settings->setValue(Key(section, entry), value);
    // Syncing before status() makes a file that cannot be written show in this call's result
    // rather than in some later one.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QString CProfileSettings::GetProfileString(const QString& section, const QString& entry,
                                           const QString& defaultValue) const
{
    return m_settings->value(Key(section, entry), defaultValue).toString();
}

bool CProfileSettings::WriteProfileString(const QString& section, const QString& entry,
                                          const QString& value)
{
    m_settings->setValue(Key(section, entry), value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
