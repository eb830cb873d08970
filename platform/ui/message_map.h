// Message maps: each class that handles messages lists them in a table, and a message goes to
// the first matching row, searching the class's own table before its base's, in table order.
#pragma once

#include "platform/core/wintypes.h"

#include <functional>
#include <initializer_list>
#include <vector>

// Window messages the dialog layer produces or handles.
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high)
{
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned LOWORD(WPARAM v) { return static_cast<unsigned>(v & 0xFFFFu); }
constexpr unsigned HIWORD(WPARAM v) { return static_cast<unsigned>((v >> 16) & 0xFFFFu); }

class CCmdTarget;

namespace corvid {

// One row: which message (and for WM_COMMAND which notification from which control) and the
// handler, which receives the message's parameters and gives its result.
struct MessageMapEntry {
    UINT message;
    UINT code; // WM_COMMAND only: the notification code
    int id;    // WM_COMMAND only: the control or command identifier
    std::function<LRESULT(CCmdTarget&, WPARAM, LPARAM)> handler;
};

struct MessageMap {
    const MessageMap* base;
    std::vector<MessageMapEntry> entries;
};

template <class T>
MessageMapEntry CommandEntry(UINT code, int id, void (T::*fn)())
{
    return {WM_COMMAND, code, id, [fn](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T&>(target).*fn)();
                return 0;
            }};
}

template <class T>
MessageMapEntry MessageEntry(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM))
{
    return {message, 0, 0,
            [fn](CCmdTarget& target, WPARAM w, LPARAM l) -> LRESULT { return (static_cast<T&>(target).*fn)(w, l); }};
}

template <class T>
MessageMapEntry VoidEntry(UINT message, void (T::*fn)())
{
    return {message, 0, 0, [fn](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T&>(target).*fn)();
                return 0;
            }};
}

template <class T, class R>
MessageMapEntry HandleEntry(UINT message, R (T::*fn)())
{
    return {message, 0, 0, [fn](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {
                return reinterpret_cast<LRESULT>((static_cast<T&>(target).*fn)());
            }};
}

} // namespace corvid

// Anything that receives commands and messages through a message map.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // Finds the first row for the message in this class's table, then in its bases'; when one
    // is found, runs it, stores its result and returns TRUE.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    static const corvid::MessageMap* GetThisMessageMap();
    virtual const corvid::MessageMap* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const corvid::MessageMap* GetThisMessageMap();                                                              \
    const corvid::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const corvid::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }                          \
    const corvid::MessageMap* theClass::GetThisMessageMap()                                                            \
    {                                                                                                                  \
        using ThisClass = theClass;                                                                                    \
        static const corvid::MessageMap map                                                                            \
        {                                                                                                              \
            baseClass::GetThisMessageMap(),                                                                            \
            {

#define END_MESSAGE_MAP()                                                                                              \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    return &map;                                                                                                       \
    }

#define ON_COMMAND(id, memberFxn) corvid::CommandEntry<ThisClass>(BN_CLICKED, id, memberFxn),
#define ON_BN_CLICKED(id, memberFxn) corvid::CommandEntry<ThisClass>(BN_CLICKED, id, memberFxn),
#define ON_MESSAGE(message, memberFxn) corvid::MessageEntry<ThisClass>(message, memberFxn),
#define ON_WM_PAINT() corvid::VoidEntry<ThisClass>(WM_PAINT, &ThisClass::OnPaint),
#define ON_WM_QUERYDRAGICON() corvid::HandleEntry<ThisClass>(WM_QUERYDRAGICON, &ThisClass::OnQueryDragIcon),
