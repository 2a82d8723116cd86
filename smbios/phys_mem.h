// Internal parts of the physical memory reader.
#pragma once

namespace tav {

// How open_file waits between its attempts; a test may replace it to watch the
// retries without spending their time. The default waits the whole time even
// when a signal (the poll alarm) arrives meanwhile.
extern void (*open_retry_pause)(unsigned seconds);

}  // namespace tav
