/*
 * A combo box that keeps a list of typed entries in the application profile, under keys made from
 * a prefix and a number. LoadHistory fills the list and may restore the last current text.
 * AddToHistory puts an entry on top without duplicates. SaveHistory writes the list back and
 * deletes any leftover numbered keys. While the user types, the first entry that starts with the
 * typed text fills in the rest, selected so that more typing replaces it; Delete and Backspace
 * switch this off for the edit they cause.
 */
#include "ui/HistoryCombo.h"

#include "ui/FrameTexts.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>

#include <memory>

namespace {

constexpr bool kDefaultAutoComplete = true;
// Stale entries beyond the list are cleared up to this key number.
constexpr int kStaleEntryLimit = 1000;
constexpr char kDefaultCurrentKey[] = "Last";

// The application profile, in the same file as the program's other settings.
// Read directly rather than through the profile class, because stale history
// entries must be deleted, not blanked.
std::unique_ptr<QSettings> OpenProfile()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kRegistryKey,
                                       kProfileName);
}

QString ReadProfileString(const QString& section, const QString& key)
{
    const auto profile = OpenProfile();
    return profile->value(section + '/' + key).toString();
}

// The registry kept only the blank character as padding; tabs stay.
QString TrimBlanks(const QString& text)
{
    // Example: "  a\tb " becomes "a\tb".
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == ' ')
        ++first;
    while (last > first && text[last - 1] == ' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

CHistoryCombo::CHistoryCombo(bool bAllowSortStyle, QWidget* parent)
    : QComboBox(parent)
    , m_bAutoComplete(kDefaultAutoComplete)
    , m_bDoAutoComplete(kDefaultAutoComplete)
    , m_bAllowSortStyle(bAllowSortStyle)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Completion is our own (first entry with the typed prefix, rest highlighted).
    setCompleter(nullptr);
    lineEdit()->installEventFilter(this);
    installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &CHistoryCombo::OnEditUpdate);
}

void CHistoryCombo::SetSortedStyle(bool sorted)
{
    m_bSortedStyle = sorted;
}

QString CHistoryCombo::CurrentKey() const
{
    if (!m_strKeyCurItem.isEmpty())
        return m_strKeyCurItem;
    // The current text's key is keyCurItem when one was given, else the prefix itself (entries are
    // "prefix0", "prefix1" and so on, so the keys do not clash), else "Last".
    return m_strKeyPrefix.isEmpty() ? QString(kDefaultCurrentKey) : m_strKeyPrefix;
}

QString CHistoryCombo::EntryKey(int n) const
{
    // Prefix "Path" with n = 2 gives "Path2".
    return m_strKeyPrefix + QString::number(n);
}

void CHistoryCombo::AddStringSorted(const QString& text)
{
    int at = count();
    if (m_bSortedStyle) {
        at = 0;
        // Each new entry goes after every entry that compares equal or lower ignoring case, so
        // entries that differ only by case keep their profile order.
        while (at < count() && itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
            ++at;
    }
    insertItem(at, text);
}

QString CHistoryCombo::LoadHistory(const QString& section, const QString& keyPrefix,
                                   bool saveRestoreLastCurrent, const QString& keyCurItem)
{
    // With no section or prefix, the list and the stored keys are left as they were and the result
    // is empty.
    if (section.isEmpty() || keyPrefix.isEmpty())
        return {};
    clear();
    m_strSection = section;
    m_strKeyPrefix = keyPrefix;
    m_strKeyCurItem = keyCurItem;
    m_bSaveRestoreLastCurrent = saveRestoreLastCurrent;

    for (int n = 0; n < m_nMaxHistoryItems; ++n) {
        const QString entry = ReadProfileString(m_strSection, EntryKey(n));
        // The first empty or missing key ends the load, so entries after a gap are never read.
        if (entry.isEmpty())
            break;
        AddStringSorted(entry);
    }
    // Loading fills the list only; the edit field keeps no entry of it.
    setCurrentIndex(-1);
    QString current;
    if (m_bSaveRestoreLastCurrent) {
        current = ReadProfileString(m_strSection, CurrentKey());
        if (!current.isEmpty()) {
            // MatchFixedString compares the whole text ignoring case. A stored text that is not in
            // the list still shows in the edit field.
            const int found = findText(current, Qt::MatchFixedString);
            if (found >= 0)
                setCurrentIndex(found);
            else if (isEditable())
                setEditText(current);
        }
    }
    return current;
}

int CHistoryCombo::AddToHistory(const QString& text)
{
    const QString entry = TrimBlanks(text);
    // The new entry goes on top first; afterwards only the first other entry equal to it ignoring
    // case is removed. The result is always index 0.
    insertItem(0, entry);
    for (int i = 1; i < count(); ++i) {
        if (itemText(i).compare(entry, Qt::CaseInsensitive) == 0) {
            removeItem(i);
            break;
        }
    }
    // Removing index m_nMaxHistoryItems again and again drops the oldest entries until the list
    // holds the maximum.
    while (count() > m_nMaxHistoryItems)
        removeItem(m_nMaxHistoryItems);
    setCurrentIndex(0);
    return 0;
}

void CHistoryCombo::AddCurrentText(bool onlyWhenNotEmpty)
{
    const QString text = currentText();
    if (onlyWhenNotEmpty && text.isEmpty())
        return;
    AddToHistory(text);
}

void CHistoryCombo::SaveHistory(bool addCurrentItemToHistory)
{
    if (m_strSection.isEmpty())
        return;
    if (addCurrentItemToHistory)
        AddCurrentText(true);

    const auto profile = OpenProfile();
    profile->beginGroup(m_strSection);
    // At most m_nMaxHistoryItems + 1 entries are written, numbered from 0.
    const int n = qMin(count(), m_nMaxHistoryItems + 1);
    for (int i = 0; i < n; ++i)
        profile->setValue(EntryKey(i), itemText(i));
    // Keys from n upward are deleted until the first key that is missing or empty, and at most up
    // to key 999.
    for (int i = n; i < kStaleEntryLimit; ++i) {
        if (profile->value(EntryKey(i)).toString().isEmpty())
            break;
        profile->remove(EntryKey(i));
    }
    if (m_bSaveRestoreLastCurrent)
        profile->setValue(CurrentKey(), currentText());
    profile->endGroup();
}

bool CHistoryCombo::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on both the combo and its line edit, so every key press is seen
    // before the edit's own textEdited signal.
    if (event->type() == QEvent::KeyPress && m_bAutoComplete) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        m_bDoAutoComplete = key != Qt::Key_Delete && key != Qt::Key_Backspace;
    }
    return QComboBox::eventFilter(watched, event);
}

void CHistoryCombo::OnEditUpdate(const QString& typed)
{
    if (!m_bAutoComplete || !m_bDoAutoComplete || typed.isEmpty())
        return;
    QLineEdit* edit = lineEdit();
    const int length = int(typed.size());
    const bool hadSelection = edit->hasSelectedText();
    // The selection, or just the cursor position, is read before completion changes the text.
    const int selStart = hadSelection ? edit->selectionStart() : edit->cursorPosition();
    const int selEnd = hadSelection ? selStart + int(edit->selectedText().size()) : selStart;

    // Paths differ by letter case here: an entry matched ignoring case would
    // change what was typed into another, perhaps missing, path.
    const int found = findText(typed, Qt::MatchStartsWith | Qt::MatchCaseSensitive);
    if (found >= 0) {
        setCurrentIndex(found);
        setEditText(itemText(found));
    } else {
        edit->setText(typed);
    }
    // Example: "ab" typed with the cursor at 2 and an entry "abc". Then selStart = selEnd = 2,
    // which is not below length 2, so "c" from 2 to the end is selected. When selEnd < length, the
    // user's own selection is restored instead.
    if (selEnd < length)
        edit->setSelection(selStart, selEnd - selStart);
    else
        edit->setSelection(length, int(edit->text().size()) - length);
}
