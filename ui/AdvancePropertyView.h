#pragma once
// The "Advanced Properties View": every property of the selected item in a
// grid on the upper half, the chosen row's raw value below as hex, as 8-bit
// text and as UTF-16 text.
#include "platform/PropertyGridModel.h"

#include <QWidget>

class CHexView;
class QPlainTextEdit;
class QTabWidget;
class QTableView;

class CAdvancePropertyView : public QWidget
{
    Q_OBJECT
public:
    explicit CAdvancePropertyView(QWidget* parent = nullptr);

    CPropertyGridModel& GetModel() { return *m_pModel; }
    QTableView* GetGrid() const { return m_pGrid; }
    QTabWidget* GetPreviewTabs() const { return m_pTabs; }
    CHexView* GetHexView() const { return m_pHex; }
    QPlainTextEdit* GetTextPage() const { return m_pText; }
    QPlainTextEdit* GetUnicodeTextPage() const { return m_pUnicodeText; }

    // The grid takes the upper half (height / 2), the value pages the rest.
    void OnSize(int width, int height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnPagesChanged();

    CPropertyGridModel* m_pModel;
    QTableView* m_pGrid;
    QTabWidget* m_pTabs;
    CHexView* m_pHex;
    QPlainTextEdit* m_pText;
    QPlainTextEdit* m_pUnicodeText;
};
