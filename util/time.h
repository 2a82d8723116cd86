// The current time as text and as packed date bytes.
#pragma once

namespace tav {

// asctime of the local time without its line end: the C library's buffer,
// until its next asctime; the empty text when there is no time.
char *local_time_text();

// Month, day, year (its low 8 bits), hour, minute and second of the local
// time in buffer[0..5], then count bytes in BCD when bcd holds; nothing when
// there is no time.
void write_time_date(unsigned char *buffer, bool bcd, int count);

}  // namespace tav
