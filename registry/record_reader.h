// Registry records as their readers see them: one check of a record's bytes,
// one of where an item keeps its value, and one reader of registry files that
// tries again while a writer rewrites them in place. The library's get_obj
// and print_obj and both of tavpeer's readers (dump and the AgentX table) use
// these, so that every reader takes a file for a record, and a value for
// lying inside it, by the rule the library writes them by.
//
// Built into the library and, as a small static library of its own, into the
// tools, which link the library only through its C interface.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "tavcommon.h"
#include "util/raii.h"

namespace tav::registry {

// A file that keeps coming out short or inconsistent is read this many times
// before the reader gives up: its writer may be rewriting it.
inline constexpr int kReadTries = 21;

// The peer tools read directories other processes fill, and refuse records
// larger than this instead of reading them into memory.
inline constexpr std::size_t kToolRecordLimit = 16u << 20;

// Why bytes or a file are not a record the library could have written.
enum class Fault {
    none,
    short_header,    // fewer bytes than a record header
    sizes_disagree,  // total size is not 264 + 96 x item count + data size
    index_too_long,  // index count above 15
    bad_name,        // the name is empty or fills its field without a zero
    bad_path,        // the path fills its field without a zero
    too_large,       // total size above the reader's limit
    short_record,    // fewer bytes than the total size
    changed,         // the header changed between the two reads of a try
    not_regular,     // the path names no regular file
    cannot_open,     // the file cannot be opened (error says why)
};

// Whether the header describes a record as the library writes one: its sizes
// add up, its index and texts fit their fields.
Fault check_header(const RegistryObject &header);

// The same for bytes that start with a record (bytes past it are ignored):
// short_header or short_record when they stop before its end.
Fault check_record(std::span<const unsigned char> bytes);

// The header at the start of bytes, zero where bytes are too short.
RegistryObject header_of(std::span<const unsigned char> bytes);

// An item's value: the size bytes its record reserves for it at its data
// offset, as an offset into the record.
struct ValueBytes {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Where item number position keeps its value, when the whole reservation lies
// inside the record's data area; none otherwise. The header must have passed
// check_header or describe a record in memory.
std::optional<ValueBytes> item_value(const RegistryObject &header, std::uint32_t position, const RegistryItem &item);

// The value's bytes as its type reads them, from its reservation: a number
// needs four of them; a text ends at its first zero or with the reservation;
// raw bytes are the item's length, never more than the reservation.
std::optional<std::uint32_t> value_number(std::span<const unsigned char> reserved);
std::string_view value_text(std::span<const unsigned char> reserved);
std::span<const unsigned char> value_raw(std::span<const unsigned char> reserved, std::uint16_t length);

struct ReadOptions {
    bool follow_links = true;      // false: a symbolic link is not opened
    std::size_t limit = SIZE_MAX;  // records above this are too_large
    // How often a file that comes out short or inconsistent is read. A reader
    // that hears of every change to the file (a directory watch) needs one.
    int tries = kReadTries;
};

using RecordBlock = std::unique_ptr<unsigned char, FreeDeleter>;

// What reading a registry file gave.
struct RecordFile {
    Fault fault = Fault::none;
    int error = 0;              // errno, for cannot_open
    std::size_t file_size = 0;  // the file's size at the last try
    RegistryObject header{};    // the last header read, zero when none was
    RecordBlock record;         // without fault: the record's total-size bytes,
                                // from malloc
};

// Reads the record of a registry file. A file that cannot be opened or is no
// regular file is given up at once; any other fault makes a try fail, and a
// try opens the file anew, up to options.tries times. The header is read, checked
// against itself, the limit and the file's size, then the whole record is
// read and its header must be the same.
RecordFile read_record_file(const char *path, const ReadOptions &options = {});

// The same from a file already open (options.follow_links is the opener's):
// every try reads the descriptor's file again from its start.
RecordFile read_open_record(int fd, const ReadOptions &options = {});

// Reads count bytes at offset, carrying on after short reads and signals;
// the number of bytes read (fewer: the file ends, or a read failed).
std::size_t read_at(int fd, void *buffer, std::size_t count, off_t offset);

}  // namespace tav::registry
