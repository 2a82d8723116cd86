#include "trap_notification.h"

#include <span>

#include "trap_decode.h"

namespace tavpeer::agentx {

std::optional<Notification> notification_of(const void *message, std::size_t size) {
    TrapResult decoded = decode_trap(std::span(static_cast<const unsigned char *>(message), size));
    if (!decoded.ok) return std::nullopt;
    Notification notification;
    notification.id = decoded.trap.trap_id;
    notification.text = std::move(decoded.trap.text);
    for (TrapObject &object : decoded.trap.objects) {
        if (object.name.empty() || object.name == TRAP_NO_OBJECT) continue;
        notification.objects.push_back({std::move(object.name), std::move(object.index), std::move(object.varbinds)});
    }
    return notification;
}

}  // namespace tavpeer::agentx
