/*
 * A base-coloured host whose one child, the other-items form, is resized to fill it on every
 * resize.
 */
#include "ui/PellurnOtherItemView.h"

#include "ui/OtherItemForm.h"

CPellurnOtherItemView::CPellurnOtherItemView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnOtherItemView");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_pForm = new COtherItemForm(this);
    m_pForm->show();
}

void CPellurnOtherItemView::resizeEvent(QResizeEvent*)
{
    m_pForm->setGeometry(rect());
}
