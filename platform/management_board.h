// The remote management board: its device node and status request, or the
// management software's channel when no node opens; the operations behind
// the board functions of the C interface.
#pragma once

#include <cstdint>

namespace tav {

// The board's status request on the node open at fd, into response (room for
// the board's answer), tried again while the board is busy: ioctl's result,
// errno set.
int board_status(int fd, void *response);

// Opens the board's node (or, when none opens, the management channel) once
// per process and tells its class: 3 or 4 from the node's status, 5 for the
// channel, 0 for none. The node's descriptor (-1 for none) and the channel's
// handle go to the outputs that are not null.
int initialize_board(void **ci_handle, int32_t *fd);
// Closes the node and the channel, then initializes them again.
int reinitialize_board(void **ci_handle, int32_t *fd);
// The class the last initialization found.
int board_class();

}  // namespace tav
