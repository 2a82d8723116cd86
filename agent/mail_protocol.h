// What both ends of the mail protocol agree on beyond the public header: the
// mailbox numbers and the filler every message length counts. Shared with
// the peer tools, which speak the other end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/mailbox_numbers.h"
#include "tavcommon.h"

namespace tav {

// Every length counts this many bytes past the payload (a reply, 44 bytes
// after mtype, is the header and these). A reply carries back in them what
// its request had at bytes 40 to 51; in other mail they are zero.
inline constexpr std::size_t kMailFiller = MAIL_REPLY_LEN + sizeof(int64_t) - sizeof(MailHeader);
static_assert(kMailFiller == 12);

}  // namespace tav
