#pragma once
// The docked "Task Pane": groups of task links, each issuing a command id.
#include <QDockWidget>
#include <QList>

class QVBoxLayout;
class QToolButton;

class CTasksPane : public QDockWidget
{
    Q_OBJECT
public:
    CTasksPane(const QString& caption, QWidget* parent = nullptr);

    void AddGroup(const QString& title);
    void AddTask(const QString& text, int commandId);

    QStringList GroupTitles() const { return m_groupTitles; }
    QList<QToolButton*> Tasks() const { return m_tasks; }

signals:
    void TaskClicked(int commandId);

private:
    QVBoxLayout* m_layout;
    QStringList m_groupTitles;
    QList<QToolButton*> m_tasks;
};
