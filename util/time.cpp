// The current time as text and as packed date bytes.
#include "util/time.h"

#include <cstring>
#include <ctime>

#include "util/strings.h"

namespace tav {

char *local_time_text() {
    // asctime ends its text with a line break, which is cut off inside the C library's static
    // buffer, so the caller must not free the result.
    time_t now = time(nullptr);
    char *text = asctime(localtime(&now));
    if (text == nullptr) return const_cast<char *>("");
    if (char *newline = strchr(text, '\n')) *newline = '\0';
    return text;
}

void write_time_date(unsigned char *buffer, bool bcd, int count) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) return;
    // tm_mon counts from 0: January is stored as 1.
    buffer[0] = static_cast<unsigned char>(local.tm_mon + 1);
    buffer[1] = static_cast<unsigned char>(local.tm_mday);
    // tm_year counts from 1900: 2024 is stored as 124.
    buffer[2] = static_cast<unsigned char>(local.tm_year & 0xFF);
    buffer[3] = static_cast<unsigned char>(local.tm_hour);
    buffer[4] = static_cast<unsigned char>(local.tm_min);
    buffer[5] = static_cast<unsigned char>(local.tm_sec);
    if (bcd) to_bcd(buffer, count);
}

}  // namespace tav
