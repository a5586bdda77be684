#pragma once
// A path field that remembers what the user entered, newest first, in the
// application profile, and completes typed text from that list.
#include <QComboBox>
#include <QString>

class CHistoryCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit CHistoryCombo(bool bAllowSortStyle = true, QWidget* parent = nullptr);

    // The sorted style that a dialog layout gives the field: entries loaded from
    // the profile go in alphabetical order, entries added later still go on top.
    void SetSortedStyle(bool sorted);

    QString LoadHistory(const QString& section, const QString& keyPrefix,
                        bool saveRestoreLastCurrent = true, const QString& keyCurItem = QString());
    int AddToHistory(const QString& text);
    void AddCurrentText(bool onlyWhenNotEmpty = true);
    void SaveHistory(bool addCurrentItemToHistory = true);

    int GetMaxHistoryItems() const { return m_nMaxHistoryItems; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEditUpdate(const QString& typed);
    void AddStringSorted(const QString& text);
    QString CurrentKey() const;
    QString EntryKey(int n) const;

    QString m_strSection;
    QString m_strKeyPrefix;
    QString m_strKeyCurItem;
    bool m_bSaveRestoreLastCurrent = true;
    bool m_bAutoComplete;
    bool m_bDoAutoComplete;
    int m_nMaxHistoryItems = 10;
    bool m_bAllowSortStyle;
    bool m_bSortedStyle = false;
};
