/*
 * Splits one text into folder, name and extension and, when asked, into a path and a trailing
 * argument text; the pieces can then be put back together. The constructor does all path splitting
 * at once and fills the public fields. Folder components and switches are worked out on first
 * request and cached behind a flag each, so they reflect m_strDir and m_strArgs as they stood at
 * that first call.
 */
#include "ui/PathParser.h"

namespace {

// The argument text starts after the first blank outside double quotes.
qsizetype ArgumentStart(const QString& text)
{
    // Each double quote flips the state, so for "my file.txt" -x the blank found is the one before
    // -x; a text with no unquoted blank gives -1.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ' ' && !quoted)
            return i;
    }
    return -1;
}

QString Unquote(const QString& text)
{
    // Only one surrounding pair comes off, and only when both ends are quotes: "a b" gives a b,
    // while a lone " (size 1) or "a comes back unchanged.
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace

QString AddPathSeparator(const QString& path, bool)
{
    if (path.isEmpty() || path.endsWith('/') || path.endsWith('\\'))
        return path;
    return path + '/';
}

CPathParser::CPathParser(const QString& path, bool joinNameIntoFolder, bool carriesArgs)
    : m_strPath(path)
{
    QString work = path;
    if (carriesArgs) {
        const qsizetype blank = ArgumentStart(work);
        if (blank >= 0) {
            m_strArgs = work.mid(blank + 1);
            work.truncate(blank);
        }
        work = Unquote(work);
    }
    if (work.isEmpty())
        return;
    // Without a slash lastIndexOf gives -1, so the folder is empty and the whole text is the file:
    // /home/u/a.tar.gz gives /home/u/ and a.tar.gz, while report.txt gives an empty folder.
    const qsizetype slash = work.lastIndexOf('/');
    m_strDir = work.left(slash + 1);
    QString file = work.mid(slash + 1);
    // A leading dot starts a hidden name here, not an extension.
    const qsizetype dot = file.lastIndexOf('.');
    QString ext;
    // Only the last dot counts, and a dot at position 0 is not one: a.tar.gz splits into a.tar and
    // .gz, while .profile stays whole with no extension.
    if (dot > 0) {
        ext = file.mid(dot);
        file.truncate(dot);
    }
    if (!m_strDir.isEmpty())
        m_bRelative = !m_strDir.startsWith('/');
    // The file part is taken as the last folder here: /a/b gives folder /a/b/, with name and
    // extension left empty.
    if (joinNameIntoFolder) {
        m_strDir = AddPathSeparator(m_strDir + file + ext);
        return;
    }
    m_strName = file;
    if (!m_strName.isEmpty())
        m_strExt = ext.remove('.');
}

QString CPathParser::GetFullPath()
{
    m_strFullPath = m_strDrive + m_strDir + m_strName + GetDottedExt();
    return m_strFullPath;
}

void CPathParser::SplitFolder()
{
    if (m_bDirSplit)
        return;
    m_bDirSplit = true;
    if (m_strDir.isEmpty())
        return;
    // An absolute folder loses its leading slash and any folder its trailing one before the split:
    // /home/u/ gives home and u (count 2), a/b/ gives a and b, and / gives no parts.
    QString rest = m_bRelative ? m_strDir : m_strDir.mid(1);
    if (rest.endsWith('/'))
        rest.chop(1);
    if (!rest.isEmpty())
        m_dirParts = rest.split('/');
}

QString CPathParser::GetFolderPart(int i)
{
    if (i < 0)
        return m_strDir;
    SplitFolder();
    return i < m_dirParts.size() ? m_dirParts[i] : QString();
}

int CPathParser::GetFolderPartCount()
{
    SplitFolder();
    return int(m_dirParts.size());
}

void CPathParser::StoreSwitch(Switch& pending)
{
    QString name;
    // The last / or - seen becomes the switch character and blanks are dropped, so --verbose is
    // stored as character - and name verbose; pending is then reset, its character back to /.
    for (QChar c : pending.name) {
        if (c == '/' || c == '-')
            pending.character = c;
        else if (c != ' ')
            name += c;
    }
    pending.name = name;
    m_switches.append(pending);
    pending = Switch();
}

// Tokens are cut at blanks; a double quote starts a value that runs to the
// next one. A token starting with '/' or '-' names a switch, any other is the
// value of the pending switch.
void CPathParser::SplitSwitches()
{
    if (m_bSwitchesSplit)
        return;
    m_bSwitchesSplit = true;
    if (m_strArgs.isEmpty())
        return;
    const QString text = m_strArgs.trimmed() + ' ';
    Switch pending;
    bool hasPending = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        QString token;
        bool isValue = false;
        if (text[pos] == '"') {
            const qsizetype close = text.indexOf('"', pos + 1);
            // A quote with no closing one ends the split; the rest of the text is dropped, but a
            // pending switch is still stored after the loop.
            if (close < 0)
                break;
            token = text.mid(pos + 1, close - pos - 1);
            isValue = true;
            pos = close + 1;
        } else {
            const qsizetype blank = text.indexOf(' ', pos);
            token = text.mid(pos, blank - pos);
            pos = blank + 1;
            if (token.isEmpty())
                continue;
            isValue = !(token.startsWith('/') || token.startsWith('-'));
        }
        if (!isValue) {
            if (hasPending)
                StoreSwitch(pending);
            pending.name = token;
            hasPending = true;
            continue;
        }
        // A value with no switch before it is stored with an empty name: -v /o "my file" extra
        // gives (-, v, no value), (/, o, my file) and (/, no name, extra).
        pending.value = token;
        StoreSwitch(pending);
        hasPending = false;
    }
    if (hasPending)
        StoreSwitch(pending);
}

int CPathParser::GetSwitchCount()
{
    SplitSwitches();
    return int(m_switches.size());
}

QString CPathParser::GetSwitchName(int i)
{
    SplitSwitches();
    return i >= 0 && i < m_switches.size() ? m_switches[i].name : QString();
}

QString CPathParser::GetSwitchValue(int i)
{
    SplitSwitches();
    return i >= 0 && i < m_switches.size() ? m_switches[i].value : QString();
}

QString CPathParser::JoinSwitches() const
{
    QString text;
    for (const Switch& entry : m_switches) {
        if (!entry.name.isEmpty())
            text += QString(" %1%2").arg(entry.character).arg(entry.name);
        if (!entry.value.isEmpty())
            text += ' ' + (entry.value.contains(' ') ? '"' + entry.value + '"' : entry.value);
    }
    return text;
}

QString CPathParser::GetArgs()
{
    // Text kept from the constructor wins; the joined switches are used only when m_strArgs was
    // emptied after a split, and are empty otherwise.
    if (!m_strArgs.isEmpty())
        return m_strArgs;
    SplitSwitches();
    QString joined = JoinSwitches();
    while (joined.startsWith(' '))
        joined.remove(0, 1);
    return joined;
}

QString CPathParser::Build(bool asGiven, bool withArgs)
{
    QString text = asGiven ? m_strPath : m_strDrive + m_strDir + m_strName + GetDottedExt();
    if (withArgs) {
        const QString args = GetArgs();
        if (!args.isEmpty())
            text += ' ' + args;
    }
    return text;
}
