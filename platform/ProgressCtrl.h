#pragma once
// The progress bar the engine drives: a range (0 to 100 at start), a
// position, and a step for StepIt. A QProgressBar follows it through the signal.
#include <QObject>

class CProgressCtrl : public QObject
{
    Q_OBJECT
public:
    explicit CProgressCtrl(QObject* parent = nullptr) : QObject(parent) {}

    // An empty or inverted range is refused.
    bool SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Clamps pos to the range; returns the previous position.
    int SetPos(int pos);
    int GetPos() const { return m_pos; }
    // Returns the previous step.
    int SetStep(int step);
    // Advances by the step; past the upper end the bar starts over from the
    // lower end, as the control it stands in for does. Returns the previous position.
    int StepIt();

signals:
    void posChanged(int pos);
    void rangeChanged(int lower, int upper);

private:
    void MoveTo(int pos);

    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    int m_step = 10;
};
