#pragma once
// A one-line caption on a coloured band, with an optional icon at the left (the
// caption lines of the folder tree and the item list). The text is drawn as
// plain text: folder names come from the store file.
#include <QColor>
#include <QIcon>
#include <QWidget>

class CCaptionStatic : public QWidget
{
    Q_OBJECT
public:
    explicit CCaptionStatic(QWidget* parent = nullptr);

    void SetText(const QString& text);
    void SetIcon(const QIcon& icon);
    QString Text() const { return m_strText; }

    // Where the text starts: after the icon's room when there is an icon.
    QRect TextRect() const;

    QString m_strText;
    QIcon m_hIcon;
    QColor m_clrBack;
    QColor m_clrText;

protected:
    void paintEvent(QPaintEvent* event) override;
};
