#pragma once
// The About box: name, version, maker and the two contact addresses.
#include <QDialog>

class CLinkButton;
class QLabel;

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    static constexpr char kSalesAddress[] = "sales@vandrel.example";
    static constexpr char kSupportAddress[] = "support@vandrel.example";

    QLabel* m_wndText = nullptr;            // 1053
    CLinkButton* m_wndHomepage = nullptr;   // 1095
    CLinkButton* m_wndSales = nullptr;      // 1093
    CLinkButton* m_wndSupport = nullptr;    // 1096

    // Whether the box was closed through "Software Homepage".
    bool HelpWanted() const { return m_bHelpWanted; }

private:
    void OnHomepage();
    void OnMail(const char* address);

    bool m_bHelpWanted = false;
};
