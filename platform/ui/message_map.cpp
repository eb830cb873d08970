// Message-map dispatch: the most derived class's table first, each table in its own order.
#include "platform/ui/message_map.h"

// Ends the chain of message maps: this root table has no rows and a null base, which stops the
// walk in OnWndMsg. That walk runs the first matching handler, so a derived row hides a base row
// for the same message.
const corvid::MessageMap* CCmdTarget::GetThisMessageMap()
{
    static const corvid::MessageMap map{nullptr, {}};
    return &map;
}

const corvid::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const corvid::MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const corvid::MessageMapEntry& entry : map->entries) {
            if (entry.message != message) continue;
            // Commands must also match code and identifier: wParam 0x00000001 fits a row with code
            // 0 and id 1. A negative id never matches, as LOWORD is at most 0xFFFF.
            if (message == WM_COMMAND &&
                (entry.code != HIWORD(wParam) || static_cast<unsigned>(entry.id) != LOWORD(wParam))) {
                continue;
            }
            const LRESULT value = entry.handler(*this, wParam, lParam);
            if (result) *result = value;
            return TRUE;
        }
    }
    return FALSE;
}
