#pragma once
// Tells the user that PDF output needs Ghostscript, with a link to its
// download page. Every way of closing it ends the PDF choice alike.
#include <QDialog>

class CLinkButton;
class QLabel;
class QPushButton;

class CGhostscriptInfoDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CGhostscriptInfoDlg(QWidget* parent = nullptr);

    static constexpr char kDownloadAddress[] = "https://ghostscript.com/releases/gsdnld.html";

    QLabel* m_wndNeeds = nullptr;
    CLinkButton* m_wndLink = nullptr;  // 1034
    QLabel* m_wndAgain = nullptr;
    QPushButton* m_wndOk = nullptr;    // 1

private:
    void OnLink();
};
