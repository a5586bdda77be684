#pragma once
// An editable list of texts with two buttons: New (key Insert) appends an
// entry and starts editing it, Delete (key Delete) removes the selected one.
// An entry left empty after editing is dropped.
#include <QStringList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QToolButton;

class CEditListBox : public QWidget
{
    Q_OBJECT
public:
    explicit CEditListBox(QWidget* parent = nullptr);

    int GetCount() const;
    QString GetItemText(int index) const;
    QStringList Texts() const;
    // Appends an entry without editing it.
    int AddItem(const QString& text);

    void OnNew();
    void OnDelete();

    QListWidget* List() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEditEnded(QWidget* editor);

    QListWidget* m_list = nullptr;
    QToolButton* m_new = nullptr;
    QToolButton* m_delete = nullptr;
};
