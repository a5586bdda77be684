/*
 * Builds a QListWidget under a bar holding the New and Delete tool buttons; the buttons and the
 * Insert and Delete keys both lead to OnNew and OnDelete. Whenever the delegate closes an editor,
 * OnEditEnded drops every empty entry, so a new entry left blank disappears.
 */
#include "platform/widgets/EditListBox.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

CEditListBox::CEditListBox(QWidget* parent) : QWidget(parent)
{
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The filter sees key presses before the list does, so Insert and Delete can be taken here.
    m_list->installEventFilter(this);
    m_new = new QToolButton(this);
    m_new->setObjectName(QStringLiteral("new"));
    m_new->setText(QStringLiteral("New"));
    m_new->setToolTip(QStringLiteral("New (Insert)"));
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("delete"));
    m_delete->setText(QStringLiteral("Delete"));
    m_delete->setToolTip(QStringLiteral("Delete (Delete)"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    bar->addWidget(m_new);
    bar->addWidget(m_delete);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bar);
    layout->addWidget(m_list, 1);
    connect(m_new, &QToolButton::clicked, this, &CEditListBox::OnNew);
    connect(m_delete, &QToolButton::clicked, this, &CEditListBox::OnDelete);
    connect(m_list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &CEditListBox::OnEditEnded);
}

int CEditListBox::GetCount() const
{
    return m_list->count();
}

QString CEditListBox::GetItemText(int index) const
{
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->text() : QString();
}

QStringList CEditListBox::Texts() const
{
    QStringList texts;
    for (int i = 0; i < m_list->count(); ++i)
        texts << m_list->item(i)->text();
    return texts;
}

int CEditListBox::AddItem(const QString& text)
{
    auto* item = new QListWidgetItem(text, m_list);
    // Without the editable flag, neither the edit triggers nor editItem would open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return m_list->row(item);
}

void CEditListBox::OnNew()
{
    // AddItem returns the appended row, turned back into its item here.
    QListWidgetItem* item = m_list->item(AddItem(QString()));
    m_list->setCurrentItem(item);
    m_list->editItem(item);
}

void CEditListBox::OnDelete()
{
    const int row = m_list->currentRow();
    // currentRow is -1 when no entry is current, and then nothing is removed.
    if (row >= 0)
        delete m_list->takeItem(row);
}

void CEditListBox::OnEditEnded(QWidget*)
{
    // Going from the end keeps the rows still to be checked in place as entries are taken out.
    for (int i = m_list->count() - 1; i >= 0; --i)
        if (m_list->item(i)->text().isEmpty())
            delete m_list->takeItem(i);
}

bool CEditListBox::eventFilter(QObject* watched, QEvent* event)
{
    // A disabled box ignores the keys; a handled key returns true so the list never sees it.
    if (watched == m_list && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            OnNew();
            return true;
        }
        if (key == Qt::Key_Delete) {
            OnDelete();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
