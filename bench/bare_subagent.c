/* An AgentX subagent without a library: the floor that the AgentX benchmarks
 * set tavpeer and the smallest Net-SNMP subagent (minimal_subagent) beside.
 * The C library, a Unix stream socket to snmpd's master agent and the PDUs of
 * RFC 2741, nothing else. It serves what minimal_subagent serves, under a
 * subtree of its own and from memory: enterprises.9047.1002.1.0 = 42 and, with
 * ROWS, enterprises.9047.1002.2.1.1.<n> = n for n = 1 ... ROWS.
 *   bare_subagent SOCKET [ROWS]
 * It opens a session, registers its subtree, and then answers Get, GetNext
 * and GetBulk with one read and one send each, until the master closes the
 * session or the socket (or SIGTERM); a SET is refused as notWritable. Its
 * PDUs are in network byte order, and it reads each PDU in the order that
 * PDU's flag gives. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { HEADER_LEN = 20, MAX_SUBIDS = 128, MAX_PAYLOAD = 65536, MAX_RANGES = 256 };
/* Room for MAX_RANGES varbinds of the longest name. */
enum { MAX_VARBIND = 4 + 4 + 4 * MAX_SUBIDS + 4, OUT_LEN = HEADER_LEN + 8 + MAX_RANGES * MAX_VARBIND };
enum {
    PDU_OPEN = 1,
    PDU_CLOSE = 2,
    PDU_REGISTER = 3,
    PDU_GET = 5,
    PDU_GETNEXT = 6,
    PDU_GETBULK = 7,
    PDU_TESTSET = 8,
    PDU_CLEANUPSET = 11,
    PDU_RESPONSE = 18
};
enum { FLAG_NON_DEFAULT_CONTEXT = 0x08, FLAG_NETWORK_BYTE_ORDER = 0x10 };
enum { TYPE_INTEGER = 2, TYPE_NO_SUCH_OBJECT = 128, TYPE_NO_SUCH_INSTANCE = 129, TYPE_END_OF_MIB_VIEW = 130 };
enum { ERROR_NONE = 0, ERROR_NOT_WRITABLE = 17, ERROR_PROCESSING = 268 };

struct name {
    uint32_t sub[MAX_SUBIDS];
    size_t len;
};

struct header {
    uint8_t type, flags;
    uint32_t session, transaction, packet, length;
};

/* A PDU's bytes as they are read, in the byte order of its flag. */
struct reader {
    const unsigned char *at, *end;
    int big_endian, ok;
};

/* Bytes as they are written, always in network byte order. */
struct writer {
    unsigned char *at, *end;
    int ok;
};

static const uint32_t scalar[] = {1, 3, 6, 1, 4, 1, 9047, 1002, 1, 0};
static const uint32_t column[] = {1, 3, 6, 1, 4, 1, 9047, 1002, 2, 1, 1};
static const uint32_t subtree[] = {1, 3, 6, 1, 4, 1, 9047, 1002};
#define LENGTH(array) (sizeof(array) / sizeof(array)[0])
static unsigned long rows;

static unsigned char in[HEADER_LEN + MAX_PAYLOAD];
static size_t in_have, in_used;
static unsigned char out[OUT_LEN];
static struct name starts[MAX_RANGES], ends[MAX_RANGES];
static int includes[MAX_RANGES];

static void die(const char *what) {
    fprintf(stderr, "bare_subagent: %s\n", what);
    exit(1);
}

/* The next n bytes, or NULL with the reader marked bad when fewer are left. */
static const unsigned char *take(struct reader *r, size_t n) {
    if ((size_t)(r->end - r->at) < n) {
        r->ok = 0;
        return NULL;
    }
    const unsigned char *b = r->at;
    r->at += n;
    return b;
}

static uint32_t get32(struct reader *r) {
    const unsigned char *b = take(r, 4);
    if (b == NULL) return 0;
    if (r->big_endian) return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
}

static uint16_t get16(struct reader *r) {
    const unsigned char *b = take(r, 2);
    if (b == NULL) return 0;
    return (uint16_t)(r->big_endian ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
}

/* An OID: n_subid, prefix, include, reserved, then the sub-identifiers; a
 * prefix p stands for 1.3.6.1.p. */
static void get_name(struct reader *r, struct name *n, int *include) {
    const unsigned char *b = take(r, 4);
    if (b == NULL) return;
    size_t count = b[0];
    uint8_t prefix = b[1];
    if (include != NULL) *include = b[2] != 0;
    n->len = 0;
    if (prefix != 0) {
        const uint32_t internet[] = {1, 3, 6, 1};
        memcpy(n->sub, internet, sizeof internet);
        n->sub[4] = prefix;
        n->len = 5;
    }
    if (n->len + count > MAX_SUBIDS) {
        r->ok = 0;
        return;
    }
    for (size_t i = 0; i < count; ++i) n->sub[n->len++] = get32(r);
}

static void skip_octets(struct reader *r) {
    uint32_t length = get32(r);
    take(r, ((size_t)length + 3) & ~(size_t)3);
}

static void put32(struct writer *w, uint32_t v) {
    if (w->end - w->at < 4) {
        w->ok = 0;
        return;
    }
    w->at[0] = (unsigned char)(v >> 24);
    w->at[1] = (unsigned char)(v >> 16);
    w->at[2] = (unsigned char)(v >> 8);
    w->at[3] = (unsigned char)v;
    w->at += 4;
}

/* Two 16-bit fields, or four bytes, as one 32-bit word. */
static void put16x2(struct writer *w, uint16_t a, uint16_t b) { put32(w, (uint32_t)a << 16 | b); }
static void put8x4(struct writer *w, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    put32(w, (uint32_t)a << 24 | (uint32_t)b << 16 | (uint32_t)c << 8 | d);
}

static void put_name(struct writer *w, const uint32_t *sub, size_t len) {
    put8x4(w, (uint8_t)len, 0, 0, 0);
    for (size_t i = 0; i < len; ++i) put32(w, sub[i]);
}

static void put_octets(struct writer *w, const char *text) {
    size_t length = strlen(text), padded = (length + 3) & ~(size_t)3;
    put32(w, (uint32_t)length);
    if ((size_t)(w->end - w->at) < padded) {
        w->ok = 0;
        return;
    }
    memset(w->at, 0, padded);
    memcpy(w->at, text, length);
    w->at += padded;
}

/* The varbind of name: an INTEGER value, or an exception without one. */
static void put_varbind(struct writer *w, uint16_t type, const uint32_t *sub, size_t len, uint32_t value) {
    put16x2(w, type, 0);
    put_name(w, sub, len);
    if (type == TYPE_INTEGER) put32(w, value);
}

/* The header of a PDU whose payload has been written up to w->at. */
static size_t finish_pdu(struct writer *w, uint8_t type, uint32_t session, uint32_t transaction, uint32_t packet) {
    if (!w->ok) die("a PDU too long to send");
    size_t length = (size_t)(w->at - out);
    struct writer h = {out, out + HEADER_LEN, 1};
    put8x4(&h, 1, type, FLAG_NETWORK_BYTE_ORDER, 0);
    put32(&h, session);
    put32(&h, transaction);
    put32(&h, packet);
    put32(&h, (uint32_t)(length - HEADER_LEN));
    return length;
}

static void send_all(int fd, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t n = send(fd, out + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) die("send to the master failed");
        done += (size_t)n;
    }
}

/* The next PDU from the master, its payload in r; 0 at the end of the
 * stream. The bytes of the PDU before stay in the buffer until this call. */
static int next_pdu(int fd, struct header *h, struct reader *r) {
    memmove(in, in + in_used, in_have - in_used);
    in_have -= in_used;
    in_used = 0;
    for (;;) {
        if (in_have >= HEADER_LEN) {
            if (in[0] != 1) die("a PDU of another AgentX version");
            struct reader head = {in + 4, in + HEADER_LEN, (in[2] & FLAG_NETWORK_BYTE_ORDER) != 0, 1};
            h->type = in[1];
            h->flags = in[2];
            h->session = get32(&head);
            h->transaction = get32(&head);
            h->packet = get32(&head);
            h->length = get32(&head);
            if (h->length > MAX_PAYLOAD || h->length % 4 != 0) die("a PDU of a length this subagent refuses");
            if (in_have >= HEADER_LEN + h->length) {
                in_used = HEADER_LEN + h->length;
                *r = (struct reader){in + HEADER_LEN, in + in_used, head.big_endian, 1};
                if (h->flags & FLAG_NON_DEFAULT_CONTEXT) skip_octets(r);
                return 1;
            }
        }
        ssize_t n = read(fd, in + in_have, sizeof in - in_have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) die("read from the master failed");
        if (n == 0) return 0;
        in_have += (size_t)n;
    }
}

/* Waits for the response to the request packet and gives its session id. */
static uint32_t await_response(int fd, uint32_t packet) {
    struct header h;
    struct reader r;
    if (!next_pdu(fd, &h, &r)) die("the master closed the session");
    if (h.type != PDU_RESPONSE || h.packet != packet) die("not the response awaited");
    get32(&r); /* sysUpTime */
    uint16_t error = get16(&r);
    if (!r.ok || error != ERROR_NONE) die("the master refused the session or the registration");
    return h.session;
}

/* <0, 0 or >0 as a sorts before, with or after b. */
static int compare(const uint32_t *a, size_t a_len, const uint32_t *b, size_t b_len) {
    for (size_t i = 0; i < a_len && i < b_len; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return a_len < b_len ? -1 : a_len > b_len;
}

/* Objects are numbered in their order: 0 is the scalar, n the table's row n. */
static void name_of(unsigned long object, struct name *n) {
    if (object == 0) {
        memcpy(n->sub, scalar, sizeof scalar);
        n->len = LENGTH(scalar);
        return;
    }
    memcpy(n->sub, column, sizeof column);
    n->sub[LENGTH(column)] = (uint32_t)object;
    n->len = LENGTH(column) + 1;
}

static uint32_t value_of(unsigned long object) { return object == 0 ? 42 : (uint32_t)object; }

/* The object that n names, or -1. */
static long object_at(const struct name *n) {
    if (compare(n->sub, n->len, scalar, LENGTH(scalar)) == 0) return 0;
    if (n->len == LENGTH(column) + 1 && compare(n->sub, LENGTH(column), column, LENGTH(column)) == 0 &&
        n->sub[LENGTH(column)] >= 1 && n->sub[LENGTH(column)] <= rows)
        return (long)n->sub[LENGTH(column)];
    return -1;
}

/* The first object after start (or at start, with include), or -1. */
static long object_after(const struct name *start, int include) {
    int order = compare(start->sub, start->len, scalar, LENGTH(scalar));
    if (order < 0 || (order == 0 && include)) return 0;
    const size_t base = LENGTH(column);
    order = compare(start->sub, start->len < base ? start->len : base, column, base);
    if (order > 0) return -1;
    uint64_t row = 1;
    if (order == 0 && start->len > base) row = (uint64_t)start->sub[base] + (start->len == base + 1 && include ? 0 : 1);
    if (row == 0) row = 1;
    return rows >= 1 && row <= rows ? (long)row : -1;
}

/* The varbind answering a GetNext of [start, end): the next object, or
 * endOfMibView at start. start becomes the name answered; 0 at the end. */
static int answer_next(struct writer *w, struct name *start, int include, const struct name *end) {
    long object = object_after(start, include);
    if (object >= 0) {
        struct name found;
        name_of((unsigned long)object, &found);
        if (end->len == 0 || compare(found.sub, found.len, end->sub, end->len) < 0) {
            put_varbind(w, TYPE_INTEGER, found.sub, found.len, value_of((unsigned long)object));
            *start = found;
            return 1;
        }
    }
    put_varbind(w, TYPE_END_OF_MIB_VIEW, start->sub, start->len, 0);
    return 0;
}

/* The search ranges to the end of the payload; their number, or -1. */
static int get_ranges(struct reader *r) {
    int count = 0;
    while (r->ok && r->at < r->end) {
        if (count == MAX_RANGES) return -1;
        get_name(r, &starts[count], &includes[count]);
        get_name(r, &ends[count], NULL);
        ++count;
    }
    return r->ok ? count : -1;
}

/* The response's varbinds to a Get, GetNext or GetBulk; an error, or 0. */
static uint16_t answer(const struct header *h, struct reader *r, struct writer *w) {
    uint16_t non_repeaters = 0, repetitions = 1;
    if (h->type == PDU_GETBULK) {
        non_repeaters = get16(r);
        repetitions = get16(r);
    }
    int count = get_ranges(r);
    if (count < 0) return ERROR_PROCESSING;
    if (h->type == PDU_GET) {
        for (int i = 0; i < count; ++i) {
            long object = object_at(&starts[i]);
            int in_table = compare(starts[i].sub, starts[i].len < LENGTH(column) ? starts[i].len : LENGTH(column),
                                   column, LENGTH(column)) == 0;
            uint16_t type = object >= 0 ? TYPE_INTEGER : in_table ? TYPE_NO_SUCH_INSTANCE : TYPE_NO_SUCH_OBJECT;
            put_varbind(w, type, starts[i].sub, starts[i].len, object >= 0 ? value_of((unsigned long)object) : 0);
        }
        return ERROR_NONE;
    }
    if (non_repeaters > count) non_repeaters = (uint16_t)count;
    for (int i = 0; i < non_repeaters; ++i) answer_next(w, &starts[i], includes[i], &ends[i]);
    /* Repetitions go on from the names answered before, until every repeater
     * is at its end or the next round would not fit. */
    const size_t round = (size_t)(count - non_repeaters) * MAX_VARBIND;
    for (int rep = 0, more = 1; rep < repetitions && more && (size_t)(w->end - w->at) >= round; ++rep) {
        more = 0;
        for (int i = non_repeaters; i < count; ++i)
            more |= answer_next(w, &starts[i], rep == 0 && includes[i], &ends[i]);
    }
    return ERROR_NONE;
}

static int connect_to(const char *path) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(path) >= sizeof address.sun_path) die("the socket's path is too long");
    strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket failed");
    if (connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) die("cannot reach the master");
    return fd;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: bare_subagent SOCKET [ROWS]\n");
        return 2;
    }
    if (argc == 3) {
        char *rest;
        errno = 0;
        rows = strtoul(argv[2], &rest, 10);
        if (errno != 0 || *rest != '\0' || rows > 100000000) die("ROWS is not a number of rows");
    }
    int fd = connect_to(argv[1]);

    struct writer w = {out + HEADER_LEN, out + sizeof out, 1};
    put8x4(&w, 0, 0, 0, 0); /* the master's default timeout */
    put_name(&w, NULL, 0);  /* no identifier */
    put_octets(&w, "bare_subagent");
    send_all(fd, finish_pdu(&w, PDU_OPEN, 0, 0, 1));
    uint32_t session = await_response(fd, 1);

    w = (struct writer){out + HEADER_LEN, out + sizeof out, 1};
    put8x4(&w, 0, 127, 0, 0); /* default timeout and priority, no range */
    put_name(&w, subtree, LENGTH(subtree));
    send_all(fd, finish_pdu(&w, PDU_REGISTER, session, 0, 2));
    await_response(fd, 2);

    struct header h;
    struct reader r;
    while (next_pdu(fd, &h, &r)) {
        if (h.type == PDU_CLOSE) break;
        if (h.type == PDU_CLEANUPSET || h.type == PDU_RESPONSE) continue; /* nothing to answer */
        w = (struct writer){out + HEADER_LEN + 8, out + sizeof out, 1};
        uint16_t error = ERROR_PROCESSING, index = 0;
        if (h.type == PDU_GET || h.type == PDU_GETNEXT || h.type == PDU_GETBULK) {
            error = answer(&h, &r, &w);
        } else if (h.type == PDU_TESTSET) {
            error = ERROR_NOT_WRITABLE;
            index = 1;
        }
        if (error != ERROR_NONE) w.at = out + HEADER_LEN + 8; /* no varbinds with an error */
        unsigned char *end = w.at;
        w.at = out + HEADER_LEN;
        put32(&w, 0); /* sysUpTime */
        put16x2(&w, error, index);
        w.at = end;
        send_all(fd, finish_pdu(&w, PDU_RESPONSE, h.session, h.transaction, h.packet));
    }
    close(fd);
    return 0;
}
