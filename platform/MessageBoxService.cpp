/*
 * Routes each box through one replaceable service, which starts out silent. AfxMessageBox and
 * AfxRunMessageBox check IsInsideMessagePump to decide whether a box may wait. The base ShowNoWait
 * and ShowRunNoWait fall back to a blocking Show followed by the callback. The recording service
 * installs itself in its constructor and puts back the previous service in its destructor, so
 * recorders must be destroyed in reverse order of creation.
 */
#include "platform/MessageBoxService.h"
#include "platform/MessagePumpScope.h"

#include <QCoreApplication>

namespace {

class CSilentMessageBoxService : public IMessageBoxService
{
public:
    int Show(const QString&, const QString&, unsigned type) override
    {
        // The silent service declines every Yes/No box and acknowledges every other box.
        return type == MB_YESNO ? IDNO : IDOK;
    }
};

CSilentMessageBoxService g_silentService;
IMessageBoxService* g_service = &g_silentService;

} // namespace

IMessageBoxService& GetMessageBoxService()
{
    return *g_service;
}

IMessageBoxService* SetMessageBoxService(IMessageBoxService* service)
{
    IMessageBoxService* previous = g_service;
    // Passing null reinstalls the silent service, so GetMessageBoxService never dereferences null.
    g_service = service ? service : &g_silentService;
    return previous;
}

void IMessageBoxService::ShowNoWait(const QString& text, const QString& caption, unsigned type,
                                    std::function<void(int)> answered)
{
    const int answer = Show(text, caption, type);
    if (answered)
        answered(answer);
}

void IMessageBoxService::ShowRunNoWait(const QString& text, const QString& caption, unsigned type,
                                       std::function<void(int)> answered)
{
    ShowNoWait(text, caption, type, std::move(answered));
}

int AfxMessageBox(const QString& text, unsigned type)
{
    // Only an MB_OK box is turned into one that does not wait, because it has just one possible
    // answer; the IDOK returned is what such a box would answer.
    if (type == MB_OK && IsInsideMessagePump()) {
        AfxMessageBoxNoWait(text);
        return IDOK;
    }
    return GetMessageBoxService().Show(text, QCoreApplication::applicationName(), type);
}

void AfxMessageBoxNoWait(const QString& text, unsigned type, std::function<void(int)> answered)
{
    GetMessageBoxService().ShowNoWait(text, QCoreApplication::applicationName(), type, std::move(answered));
}

void AfxRunMessageBox(const QString& text, unsigned type, std::function<void(int)> answered)
{
    // Outside a pump the box waits, and answered runs before the call returns.
    if (!IsInsideMessagePump()) {
        const int answer = GetMessageBoxService().Show(text, QCoreApplication::applicationName(), type);
        if (answered)
            answered(answer);
        return;
    }
    GetMessageBoxService().ShowRunNoWait(text, QCoreApplication::applicationName(), type, std::move(answered));
}

void AfxCloseRunMessageBoxes()
{
    GetMessageBoxService().CloseRunBoxes();
}

// The previous service is captured here so the destructor can restore it.
CRecordingMessageBoxService::CRecordingMessageBoxService()
    : m_previous(SetMessageBoxService(this))
{
}

CRecordingMessageBoxService::~CRecordingMessageBoxService()
{
    SetMessageBoxService(m_previous);
}

int CRecordingMessageBoxService::Show(const QString& text, const QString& caption, unsigned type)
{
    m_texts << text;
    m_captions << caption;
    return type == MB_YESNO ? m_yesNoAnswer : IDOK;
}

void CRecordingMessageBoxService::ShowNoWait(const QString& text, const QString& caption, unsigned type,
                                             std::function<void(int)> answered)
{
    m_noWaitTexts << text;
    // The base ShowNoWait calls the overridden Show, so the text is also added to m_texts and
    // m_captions, and the answer comes from the script.
    IMessageBoxService::ShowNoWait(text, caption, type, std::move(answered));
}
