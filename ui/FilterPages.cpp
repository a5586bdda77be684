/*
 * Builds the filter page's tabs, each a mode combo over a list of values that one record of the
 * save filter is filled from. Every tab's combo offers three modes, and mode 0 takes everything:
 * it disables the list and makes Collect return at once. In the other modes Collect clears the
 * shared record, writes the mode and copies the list into it, or refuses with a message when
 * nothing usable is listed. The date tab keeps the real days of each range on its rows and
 * compares and collects those days, not the texts it shows.
 */
#include "ui/FilterPages.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/EditListBox.h"
#include "ui/DateRangeDlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr char kIncludeLabel[] = "Include :";
constexpr char kEmptyListText[] = "Please add item in list";
constexpr char kNoTypeSelectedText[] = "Please select item from list";
constexpr char kRangePresentText[] = "This range of date is already present in list.";
// Each date row keeps its first day under this role in column 0 and its second day under the same
// role in column 1; AddRange and Collect read them from there.
constexpr int kFirstDayRole = Qt::UserRole + 1;

// Index 0 of each table is the take-everything mode that every OnModeChange and Collect tests for,
// so the order of entries matters; the chosen index is stored as m_nMode.
const char* const kTextModes[3] = {"All", "Contains", "Does not Contain"};
const char* const kItemTypeModes[3] = {"All", "Selected Only", "Exclude Selected"};
const char* const kDateModes[3] = {"Save all time", "Save between selected date range(s)",
                                   "Do not save between selected date range(s)"};
// Collect stores these texts for the selected rows, so the texts, not the row positions, are what
// the filter carries.
const char* const kItemTypes[] = {"Email", "Calendar", "Task", "Journal", "Notes", "Contacts", "Distribution List"};

void ClearFilter(SaveFilter& filter)
{
    // Assigning a fresh record drops the values of an earlier Collect, so a second Collect does
    // not append to old lists.
    filter = SaveFilter();
}

} // namespace

// The page holds a reference to the caller's record, which must outlive it.
CFilterTabPage::CFilterTabPage(SaveFilter& filter, const char* const modes[3], QWidget* parent)
    : QWidget(parent)
    , m_filter(filter)
{
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("1090"));
    for (int i = 0; i < 3; ++i)
        m_mode->addItem(QString::fromLatin1(modes[i]));
    m_mode->setCurrentIndex(0);
    // Connected only after the first index is set, so no call reaches OnModeChange before the
    // derived page has made its list; each derived constructor calls it itself at its end.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { OnModeChange(); });
}

// A row of the mode combo behind its label, with room for buttons at its right.
static QHBoxLayout* ModeRow(CFilterTabPage* page)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromLatin1(kIncludeLabel), page));
    row->addWidget(page->Mode());
    page->Mode()->setMinimumWidth(260);
    row->addStretch(1);
    return row;
}

CTextFilterPage::CTextFilterPage(SaveFilter& filter, QWidget* parent) : CFilterTabPage(filter, kTextModes, parent)
{
    m_list = new CEditListBox(this);
    m_list->setObjectName(QStringLiteral("1046"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(ModeRow(this));
    layout->addWidget(m_list, 1);
    // Brings the list's enabled state in line with the starting mode 0.
    OnModeChange();
}

void CTextFilterPage::OnModeChange()
{
    m_list->setEnabled(m_mode->currentIndex() != 0);
}

bool CTextFilterPage::Collect()
{
    ClearFilter(m_filter);
    m_filter.m_nMode = m_mode->currentIndex();
    if (m_filter.m_nMode == 0)
        return true;
    // On refusal the record has already been cleared and given the mode, but holds no values.
    if (m_list->GetCount() == 0) {
        AfxMessageBox(QString::fromLatin1(kEmptyListText));
        return false;
    }
    m_filter.m_lstValues = m_list->Texts();
    return true;
}

CItemTypeFilterPage::CItemTypeFilterPage(SaveFilter& filter, QWidget* parent)
    : CFilterTabPage(filter, kItemTypeModes, parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1046"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({QStringLiteral("Item Type")});
    m_list->setColumnWidth(0, 500);
    for (const char* type : kItemTypes)
        new QTreeWidgetItem(m_list, QStringList{QString::fromLatin1(type)});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(ModeRow(this));
    layout->addWidget(m_list, 1);
    OnModeChange();
}

void CItemTypeFilterPage::OnModeChange()
{
    m_list->setEnabled(m_mode->currentIndex() != 0);
}

bool CItemTypeFilterPage::Collect()
{
    ClearFilter(m_filter);
    m_filter.m_nMode = m_mode->currentIndex();
    if (m_filter.m_nMode == 0)
        return true;
    // Selection, not a check box, decides, and rows go in list order: with Task and Notes selected
    // the values are {"Task", "Notes"}.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected())
            m_filter.m_lstValues << m_list->topLevelItem(i)->text(0);
    if (m_filter.m_lstValues.isEmpty()) {
        AfxMessageBox(QString::fromLatin1(kNoTypeSelectedText));
        return false;
    }
    return true;
}

CDateFilterPage::CDateFilterPage(SaveFilter& filter, QWidget* parent) : CFilterTabPage(filter, kDateModes, parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1046"));
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({QStringLiteral("First Date"), QStringLiteral("Second Date")});
    m_list->setColumnWidth(0, 150);
    m_list->setColumnWidth(1, 150);
    m_list->setStyleSheet(QStringLiteral("QTreeWidget::item { border-right: 1px solid #d0d0d0; "
                                         "border-bottom: 1px solid #d0d0d0; }"));
    auto* add = new QPushButton(QStringLiteral("Add Date Range "), this);
    add->setObjectName(QStringLiteral("1034"));
    auto* remove = new QPushButton(QStringLiteral("Remove Date Range"), this);
    remove->setObjectName(QStringLiteral("1035"));
    QHBoxLayout* row = ModeRow(this);
    row->addWidget(add);
    row->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_list, 1);
    connect(add, &QPushButton::clicked, this, &CDateFilterPage::OnAddRange);
    connect(remove, &QPushButton::clicked, this, &CDateFilterPage::OnRemoveRange);
    OnModeChange();
}

void CDateFilterPage::OnModeChange()
{
    m_list->setEnabled(m_mode->currentIndex() != 0);
}

void CDateFilterPage::OnAddRange()
{
    CDateRangeDlg dialog(this);
    // The days are read only when the dialog is accepted; a refused range has already shown its
    // message, so the result is not needed here.
    if (dialog.exec() == QDialog::Accepted)
        AddRange(dialog.m_first->date(), dialog.m_second->date());
}

bool CDateFilterPage::AddRange(const QDate& first, const QDate& second)
{
    // The kept days decide, not the shown texts, so every row is compared.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_list->topLevelItem(i);
        // A range counts as present only when both its days match; the same first day with another
        // second day is added.
        if (row->data(0, kFirstDayRole).toDate() == first && row->data(1, kFirstDayRole).toDate() == second) {
            AfxMessageBox(QString::fromLatin1(kRangePresentText));
            return false;
        }
    }
    auto* row = new QTreeWidgetItem(m_list,
                                    QStringList{CDateRangeDlg::FirstText(first), CDateRangeDlg::SecondText(second)});
    row->setData(0, kFirstDayRole, first);
    row->setData(1, kFirstDayRole, second);
    return true;
}

void CDateFilterPage::OnRemoveRange()
{
    // The selected list is taken before any deletion, and deleting an item takes its row out of
    // the tree.
    for (QTreeWidgetItem* row : m_list->selectedItems())
        delete row;
}

bool CDateFilterPage::Collect()
{
    ClearFilter(m_filter);
    m_filter.m_nMode = m_mode->currentIndex();
    if (m_filter.m_nMode == 0)
        return true;
    if (m_list->topLevelItemCount() == 0) {
        AfxMessageBox(QString::fromLatin1(kEmptyListText));
        return false;
    }
    // The four lists stay parallel, one entry per row in row order: index i of each belongs to the
    // same range, with the first day passed through DayStart and the second through DayEnd.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_list->topLevelItem(i);
        m_filter.m_lstValues << row->text(0);
        m_filter.m_lstValues2 << row->text(1);
        m_filter.m_lstFrom.push_back(DayStart(row->data(0, kFirstDayRole).toDate()));
        m_filter.m_lstTo.push_back(DayEnd(row->data(1, kFirstDayRole).toDate()));
    }
    return true;
}
