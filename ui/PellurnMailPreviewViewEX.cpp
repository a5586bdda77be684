#include "ui/PellurnMailPreviewViewEX.h"

#include <QLabel>
#include <QVBoxLayout>

CPellurnMailPreviewViewEX::CPellurnMailPreviewViewEX(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnMailPreviewViewEX");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_pBody = new QLabel(this);
    m_pBody->setObjectName("bodyDialog");
    m_pBody->setTextFormat(Qt::PlainText);
    m_pBody->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pBody);
}

QWidget* CPellurnMailPreviewViewEX::GetBodyDialog() const
{
    return m_pBody;
}

void CPellurnMailPreviewViewEX::ShowStatusText(const QString& text)
{
    m_pBody->setText(text);
    m_pBody->update();
}

QString CPellurnMailPreviewViewEX::GetStatusText() const
{
    return m_pBody->text();
}

void CPellurnMailPreviewViewEX::ShowPage(const QString& path)
{
    m_strPagePath = path;
    update();
}

void CPellurnMailPreviewViewEX::SetHeaderTexts(const QString& to, const QString& cc, const QString& bcc)
{
    m_strTo = to;
    m_strCc = cc;
    m_strBcc = bcc;
    update();
}

void CPellurnMailPreviewViewEX::SetFromSubjectKind(const QString& from, const QString& subject, int kind,
                                                   const QString& extra)
{
    m_strFrom = from;
    m_strSubject = subject;
    m_nKind = kind;
    m_strExtra = extra;
    update();
}

void CPellurnMailPreviewViewEX::SetDateText(const QString& date)
{
    m_strDate = date;
    update();
}
