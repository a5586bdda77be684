#pragma once
// "Search OST File(s)": finds OST files under a folder the user names and
// hands the chosen one back. The walk runs inside the Search handler; the
// finder's callback pumps the waiting events, so the window paints and the
// button (reading "Stop" meanwhile) ends the walk.
#include "ui/OstFileFinder.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

class CBrowsePathEdit;
class CBusyIndicator;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

inline constexpr char kOstSearchCaption[] = "Search OST File(s)";
inline constexpr char kOstSearchIntroText[] =
    "Click Browse button to select and list the path for .OST file. After path selection, click Search button to "
    "locate the .OST file(s).";
inline constexpr char kOstSearchNoneFoundText[] =
    "No file found. Please select different location and click the Search button";
inline constexpr char kOstSearchFoundText[] =
    "Please select the path for searching, using the Browse button and click the Search button";
inline constexpr char kOstSearchNoPathText[] = "Please select path using Browse button.";
inline constexpr char kOstSearchBadPathText[] = "Please select valid path using Browse button.";
inline constexpr char kOstSearchNoSelectionText[] = "Please select file from list.";

class COstSearchDlg : public QDialog
{
    Q_OBJECT
public:
    explicit COstSearchDlg(QWidget* parent = nullptr);

    void OnSearch();
    void OnBrowse();
    void OnOK();
    bool IsSearching() const { return m_bRunning; }

    static constexpr qint64 kPumpIntervalMs = 15;

    // The folder searched; after OK the chosen file.
    QString m_strPath;

    void accept() override { OnOK(); }
    // Closing the window while the walk runs stops the walk first; the window
    // closes when the walk has ended.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void OstSearchCallback(COstFileFinder* finder, int code, void* dialog);
    void CreateControls();
    void LayOutControls();
    void RunSearch();
    void SetSearching(bool searching);
    void OnTimer();

    QLabel* m_wndStatus = nullptr;
    QLineEdit* m_wndFolder = nullptr;
    QPushButton* m_wndBrowse = nullptr;
    QPushButton* m_wndSearch = nullptr;
    QTableWidget* m_wndList = nullptr;
    QProgressBar* m_wndProgress = nullptr;
    CBusyIndicator* m_wndAnimation = nullptr;
    QPushButton* m_wndOK = nullptr;
    QPushButton* m_wndCancel = nullptr;
    CBrowsePathEdit* m_wndCarrier = nullptr;
    COstFileFinder m_finder;
    QTimer m_timer;
    bool m_bRunning = false;
    bool m_bCloseRequested = false;
    QElapsedTimer m_sincePump;
};

void OstSearchCallback(COstFileFinder* finder, int code, void* dialog);
