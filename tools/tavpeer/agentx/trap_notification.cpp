/*
 * Turns a decoded trap into the plain-value notification: id and text are copied, then each block
 * that names an object, in order.
 */
#include "trap_notification.h"

#include "trap_decode.h"

namespace tavpeer::agentx {

Notification notification_of(const DecodedTrap &trap) {
    Notification notification;
    notification.id = trap.trap_id;
    notification.text = trap.text;
    for (const TrapObject &object : trap.objects) {
        // A block with an empty name or TRAP_NO_OBJECT is dropped, so the notification may have no
        // objects.
        if (object.name.empty() || object.name == TRAP_NO_OBJECT) continue;
        notification.objects.push_back({object.name, object.index, object.varbinds});
    }
    return notification;
}

}  // namespace tavpeer::agentx
