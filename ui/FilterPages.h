#pragma once
// The filter page's six tabs. Each keeps the record of its tab, which
// Collect rebuilds from the controls and which the save run tests items
// against.
#include "export/SaveFilter.h"

#include <QDate>
#include <QWidget>

class CEditListBox;
class QComboBox;
class QPushButton;
class QTreeWidget;

// The mode combo and "Include :" label every tab starts with.
class CFilterTabPage : public QWidget
{
    Q_OBJECT
public:
    CFilterTabPage(SaveFilter& filter, const char* const modes[3], QWidget* parent);

    // TRUE when the tab is valid; a refusal has shown its message.
    virtual bool Collect() = 0;
    virtual void OnModeChange() = 0;
    QComboBox* Mode() const { return m_mode; }

protected:
    SaveFilter& m_filter;
    QComboBox* m_mode = nullptr;
};

// "From", "To", "Subject" and "Folder Name": texts typed into a list.
class CTextFilterPage : public CFilterTabPage
{
    Q_OBJECT
public:
    CTextFilterPage(SaveFilter& filter, QWidget* parent = nullptr);
    bool Collect() override;
    void OnModeChange() override;
    CEditListBox* List() const { return m_list; }

private:
    CEditListBox* m_list = nullptr;
};

class CItemTypeFilterPage : public CFilterTabPage
{
    Q_OBJECT
public:
    CItemTypeFilterPage(SaveFilter& filter, QWidget* parent = nullptr);
    bool Collect() override;
    void OnModeChange() override;
    QTreeWidget* List() const { return m_list; }

private:
    QTreeWidget* m_list = nullptr;
};

class CDateFilterPage : public CFilterTabPage
{
    Q_OBJECT
public:
    CDateFilterPage(SaveFilter& filter, QWidget* parent = nullptr);
    bool Collect() override;
    void OnModeChange() override;
    void OnAddRange();
    void OnRemoveRange();
    // Appends the range of the two days unless the list holds it already
    // (then says so); false when refused.
    bool AddRange(const QDate& first, const QDate& second);
    QTreeWidget* List() const { return m_list; }

private:
    QTreeWidget* m_list = nullptr;
};
