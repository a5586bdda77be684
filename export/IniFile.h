#pragma once
// The PDF output's configuration file: sections of "name=value" keys, parsed
// whole on open and written back whole on Save. Section and key names are
// compared without regard to case. The file is UTF-8 (a path need not fit a
// code page) with CR LF line ends, the form the configuration always had.
#include <QFile>
#include <QList>
#include <QString>
#include <memory>

class CIniFile;
class CIniSection;

class CIniKey
{
public:
    CIniKey(CIniSection* section, const QString& name);

    QString GetName() const { return m_strName; }
    QString GetValue() const { return m_strValue; }
    // Stored as given: blanks after '=' belong to the value.
    void SetValue(const QString& value);
    CIniSection* GetSection() const { return m_pSection; }

private:
    QString m_strName;
    QString m_strValue;
    CIniSection* m_pSection;
};

class CIniSection
{
public:
    CIniSection(CIniFile* file, const QString& name);

    CIniKey* FindKey(const QString& name) const;
    // The key of that name, appended when missing; null for a blank name.
    CIniKey* AddKey(const QString& name);
    // The key's value, or "" when the key is missing.
    QString GetValue(const QString& name) const;
    QString GetName() const { return m_strName; }
    void GetKeys(QList<CIniKey*>& keys) const;
    CIniFile* GetFile() const { return m_pFile; }

private:
    CIniFile* m_pFile;
    QString m_strName;
    std::vector<std::unique_ptr<CIniKey>> m_keys;
};

class CIniFile
{
public:
    CIniFile();
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Both show "Missing configuration setting file please re-install the
    // software." and leave no file open when the path cannot be opened.
    bool OpenReadOnly(const QString& path);
    bool OpenReadWrite(const QString& path);
    // Creates the file, emptying an existing one; false (no box) on failure.
    bool Create(const QString& path);
    // Writes every section back into this file from its start and cuts the
    // rest off; with a path, into a new file of that name instead. Writes
    // nothing for a file opened read-only.
    bool Save(const QString& path = QString());
    void Close();
    // Reads the file from its current position into sections and keys.
    bool Parse();

    bool IsOpen() const { return m_file.isOpen(); }
    CIniSection* FindSection(const QString& name) const;
    // The section of that name, appended when missing; null for a blank name.
    CIniSection* AddSection(const QString& name);
    QList<CIniSection*> GetSections() const;

private:
    bool Open(const QString& path, QIODevice::OpenMode mode);
    void DeleteSections();
    QByteArray WrittenForm() const;

    QFile m_file;
    bool m_bReadOnly = false;
    std::vector<std::unique_ptr<CIniSection>> m_sections;
};

inline const QString kMissingConfigurationText =
    QStringLiteral("Missing configuration setting file please re-install the software.");
