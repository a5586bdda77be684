#pragma once
// The analysis page of the Find dialog in report mode: "Analyse" counts the
// messages of the ticked folders by the report's group and shows every group
// in a table and the ten largest in a bar chart.
#include "platform/FrameworkLists.h"
#include "platform/ItemGrid.h"

#include <QWidget>

class CFindMessageDlg;
class CItemGridView;
class QChart;
class QChartView;
class QLabel;
class QProgressBar;
class QPushButton;

inline constexpr char kAnalyseText[] = "Analyse";
inline constexpr char kStopText[] = "Stop";
inline constexpr char kChartValueAxisTitle[] = "Counts";
constexpr int kChartGroups = 10;

// Largest count first (counts compared unsigned); equal counts keep their
// order, as the store first met them. The names move with their counts.
void SortCountsDescending(CFrameworkList<int32_t>& counts, CStringList& names);

class CAnalyseDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CAnalyseDlg(CFindMessageDlg* findDlg);

    void OnAnalyse();

    QPushButton* GetAnalyseButton() const { return m_btnAnalyse; }
    CItemGrid& GetTable() { return m_table; }
    CItemGridView* GetTableView() const { return m_wndTable; }
    QChart* GetChart() const;
    QChartView* GetChartView() const { return m_wndChart; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpChart();
    void FillResult();

    CFindMessageDlg* m_pFindDlg;
    QPushButton* m_btnAnalyse = nullptr;
    QChartView* m_wndChart = nullptr;
    CItemGrid m_table;
    CItemGridView* m_wndTable = nullptr;
    QProgressBar* m_wndProgress = nullptr;
    QLabel* m_wndWait = nullptr;
};
