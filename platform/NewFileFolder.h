#pragma once
// A folder that many new files are written into, one after the other (a
// save run's EML files): it is held open, so that each file is made by its
// name within it, not by resolving the folder's whole path again.
#include <QByteArray>
#include <QString>

class CNewFileFolder
{
public:
    CNewFileFolder() = default;
    ~CNewFileFolder();
    CNewFileFolder(const CNewFileFolder&) = delete;
    CNewFileFolder& operator=(const CNewFileFolder&) = delete;

    // Writes bytes into folder (ending with '/') under stem + extension, or
    // the first free of stem + "(1)" + extension...: the file is made under
    // that name at once (never over anything there, never through a link),
    // written and closed. False, with reason set, when it cannot be written;
    // the file made is removed then. The folder stays held for the next file
    // until another is asked for or it is released.
    bool WriteNumbered(const QString& folder, const QByteArray& bytes, const QString& stem, const QString& extension,
                       QString* finalPath = nullptr, QString* reason = nullptr);
    // The first of stem + extension, stem + "(1)" + extension... that names
    // nothing in folder (ending with '/'), not even a dangling link: the
    // name the next file there is meant to take. A name another program
    // takes after this look is one taken meanwhile. Empty after too many
    // tries.
    QString FreeName(const QString& folder, const QString& stem, const QString& extension);
    // Lets the folder go: one removed and made anew under its name is then
    // the one the next file goes to.
    void Release();

private:
    bool Hold(const QString& folder);

    QString m_strFolder;
    int m_fd = -1;
};

// Makes a new file, private to its owner, at name in the folder open as
// folder (or AT_FDCWD for a path), writes all of bytes into it and closes it.
// 0, or the errno of what failed: EEXIST when something (even a dangling
// link) is at name already; a file made but not written whole is removed.
// created tells whether the failure came after the file was made.
int WriteWholeNewFile(int folder, const QByteArray& name, const QByteArray& bytes, bool& created);

// stem + extension for number 0, else stem + "(number)" + extension: the
// names a new file tries in turn, up to kMaxNumberedTries of them.
QString NumberedName(const QString& stem, const QString& extension, int number);
constexpr int kMaxNumberedTries = 100000;

// The parts of name that NumberedName numbers: the stem before its last
// dot and the extension from there ("7.msg": "7" and ".msg"). A number in
// the stem is part of it ("Report (2019).msg": "Report (2019)"); a name
// without a dot, or with one only in front (".part"), is all stem.
void SplitExtension(const QString& name, QString& stem, QString& extension);

// Longest name made from store text or a file name, in bytes of UTF-8: room
// is left below the system's limit (NAME_MAX, 255 bytes) for a number,
// "(99999)", and the extension of the numbered names.
inline constexpr int kMaxOutputNameBytes = 200;

// The longest start of text that takes at most maxBytes of UTF-8, cut
// between characters (never inside one, nor between a surrogate pair).
QString LeftUtf8Bytes(const QString& text, int maxBytes);

// name at most kMaxOutputNameBytes long, cut from the end of its stem (see
// SplitExtension), so that its extension stays; an extension too long to
// leave a stem is cut with the rest.
QString CapNumberedName(const QString& name);
