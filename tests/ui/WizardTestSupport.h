#pragma once
// Shared by the wizard tests: the application profile (kept in the test
// configuration folder of UiTestApp), emptied of the wizard's sections before
// and after each test.
#include "UiTestSupport.h"
#include "ui/FrameTexts.h"

#include <QSettings>
#include <QStringList>

class ScratchProfile
{
public:
    explicit ScratchProfile(QStringList sections) : m_sections(std::move(sections))
    {
        UiTestApp();
        Clear();
    }
    ~ScratchProfile() { Clear(); }

    QString Read(const QString& key) const { return Profile().value(key).toString(); }
    bool Has(const QString& key) const { return Profile().contains(key); }
    void Write(const QString& key, const QString& value) { Profile().setValue(key, value); }

private:
    static QSettings Profile()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, kRegistryKey, kProfileName);
    }
    void Clear()
    {
        QSettings profile = Profile();
        for (const QString& section : m_sections)
            profile.remove(section);
    }

    QStringList m_sections;
};
