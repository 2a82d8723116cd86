/*
 * Turns away mail that is no trap, decodes the rest and moves the decoded strings and vectors into
 * a Notification that owns its data.
 */
#include "trap_notification.h"

#include <span>

#include "trap_decode.h"

namespace tavpeer::agentx {

std::optional<Notification> notification_of(const void *message, std::size_t size) {
    const std::span bytes(static_cast<const unsigned char *>(message), size);
    if (!is_trap_mail(bytes)) return std::nullopt;  // most mail: no need to build the refusal
    TrapResult decoded = decode_trap(bytes);
    if (!decoded.ok) return std::nullopt;
    Notification notification;
    notification.id = decoded.trap.trap_id;
    notification.text = std::move(decoded.trap.text);
    for (TrapObject &object : decoded.trap.objects) {
        // A trap whose blocks all name no object still yields a notification, with id, text and an
        // empty list.
        if (object.name.empty() || object.name == TRAP_NO_OBJECT) continue;
        notification.objects.push_back({std::move(object.name), std::move(object.index), std::move(object.varbinds)});
    }
    return notification;
}

}  // namespace tavpeer::agentx
