#pragma once
// Window messages between the program's objects: a message id with two
// parameters, posted (queued) or sent (handled before the call returns). The
// receiver is any QObject whose event() hands CWindowMessageEvent to its
// message map. QtCore only, so the store engine can post as well.
#include <QEvent>
#include <QObject>
#include <cstdint>

using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;

constexpr unsigned WM_COPYDATA = 0x004A;
constexpr unsigned WMU_SELECT_FILE = 0x464;
constexpr unsigned WMU_HELP_CONTEXT = 0x465;
constexpr unsigned WMU_FOLDER_SELECTED = 0x4C8;
constexpr unsigned WMU_ITEM_SELECTED = 0x4C9;
constexpr unsigned WMU_STATUS_TEXT = 0x4CB;
constexpr unsigned WMU_PARSE_QUEUED = 0x52C;
constexpr unsigned WMU_PARSE_FINISHED = 0x5F4;
constexpr unsigned WMU_CANCEL_REQUEST = 0x5F5;

// The block a WM_COPYDATA message points to (lParam): a kind and the bytes,
// valid only while the message is being handled.
struct COPYDATASTRUCT
{
    quintptr dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

class CWindowMessageEvent : public QEvent
{
public:
    CWindowMessageEvent(unsigned message, WPARAM wParam, LPARAM lParam);

    static QEvent::Type EventType();

    unsigned m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
    LRESULT m_result = 0;
    bool m_handled = false;
};

// Queues the message for receiver; false when there is no receiver.
bool PostMessage(QObject* receiver, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers the message now and returns the handler's result (0 when unhandled).
LRESULT SendMessage(QObject* receiver, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);

// The application's main window, the receiver of what other programs report
// (the conversion engine's WM_COPYDATA records). Null until one is set; a
// window that is destroyed reads as null.
void SetMainWindow(QObject* window);
QObject* GetMainWindow();
