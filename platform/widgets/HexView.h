#pragma once
// A small hex viewer: offset, sixteen bytes in hex, the same bytes as text.
// Only the lines in view are painted, so a value of any size costs nothing
// until it is scrolled to.
#include <QAbstractScrollArea>
#include <QByteArray>

class CHexView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kBytesPerLine = 16;

    explicit CHexView(QWidget* parent = nullptr);

    // Replaces the whole content and goes back to the start; 0 clears it.
    void SetData(int count, const uint8_t* bytes);
    const QByteArray& GetData() const { return m_data; }
    // The text of one line as painted ("00000010  41 42 ...  AB...").
    QString LineText(qsizetype line) const;
    qsizetype LineCount() const { return (m_data.size() + kBytesPerLine - 1) / kBytesPerLine; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollBar();

    QByteArray m_data;
};
