/*
 * A docked pane whose vertical layout ends in a stretch. AddGroup and AddTask insert bold headings
 * and flat buttons before that stretch, so items stack from the top in call order, and each button
 * emits TaskClicked with its command id.
 */
#include "ui/TasksPane.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

CTasksPane::CTasksPane(const QString& caption, QWidget* parent) : QDockWidget(caption, parent)
{
    setObjectName("TaskPane");
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* content = new QWidget(this);
    m_layout = new QVBoxLayout(content);
    m_layout->addStretch();
    setWidget(content);
}

void CTasksPane::AddGroup(const QString& title)
{
    auto* label = new QLabel(title, widget());
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // Inserting at count() - 1 keeps the stretch as the last item.
    m_layout->insertWidget(m_layout->count() - 1, label);
    m_groupTitles << title;
}

void CTasksPane::AddTask(const QString& text, int commandId)
{
    auto* task = new QToolButton(widget());
    task->setText(text);
    task->setAutoRaise(true);
    task->setProperty("commandId", commandId);
    connect(task, &QToolButton::clicked, this, [this, commandId] { emit TaskClicked(commandId); });
    m_layout->insertWidget(m_layout->count() - 1, task);
    m_tasks << task;
}
