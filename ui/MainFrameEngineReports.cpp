// The conversion engine's reports during a save run.
#include "export/SaveRun.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"
#include "ui/MainFrame.h"

LRESULT CMainFrame::OnCopyData(WPARAM, LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // Reports outside a save run belong to nobody.
    if (!data || !m_pSavingStore || (data->cbData > 0 && !data->lpData))
        return 0;
    // The running save puts what did not arrive in its end box.
    if (m_pSaveRun)
        m_pSaveRun->OnCopyData(data);
    const QByteArray record = QByteArray::fromRawData(static_cast<const char*>(data->lpData),
                                                      static_cast<qsizetype>(data->cbData));
    if (data->dwData == ENGINE_REPORT_SIZE) {
        int64_t size = 0;
        if (ParseSizeReport(record, size))
            m_pSavingStore->m_nPstSize = size;
    } else if (data->dwData == ENGINE_REPORT_STRINGS) {
        EngineStringsReport report;
        if (ParseStringsReport(record, report)) {
            m_saveReportNames.append(report.first);
            m_saveReportTexts.append(report.second);
        }
    }
    return 0;
}
