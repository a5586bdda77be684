#pragma once
// Every message box of the program goes through one service, so a test can read
// the texts and answer without a modal loop. The widgets library installs the
// QMessageBox implementation at start-up; until then boxes answer their default.
#include <QString>
#include <QStringList>

#include <functional>

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    // Shows text with caption and the buttons of type; returns the button pressed.
    virtual int Show(const QString& text, const QString& caption, unsigned type) = 0;
    // Shows the box and returns at once; answered (may be empty) gets the
    // button pressed when the user closes it. A box of the same text that is
    // still open is brought to the front instead of opening another. A
    // service without boxes of its own shows it through Show.
    virtual void ShowNoWait(const QString& text, const QString& caption, unsigned type,
                            std::function<void(int)> answered);
    // A box that does not wait and belongs to the operation running now: as
    // ShowNoWait, and CloseRunBoxes closes it.
    virtual void ShowRunNoWait(const QString& text, const QString& caption, unsigned type,
                               std::function<void(int)> answered);
    // The operation has ended: the boxes shown for it by ShowRunNoWait that
    // are still open close, unanswered.
    virtual void CloseRunBoxes() {}
};

// The service in use; never null (a silent one answers IDOK or IDNO).
IMessageBoxService& GetMessageBoxService();

// Installs service (not owned); null restores the silent one. Returns the previous one.
IMessageBoxService* SetMessageBoxService(IMessageBoxService* service);

// A box captioned with the application name. An OK box asked for while the
// window's events are pumped from inside a running operation does not wait:
// a box that waited there would hold the operation until it was closed.
int AfxMessageBox(const QString& text, unsigned type = MB_OK);

// A box captioned with the application name that does not wait for the user
// (see IMessageBoxService::ShowNoWait).
void AfxMessageBoxNoWait(const QString& text, unsigned type = MB_OK, std::function<void(int)> answered = {});

// A box about the operation that runs now: a refusal it causes, or a question
// whose answer acts on it. Asked while the operation pumps the window's
// events, it does not wait, and it closes unanswered when the operation ends
// (AfxCloseRunMessageBoxes): answered later, it would act on whatever runs
// then. Elsewhere it waits, as AfxMessageBox does. answered (may be empty)
// gets the button pressed.
void AfxRunMessageBox(const QString& text, unsigned type = MB_OK, std::function<void(int)> answered = {});

// The operation has ended: its boxes (AfxRunMessageBox) go.
void AfxCloseRunMessageBoxes();

// Records every box and answers from a script (IDYES/IDNO for Yes/No boxes,
// IDOK otherwise); for tests of any subsystem. Installs itself while it lives.
class CRecordingMessageBoxService : public IMessageBoxService
{
public:
    CRecordingMessageBoxService();
    ~CRecordingMessageBoxService() override;

    int Show(const QString& text, const QString& caption, unsigned type) override;
    // Recorded in m_texts as well; answered at once from the script.
    void ShowNoWait(const QString& text, const QString& caption, unsigned type,
                    std::function<void(int)> answered) override;

    QStringList m_texts;
    // The texts of the boxes that did not wait, in order.
    QStringList m_noWaitTexts;
    QStringList m_captions;
    int m_yesNoAnswer = IDYES;

private:
    IMessageBoxService* m_previous;
};
