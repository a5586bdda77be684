/*
 * A tab pane with the mail preview as its first tab, selected at start, and the advanced
 * properties view as its second.
 */
#include "ui/PellurnMailPreviewViewEX.h"

#include "ui/AdvancePropertyView.h"
#include "ui/PellurnMailPreviewView.h"

CPellurnMailPreviewViewEX::CPellurnMailPreviewViewEX(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("PellurnMailPreviewViewEX"));
    setTabPosition(QTabWidget::North);
    m_pPreview = new CPellurnMailPreviewView(this);
    addTab(m_pPreview, QStringLiteral("Simple View"));
    setCurrentIndex(0);
    m_pProperties = new CAdvancePropertyView(this);
    addTab(m_pProperties, QStringLiteral("Advanced Properties View"));
}
