/*
 * Shows a property grid over a CPropertyGridModel and, below it, tabs with hex, 8-bit text and
 * UTF-16 text pages. The tab pages follow the grid's current row. A row change goes to the model,
 * and the model's pagesChanged signal makes OnPagesChanged copy the model's hex data and two texts
 * into the pages. Resizing splits the widget between the grid and the tabs by hand rather than
 * through a layout.
 */
#include "ui/AdvancePropertyView.h"

#include "ui/MessageBodyDlg.h"

#include "platform/widgets/HexView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>

namespace {

// Holds one width per model column. A width of 0 hides that column, so the fifth column stays in
// the model but never shows.
constexpr int kColumnWidths[CPropertyGridModel::kColumnCount] = {100, 100, 250, 250, 0};

QPlainTextEdit* NewTextPage(QWidget* parent)
{
    auto* page = new QPlainTextEdit(parent);
    // Both text pages get this same object name, so looking one up by name alone does not tell
    // them apart.
    page->setObjectName(QStringLiteral("1042"));
    page->setReadOnly(true);
    return page;
}

} // namespace

CAdvancePropertyView::CAdvancePropertyView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdvancePropertyView"));
    m_pModel = new CPropertyGridModel(this);
    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("600"));
    m_pHex = new CHexView(m_pTabs);
    m_pText = NewTextPage(m_pTabs);
    m_pUnicodeText = NewTextPage(m_pTabs);
    m_pTabs->addTab(m_pHex, QStringLiteral("Hex Preview"));
    m_pTabs->addTab(m_pText, QStringLiteral("Txt Preview"));
    m_pTabs->addTab(m_pUnicodeText, QStringLiteral("Unicode Txt Preview"));
    m_pGrid = new QTableView(this);
    m_pGrid->setObjectName(QStringLiteral("500"));
    m_pGrid->setModel(m_pModel);
    m_pGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pGrid->verticalHeader()->hide();
    for (int c = 0; c < CPropertyGridModel::kColumnCount; ++c) {
        m_pGrid->setColumnWidth(c, kColumnWidths[c]);
        m_pGrid->setColumnHidden(c, kColumnWidths[c] == 0);
    }
    // An invalid current index, as when the selection is cleared, is not passed on, so the model
    // hears only of real rows; focus returns to the grid either way.
    connect(m_pGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_pModel->OnPropertyRowChanged(current.row());
                m_pGrid->setFocus();
            });
    connect(m_pModel, &CPropertyGridModel::pagesChanged, this, &CAdvancePropertyView::OnPagesChanged);
}

void CAdvancePropertyView::OnPagesChanged()
{
    const QByteArray& data = m_pModel->GetHexData();
    // The hex view takes a length and a byte pointer, so the array's size is narrowed to int and
    // its chars are reinterpreted as unsigned bytes.
    m_pHex->SetData(static_cast<int>(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
    m_pText->setPlainText(EditControlText(m_pModel->GetText()));
    m_pUnicodeText->setPlainText(EditControlText(m_pModel->GetUnicodeText()));
}

void CAdvancePropertyView::OnSize(int width, int height)
{
    // With a height of 301, the grid gets 150 and the tabs start at 150 with 151, so the odd pixel
    // goes to the tabs and the two always cover the full height.
    m_pGrid->setGeometry(0, 0, width, height / 2);
    m_pTabs->setGeometry(0, height / 2, width, height - height / 2);
}

void CAdvancePropertyView::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first, then the children are placed for the new size.
    QWidget::resizeEvent(event);
    OnSize(width(), height());
}
