#pragma once
// The wizard sheet that hosts the Select File wizard and the saving wizard.
// Pages check their input on Next and Finish; a failure is told in an OK box
// and the page stays as it was.
#include <QSet>
#include <QString>
#include <QWizard>
#include <QWizardPage>

class QLineEdit;

class CDravoPropSheet : public QWizard
{
    Q_OBJECT
public:
    // What DoModal gives for Finish; any other value (IDCANCEL) means the user cancelled.
    static constexpr int ID_WIZFINISH = 12325;

    CDravoPropSheet(const QString& caption, QWidget* parent = nullptr, int startPage = 0);

    // Pages are numbered in the order they are added, from 0.
    int AddPage(QWizardPage* page);
    int DoModal();
    // A page that ends the wizard: it offers Finish, never Next, whatever
    // pages follow it in the sheet.
    void SetLastPage(int id) { m_lastPages.insert(id); }
    int nextId() const override;

    // Set and read by the saving wizard's pages.
    bool m_bOutlookTarget = false;
    bool m_bStoreFileTarget = false;

private:
    void OnPageChanged(int id);

    int m_nStartPage;
    QSet<int> m_lastPages;
};

// A page of the sheet: OnSetActive runs each time the page is shown, whether
// reached by Next or by Back.
class CSheetPage : public QWizardPage
{
    Q_OBJECT
public:
    using QWizardPage::QWizardPage;
    virtual void OnSetActive() {}

protected:
    CDravoPropSheet* Sheet() const;
    void ShowMessage(const QString& text) const;
    // The saving pages' light blue ground, RGB(213, 228, 242).
    void UseSavingPageBrush();
    static void UseBoldFont(QWidget* widget);
    // A field only Browse fills: read-only, and drawn as the style draws a
    // field the user cannot type into, its text still dark and selectable.
    static void UseReadOnlyLook(QLineEdit* edit);
};
