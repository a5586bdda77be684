#pragma once
// A plain "Dialog" with OK and Cancel. The main frame keeps one as a member and
// never shows it.
#include <QDialog>

class CDialog246 : public QDialog
{
    Q_OBJECT
public:
    explicit CDialog246(QWidget* parent = nullptr);
};
