#pragma once
// Shared by the wizard tests: one QApplication for the suite, and an
// application profile in a temporary folder so the user's settings are never touched.
#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

inline void EnsureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Left alive to the end: destroying it among the exit handlers races Qt's own statics.
    new QApplication(argc, argv);
}

// Points the application profile at a fresh empty folder for one test.
class ScratchProfile
{
public:
    ScratchProfile()
    {
        EnsureApplication();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
        Profile().clear();
    }
    ~ScratchProfile() { Profile().clear(); }

    QString Read(const QString& key) const { return Profile().value(key).toString(); }
    bool Has(const QString& key) const { return Profile().contains(key); }
    void Write(const QString& key, const QString& value) { Profile().setValue(key, value); }

private:
    static QSettings Profile()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "Vandrel VIEWER12p", "Morvent");
    }

    QTemporaryDir m_folder;
};
