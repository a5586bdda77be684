#pragma once
// Shows the progress window's status lines and bar, as the engine writes
// them, in a QLabel and a QProgressBar. The widgets follow every change until
// either side is destroyed.
class CProgressCtrl;
class CStaticText;
class QLabel;
class QProgressBar;

void ShowStaticTextIn(CStaticText* line, QLabel* label);
void ShowProgressIn(CProgressCtrl* bar, QProgressBar* widget);
