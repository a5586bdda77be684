#pragma once
// Every message box of the program goes through one service, so a test can read
// the texts and answer without a modal loop. The widgets library installs the
// QMessageBox implementation at start-up; until then boxes answer their default.
#include <QString>
#include <QStringList>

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
};

// The service in use; never null (a silent one answers IDOK or IDNO).
IMessageBoxService& GetMessageBoxService();

// Installs service (not owned); null restores the silent one. Returns the previous one.
IMessageBoxService* SetMessageBoxService(IMessageBoxService* service);

// A box captioned with the application name.
int AfxMessageBox(const QString& text, unsigned type = MB_OK);

// Records every box and answers from a script (IDYES/IDNO for Yes/No boxes,
// IDOK otherwise); for tests of any subsystem. Installs itself while it lives.
class CRecordingMessageBoxService : public IMessageBoxService
{
public:
    CRecordingMessageBoxService();
    ~CRecordingMessageBoxService() override;

    int Show(const QString& text, const QString& caption, unsigned type) override;

    QStringList m_texts;
    QStringList m_captions;
    int m_yesNoAnswer = IDYES;

private:
    IMessageBoxService* m_previous;
};
