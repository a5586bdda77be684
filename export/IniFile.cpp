/*
 * Keeps a configuration file in memory as sections in file order, each owning its keys in file
 * order. Opening reads and parses the whole file, and lookups trim names and ignore case. Save
 * rebuilds the text from these lists and writes it either over the open file or, through
 * QSaveFile, to another path. The raw section and key pointers handed out stay valid only until
 * Close, Parse or destruction clears the owning vectors.
 */
#include "export/IniFile.h"

#include "platform/MessageBoxService.h"

#include <QSaveFile>

// The name is trimmed here, so "Path " and "Path" become the same key.
CIniKey::CIniKey(CIniSection* section, const QString& name)
    : m_strName(name.trimmed())
    , m_pSection(section)
{
}

void CIniKey::SetValue(const QString& value)
{
    m_strValue = value;
}

CIniSection::CIniSection(CIniFile* file, const QString& name)
    : m_pFile(file)
    , m_strName(name.trimmed())
{
}

CIniKey* CIniSection::FindKey(const QString& name) const
{
    const QString wanted = name.trimmed();
    for (const auto& key : m_keys) {
        if (key->GetName().compare(wanted, Qt::CaseInsensitive) == 0)
            return key.get();
    }
    return nullptr;
}

CIniKey* CIniSection::AddKey(const QString& name)
{
    if (name.trimmed().isEmpty())
        return nullptr;
    // A repeated name returns the existing key. For "Path=a" followed by "path=b", Parse keeps one
    // key "Path" whose value is "b".
    if (CIniKey* key = FindKey(name))
        return key;
    m_keys.push_back(std::make_unique<CIniKey>(this, name));
    return m_keys.back().get();
}

QString CIniSection::GetValue(const QString& name) const
{
    const CIniKey* key = FindKey(name);
    return key ? key->GetValue() : QString();
}

void CIniSection::GetKeys(QList<CIniKey*>& keys) const
{
    for (const auto& key : m_keys)
        keys.append(key.get());
}

CIniFile::CIniFile() = default;

CIniFile::~CIniFile()
{
    Close();
}

bool CIniFile::Open(const QString& path, QIODevice::OpenMode mode)
{
    // Closing first drops the old sections and file even when the new open fails.
    Close();
    m_file.setFileName(path);
    if (path.isEmpty() || !m_file.open(mode)) {
        AfxMessageBox(kMissingConfigurationText);
        return false;
    }
    return Parse();
}

bool CIniFile::OpenReadOnly(const QString& path)
{
    // The flag is set before opening, so a later Save writes nothing.
    m_bReadOnly = true;
    return Open(path, QIODevice::ReadOnly);
}

bool CIniFile::OpenReadWrite(const QString& path)
{
    m_bReadOnly = false;
    // ExistingOnly stops a missing file from being created.
    return Open(path, QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

bool CIniFile::Create(const QString& path)
{
    Close();
    m_bReadOnly = false;
    m_file.setFileName(path);
    if (path.isEmpty() || !m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    return Parse();
}

bool CIniFile::Parse()
{
    DeleteSections();
    const QByteArray bytes = m_file.readAll();
    // On a read error nothing is kept and no file stays open.
    if (m_file.error() != QFileDevice::NoError) {
        Close();
        return false;
    }
    CIniSection* current = nullptr;
    for (const QString& rawLine : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        // Trimming removes the CR of CR LF, and also any trailing blanks of a value.
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.lastIndexOf(QLatin1Char(']')) == line.size() - 1) {
            // For "[]", AddSection returns null, so the keys after it are skipped until the next
            // valid header.
            current = AddSection(line.mid(1, line.size() - 2));
            continue;
        }
        // A result of -1 means there is no '=', and 0 means the key name is empty; both lines are
        // skipped. For "Path = x", the name becomes "Path" and the value " x".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A key before the first section header has nowhere to go.
        if (equals <= 0 || !current)
            continue;
        if (CIniKey* key = current->AddKey(line.left(equals)))
            key->SetValue(line.mid(equals + 1));
    }
    return true;
}

QByteArray CIniFile::WrittenForm() const
{
    QByteArray bytes;
    for (const auto& section : m_sections) {
        // Sections and keys are written in the order they were added, as UTF-8 with CR LF line
        // ends.
        bytes += '[' + section->GetName().toUtf8() + "]\r\n";
        QList<CIniKey*> keys;
        section->GetKeys(keys);
        for (const CIniKey* key : keys)
            bytes += key->GetName().toUtf8() + '=' + key->GetValue().toUtf8() + "\r\n";
    }
    return bytes;
}

bool CIniFile::Save(const QString& path)
{
    if (m_bReadOnly)
        return true;
    if (!path.isEmpty()) {
        QSaveFile copy(path);
        // QSaveFile only replaces the target on commit, and the open file is left untouched.
        return copy.open(QIODevice::WriteOnly) && copy.write(WrittenForm()) >= 0 && copy.commit();
    }
    // Emptying the file before writing keeps a shorter text from leaving old bytes behind it.
    if (!m_file.isOpen() || !m_file.seek(0) || !m_file.resize(0))
        return false;
    const QByteArray bytes = WrittenForm();
    return m_file.write(bytes) == bytes.size() && m_file.flush();
}

void CIniFile::Close()
{
    DeleteSections();
    if (m_file.isOpen())
        m_file.close();
}

void CIniFile::DeleteSections()
{
    // Destroying the sections also destroys their keys, so every pointer handed out earlier
    // dangles.
    m_sections.clear();
}

CIniSection* CIniFile::FindSection(const QString& name) const
{
    const QString wanted = name.trimmed();
    for (const auto& section : m_sections) {
        if (section->GetName().compare(wanted, Qt::CaseInsensitive) == 0)
            return section.get();
    }
    return nullptr;
}

CIniSection* CIniFile::AddSection(const QString& name)
{
    if (name.trimmed().isEmpty())
        return nullptr;
    if (CIniSection* section = FindSection(name))
        return section;
    m_sections.push_back(std::make_unique<CIniSection>(this, name));
    return m_sections.back().get();
}

QList<CIniSection*> CIniFile::GetSections() const
{
    QList<CIniSection*> sections;
    for (const auto& section : m_sections)
        sections.append(section.get());
    return sections;
}
