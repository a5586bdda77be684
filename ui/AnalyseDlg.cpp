/*
 * Runs the Find dialog's search in report mode and turns the group names and counts it leaves in
 * the dialog's criteria into a table and a bar chart. OnAnalyse toggles the button between Analyse
 * and Stop, runs OnFindNow and then FillResult. FillResult sorts the two parallel lists largest
 * first, adds every group as a table row and the first kChartGroups as bar sets. SetUpChart swaps
 * in a fresh QChart each time, so no series or axis of an earlier run stays. resizeEvent puts the
 * button row on top, the table on the left and the chart in the rest.
 */
#include "ui/AnalyseDlg.h"

#include "ui/FindMessageDlg.h"
#include "ui/MainFrame.h"

#include "platform/widgets/ItemGridView.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QProgressBar>
#include <QValueAxis>
#include <QPushButton>
#include <algorithm>
#include <numeric>
#include <vector>

namespace {

constexpr int kAnalyseId = 1034;
constexpr int kProgressId = 1055;
constexpr int kWaitId = 1069;
constexpr int kTableColumnWidth = 100;
constexpr int kButtonHeight = 24;
constexpr int kMargin = 8;
constexpr char kWaitText[] = "Please wait while current process finish ";

// Rich text that shows the name as it is: markup escaped, blanks kept.
QString LegendText(const QString& name)
{
    return QStringLiteral("<span style=\"white-space:pre\">") + name.toHtmlEscaped() + QStringLiteral("</span>");
}

} // namespace

// Sorts a vector of indices rather than the lists, so each name follows its count. Only the first
// n pairs are reordered, n being the shorter list's length; any tail of the longer list stays
// where it was. Counts are compared as uint32_t, so a negative count sorts as a very large one: -1
// comes before 5.
void SortCountsDescending(CFrameworkList<int32_t>& counts, CStringList& names)
{
    const size_t n = std::min(counts.GetCount(), names.GetCount());
    if (n == 0)
        return;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&counts](size_t a, size_t b) {
        return static_cast<uint32_t>(counts.GetAt(a)) > static_cast<uint32_t>(counts.GetAt(b));
    });
    // The values are copied out first so the writes below never overwrite a value that a later
    // index still has to read.
    std::vector<int32_t> sortedCounts(n);
    std::vector<QString> sortedNames(n);
    for (size_t i = 0; i < n; ++i) {
        sortedCounts[i] = counts.GetAt(order[i]);
        sortedNames[i] = names.GetAt(order[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        counts.SetAt(i, sortedCounts[i]);
        names.SetAt(i, sortedNames[i]);
    }
}

CAnalyseDlg::CAnalyseDlg(CFindMessageDlg* findDlg) : QWidget(findDlg), m_pFindDlg(findDlg)
{
    setObjectName("292");
    m_btnAnalyse = new QPushButton(kAnalyseText, this);
    m_btnAnalyse->setObjectName(QString::number(kAnalyseId));
    connect(m_btnAnalyse, &QPushButton::clicked, this, &CAnalyseDlg::OnAnalyse);
    m_wndProgress = new QProgressBar(this);
    m_wndProgress->setObjectName(QString::number(kProgressId));
    m_wndProgress->hide();
    m_wndWait = new QLabel(kWaitText, this);
    m_wndWait->setObjectName(QString::number(kWaitId));
    m_wndWait->hide();

    m_wndChart = new QChartView(this);
    m_wndChart->setObjectName("500");
    m_wndChart->setRenderHint(QPainter::Antialiasing);
    SetUpChart();

    m_table.InsertColumn(m_pFindDlg->m_strReportColumn1, kTableColumnWidth);
    m_table.InsertColumn("Count", kTableColumnWidth);
    m_wndTable = new CItemGridView(this);
    m_wndTable->SetGrid(&m_table, {}, {});
}

QChart* CAnalyseDlg::GetChart() const
{
    return m_wndChart->chart();
}

// Example: a 900x400 widget gives top 40, height 400-40-8 = 352 and a table width of min(230, 300)
// = 230. The chart then starts at x 246 and is 900-24-230 = 646 wide.
void CAnalyseDlg::resizeEvent(QResizeEvent*)
{
    const int top = kMargin + kButtonHeight + kMargin;
    const int height = qMax(0, this->height() - top - kMargin);
    const int tableWidth = qMin(2 * kTableColumnWidth + 30, width() / 3);
    m_btnAnalyse->setGeometry(kMargin, kMargin, 90, kButtonHeight);
    m_wndWait->setGeometry(110, kMargin, 260, kButtonHeight);
    m_wndTable->setGeometry(kMargin, top, tableWidth, height);
    m_wndChart->setGeometry(2 * kMargin + tableWidth, top, qMax(0, width() - 3 * kMargin - tableWidth), height);
}

// A new chart each run: the series and axes of the last run go with the old one.
void CAnalyseDlg::SetUpChart()
{
    auto* chart = new QChart;
    chart->setTitle(m_pFindDlg->m_strReportTitle);
    chart->legend()->setAlignment(Qt::AlignRight);
    // setChart releases the previous chart without deleting it, so it is deleted here, once the
    // view already holds the new one.
    QChart* old = m_wndChart->chart();
    m_wndChart->setChart(chart);
    delete old;
}

// A click while the label reads Stop only asks the frame to cancel. Otherwise FillResult runs
// right after OnFindNow returns, so it reads whatever counts the search left in the criteria.
void CAnalyseDlg::OnAnalyse()
{
    m_btnAnalyse->setEnabled(true);
    if (m_btnAnalyse->text() == kStopText) {
        if (CMainFrame* frame = m_pFindDlg->GetFrame())
            frame->OnCancelRequest();
        return;
    }
    m_btnAnalyse->setText(kStopText);
    SetUpChart();
    m_table.RemoveAll();
    m_pFindDlg->OnFindNow();
    FillResult();
    m_btnAnalyse->setText(kAnalyseText);
}

// The chart is rebuilt after the sort. The table lists every group, but only the first
// kChartGroups (10) become bar sets. Each set holds one value, so the chart has a single category
// with up to ten side-by-side bars told apart by the legend.
void CAnalyseDlg::FillResult()
{
    CFindCriteria& criteria = m_pFindDlg->m_criteria;
    m_table.RemoveAll();
    SetUpChart();
    SortCountsDescending(criteria.m_groupCounts, criteria.m_groupNames);
    QChart* chart = m_wndChart->chart();
    auto* series = new QBarSeries;
    const size_t n = std::min(criteria.m_groupNames.GetCount(), criteria.m_groupCounts.GetCount());
    for (size_t i = 0; i < n; ++i) {
        const QString& name = criteria.m_groupNames.GetAt(i);
        const int32_t count = criteria.m_groupCounts.GetAt(i);
        if (i < size_t(kChartGroups)) {
            // The legend shows its labels as rich text: a sender's "<address>"
            // would vanish as an unknown tag.
            auto* set = new QBarSet(LegendText(name));
            // The bar plots the count as unsigned, matching the sort, while the table cell below
            // prints the signed value.
            set->append(double(static_cast<uint32_t>(count)));
            series->append(set);
        }
        CItemGridRow row = m_table.CreateRow();
        row.SetText(0, name);
        row.SetText(1, QString::number(count));
        m_table.AddRow(std::move(row), false);
    }
    m_table.Flush();
    chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    // An empty column title becomes a single space so the axis still has one category to put the
    // bars under.
    categories->append(m_pFindDlg->m_strReportColumn1.isEmpty() ? QStringLiteral(" ") : m_pFindDlg->m_strReportColumn1);
    chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* values = new QValueAxis;
    values->setTitleText(kChartValueAxisTitle);
    values->setLabelFormat("%d");
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
    // applyNiceNumbers runs last, once the axis is attached and its range follows the series, to
    // round that range to even tick steps.
    values->applyNiceNumbers();
}
