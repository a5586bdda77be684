#pragma once
// Splits a path, optionally followed by command-line arguments, into drive,
// folder, name and extension, and puts a path together again. On this system
// '/' is the only separator and is kept as it is; there is no drive, so the
// drive part is always empty, and no fixed length limit applies.
#include <QList>
#include <QString>
#include <QStringList>

class CPathParser
{
public:
    struct Switch
    {
        QChar character = '/';
        QString name;
        QString value;
    };

    explicit CPathParser(const QString& path = QString(), bool joinNameIntoFolder = false, bool carriesArgs = false);
    virtual ~CPathParser() = default;

    // drive + folder + name + ("." + extension when there is one).
    QString GetFullPath();
    QString GetDriveFolder() const { return m_strDrive + m_strDir; }
    QString GetNameExt() const { return m_strName + GetDottedExt(); }
    QString GetDottedExt() const { return m_strExt.isEmpty() ? QString() : "." + m_strExt; }
    // Component i of the folder; i < 0 gives the whole folder, past the end nothing.
    QString GetFolderPart(int i);
    int GetFolderPartCount();
    QString GetArgs();
    QString GetSwitchName(int i);
    QString GetSwitchValue(int i);
    int GetSwitchCount();
    // The given text, or the parts put together; with args, the argument text follows.
    QString Build(bool asGiven, bool withArgs);

    QString m_strPath;
    QString m_strDrive;
    QString m_strDir;
    QString m_strName;
    QString m_strExt;
    QString m_strArgs;
    bool m_bRelative = false;
    QString m_strFullPath;

private:
    void SplitFolder();
    void SplitSwitches();
    void StoreSwitch(Switch& pending);
    QString JoinSwitches() const;

    QStringList m_dirParts;
    bool m_bDirSplit = false;
    QList<Switch> m_switches;
    bool m_bSwitchesSplit = false;
};

// path with a separator added unless it is empty or already ends with one.
// Both flavours add '/' here; the flag is kept for the callers that name one.
QString AddPathSeparator(const QString& path, bool forwardSlash = true);
