#pragma once
// The preview pane (lower right): the tabs "Simple View" (the mail preview)
// and "Advanced Properties View".
#include <QTabWidget>

class CAdvancePropertyView;
class CPellurnMailPreviewView;

class CPellurnMailPreviewViewEX : public QTabWidget
{
    Q_OBJECT
public:
    explicit CPellurnMailPreviewViewEX(QWidget* parent = nullptr);

    CPellurnMailPreviewView* GetPreviewView() const { return m_pPreview; }
    CAdvancePropertyView* GetPropertyView() const { return m_pProperties; }

private:
    CPellurnMailPreviewView* m_pPreview;
    CAdvancePropertyView* m_pProperties;
};
