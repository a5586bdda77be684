#pragma once
// The preview pane (lower right): mail preview and advanced properties.
#include <QString>
#include <QWidget>

class QLabel;

class CPellurnMailPreviewViewEX : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnMailPreviewViewEX(QWidget* parent = nullptr);

    // The body area, where status texts and the fixed pages appear.
    QWidget* GetBodyDialog() const;
    void ShowStatusText(const QString& text);
    QString GetStatusText() const;
    // One of the fixed pages (progress, completed) by its resource path.
    void ShowPage(const QString& path);
    QString GetPagePath() const { return m_strPagePath; }
    void SetHeaderTexts(const QString& to, const QString& cc, const QString& bcc);
    void SetFromSubjectKind(const QString& from, const QString& subject, int kind, const QString& extra);
    QString GetFromText() const { return m_strFrom; }
    QString GetSubjectText() const { return m_strSubject; }
    void SetDateText(const QString& date);

private:
    QLabel* m_pBody;
    QString m_strPagePath;
    QString m_strTo, m_strCc, m_strBcc, m_strFrom, m_strSubject, m_strExtra, m_strDate;
    int m_nKind = -1;
};
