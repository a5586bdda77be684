#pragma once
// The other-items pane (lower left), below the folder tree: it hosts the
// other-items form, which fills it.
#include <QWidget>

class COtherItemForm;

class CPellurnOtherItemView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnOtherItemView(QWidget* parent = nullptr);

    COtherItemForm* GetForm() const { return m_pForm; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    COtherItemForm* m_pForm = nullptr;
};
