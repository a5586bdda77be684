/*
 * Builds a plain dialog titled "Dialog" that holds only an OK and Cancel button box, whose buttons
 * accept or reject it.
 */
#include "ui/Dialog246.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

CDialog246::CDialog246(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Dialog");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    (new QVBoxLayout(this))->addWidget(buttons);
}
