#pragma once
// A window of its own that shows one Find result: a preview view that the
// result's store renders into while the Find dialog redirects it there.
#include <QDialog>

class CPellurnMailPreviewView;

class CPreviewHostDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CPreviewHostDlg(QWidget* parent = nullptr);

    // Creates the modeless window and its view; false when the view could not
    // be made (the host then stays empty).
    bool Create();
    CPellurnMailPreviewView* GetView() const { return m_pView; }

    void OnClose();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool CreateHostedView();

    CPellurnMailPreviewView* m_pView = nullptr;
};
