/*
 * libtavcommon64: the runtime shared by the management agents.
 *
 * One header for the whole interface, valid C99 and C++. Sections follow the
 * subsystems, each after those whose records it uses: agent frame, log,
 * mailbox, queues, registry objects and files, traps, OIDs and MIB values,
 * index strings, MIB revision database, snmpd configuration and gets,
 * platform facts, SMBIOS inventory, utilities. Each section names the file
 * that defines its functions and variables ("Defined in"), and the library
 * exports exactly the names declared here.
 *
 * Every record whose bytes are shared with another process or with the
 * firmware carries static assertions on its size and field offsets.
 *
 * The rules of the whole interface, told in full in tavcommon64(3tav); a note
 * on a declaration marks where it departs from them.
 *
 * Results: 0 for success and -1 for failure; a lookup returns a pointer, or
 *   null for none. Noted otherwise: 1 or 0 (the SMBIOS functions and the
 *   yes-or-no questions), counts and values, orderings, fork2, the SNMP gets.
 * Memory: from the system allocator. A result noted "release with free()" is
 *   the caller's, and so is one noted with the function that releases it.
 *   Every other result belongs to the library, which neither frees it nor
 *   lets the caller write to it: noted "static" when one buffer holds it
 *   until the next call, otherwise valid as long as what it points into
 *   (a list element until it leaves its list, an SMBIOS record until
 *   DeinitSMBIOS). The library keeps no pointer to the caller's texts and
 *   records after a call, except the elements of a list and append_buf's
 *   buffer; agent and mibconffilename point into the command line.
 * Null arguments: a null pointer where a function needs the object is
 *   refused: nothing changes, errno is EINVAL, and the result is the
 *   failure result (-1, null, 0 for the 1-or-0 functions, -999 for the SNMP
 *   gets; a function that cannot fail answers as always, is_empty_dir 1,
 *   SmbChecksum -1). A pointer needed only at times (an output while its
 *   room is above 0) is refused only then. Where null has a meaning of its
 *   own a note says so; the orderings put null before every object.
 * Signals: agent_main owns SIGALRM, SIGINT, SIGTERM, SIGUSR2, SIGHUP and the
 *   real-time timer. No function may be called from a signal handler.
 *   process_linux_cmd and what runs commands through it (send_mail, the
 *   traps while there is no peer, delete_obj, remove_all_dir, the copies,
 *   find_command_path) and distroid_init start /bin/sh and wait for it.
 * Threads: no function is thread-safe. Call the library only from the thread
 *   that runs agent_main, and block the five signals in every other thread.
 * Exceptions: under C++ every function is noexcept (TAV_NOEXCEPT). What the
 *   library calls back (the three callbacks, item handlers, queue
 *   comparisons and visits, gWriteMemoduleMem) must not throw either.
 */
#ifndef TAVCOMMON_H
#define TAVCOMMON_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <dirent.h>
#include <sys/stat.h>

#if defined(__cplusplus)
#define TAV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TAV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else /* C99: a negative array size stops the build */
#define TAV_CONCAT_(a, b) a##b
#define TAV_CONCAT(a, b) TAV_CONCAT_(a, b)
#define TAV_STATIC_ASSERT(cond, msg) typedef char TAV_CONCAT(tav_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

#if defined(__GNUC__)
#define TAV_NORETURN __attribute__((noreturn))
#define TAV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TAV_NORETURN
#define TAV_PRINTF(f, a)
#endif

/* No function of the library lets a C++ exception out; under C++ the
 * declarations say so, and the compiler holds every definition to it. */
#if defined(__cplusplus)
#define TAV_NOEXCEPT noexcept
#else
#define TAV_NOEXCEPT
#endif

#define TAV_ASSERT_LAYOUT(type, field, offset) \
    TAV_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")
#define TAV_ASSERT_SIZE(type, size) TAV_STATIC_ASSERT(sizeof(type) == (size), #type " size")

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ======================================================================
 * Agent frame
 * Defined in agent/c_api.cpp.
 * ====================================================================== */

/* Defined by every agent executable; the library calls them. */
int init_agent(int argc, char **argv);
int get_data(void);
void cleanup_agent(void);

/* Runs the whole life of the agent process; never returns. A null argv
 * counts as no arguments. */
TAV_NORETURN void agent_main(int argc, char **argv) TAV_NOEXCEPT;

int set_poll_time(uint32_t seconds) TAV_NOEXCEPT;
int cfg_trap_state(int state) TAV_NOEXCEPT; /* 0 enabled, -1 disabled */
int cfg_set_state(int state) TAV_NOEXCEPT;  /* 0 enabled, -1 disabled */
int fork2(void) TAV_NOEXCEPT;               /* 0 in the daemon, 1 in the caller, < 0 failed */
int remove_agent_file(void) TAV_NOEXCEPT;
/* Logs format with its arguments (nothing for a null one), a newline, then
 * exits with status 1. */
TAV_NORETURN void die(const char *format, ...) TAV_NOEXCEPT;

extern char *agent; /* the agent's name */
extern int32_t main_pid;
extern int64_t agent_mbox;             /* our mailbox: main_pid */
extern int64_t peer_mbox;              /* the peer's queue id, -1 without */
extern uint64_t poll_time;             /* seconds; 0 means 30 */
extern volatile uint8_t gather_data;   /* set by the poll alarm */
extern void (*sighandler_sighup)(int); /* SIGHUP handler, ignored by default */
extern uint8_t ignore_peer_stop;
extern int32_t firstpoll;
extern int32_t debug;
extern FILE *fout;
extern char log_dir[80];

/* ======================================================================
 * Agent log
 * Defined in agent/c_api.cpp.
 * ====================================================================== */

int agentlog_init(const char *program_path) TAV_NOEXCEPT; /* a null path: no program name */
/* characters written, 0 dropped, or -1; null stream: the log file only */
int agentlog_fprintf(FILE *stream, const char *format, ...) TAV_NOEXCEPT TAV_PRINTF(2, 3);
int agentlog_fprintf_webd(const char *format, ...) TAV_NOEXCEPT TAV_PRINTF(1, 2); /* characters written, or -1 */

extern char agentlog_prefix[100];
extern char tavlogfile[128];
extern FILE *tavlogfp;
extern int32_t TavLogTestFlag;

/* ======================================================================
 * Mailbox transport
 * Defined in agent/c_api.cpp.
 * ====================================================================== */

#define MAIL_PEER_STOP 1
#define MAIL_CONNECT 2
#define MAIL_DISCONNECT 3
#define MAIL_PING 11
#define MAIL_DEBUG 14
#define MAIL_ACK 15
#define MAIL_NAK 16
#define MAIL_DROP 17
#define MAIL_SET_STATE 18
#define MAIL_TRAP_STATE 19
#define MAIL_SET 23
#define MAIL_TRAP 25
#define MAIL_COMPOUND_TRAP 27

#define MAIL_MAX_BODY 2048 /* largest message an agent receives */
#define MAIL_REPLY_LEN 44  /* length of replies */

/* The header of every message on the peer queue (native byte order). */
typedef struct MailHeader {
    int64_t mtype;     /* recipient: 1 for the peer, an agent's pid */
    int64_t dest_mbox; /* the peer's queue id */
    int64_t src_mbox;  /* sender's mailbox; replies go to it */
    uint32_t seq_id;
    uint32_t reserved;
    uint64_t cmd;
} MailHeader;
TAV_ASSERT_SIZE(MailHeader, 40);
TAV_ASSERT_LAYOUT(MailHeader, mtype, 0);
TAV_ASSERT_LAYOUT(MailHeader, dest_mbox, 8);
TAV_ASSERT_LAYOUT(MailHeader, src_mbox, 16);
TAV_ASSERT_LAYOUT(MailHeader, seq_id, 24);
TAV_ASSERT_LAYOUT(MailHeader, reserved, 28);
TAV_ASSERT_LAYOUT(MailHeader, cmd, 32);

int zyn_msgsnd(int64_t mbox, void *msg, int length) TAV_NOEXCEPT; /* length sent, or -1 with errno */
/* length received, 0 for none or a signal, or -1 with errno */
int zyn_msgrcv(int64_t mbox, void *buf, int max_length, int nowait) TAV_NOEXCEPT;
int64_t zyn_find(const char *name) TAV_NOEXCEPT;           /* queue id, or -1; name is not used */
int64_t zyn_msgget(void) TAV_NOEXCEPT;                     /* queue id, or -1 */
int zyn_msgctl(int64_t queue, int operation) TAV_NOEXCEPT; /* operation 1 removes the queue; any other does nothing */
int zyn_delete(int64_t queue) TAV_NOEXCEPT;
char *zyn_errmsg(int code) TAV_NOEXCEPT; /* strerror(errno): until the next strerror; code is not used */
int zyn_msginit(void) TAV_NOEXCEPT;
uint64_t next_msg_seq_id(void) TAV_NOEXCEPT; /* 1 to 2^31, then 1 again */

/* ======================================================================
 * Queues: a circular doubly linked ring; the handle is the head node.
 * Defined in registry/c_api.cpp.
 * ====================================================================== */

typedef struct QNode {
    struct QNode *next;
    struct QNode *prev;
    void *data;
} QNode;

typedef int (*QCompare)(void *key_or_new, void *queued);
typedef void (*QVisit)(void *data);

#define Q_FRONT 2 /* position: the head; every other value is the back */
#define Q_BACK 1

/* peek_Q modes */
#define Q_PEEK_NONE 0
#define Q_PEEK_TAIL 1
#define Q_PEEK_HEAD 2
#define Q_PEEK_NEXT 3
#define Q_PEEK_PREV 4
#define Q_PEEK_HEAD_NEXT 5
#define Q_PEEK_HEAD_PREV 6

void *insert_Q(QNode **queue, void *data, int position) TAV_NOEXCEPT;
void *ordinsert_Q(QNode **queue, void *data, QCompare compare) TAV_NOEXCEPT;
void *remove_Q(QNode **queue, int position) TAV_NOEXCEPT;
QNode *findnode(QNode **queue, void *key, QCompare compare) TAV_NOEXCEPT;
void *keyremove_Q(QNode **queue, void *key, QCompare compare) TAV_NOEXCEPT;
void *findkey_Q(QNode **queue, void *key, QCompare compare) TAV_NOEXCEPT;
void *peek_Q(QNode **queue, QNode **cursor, int mode) TAV_NOEXCEPT; /* cursor may be null for modes 1, 2, 5, 6 */
void view_Q(QNode **queue, QVisit visit) TAV_NOEXCEPT;

/* ======================================================================
 * Registry objects and files (the record is the file, byte for byte)
 * Defined in registry/c_api.cpp.
 * ====================================================================== */

#define REG_PATH_LEN 100
#define REG_NAME_LEN 60
#define REG_MAX_INDEX 15
#define REG_HEADER_LEN 264
#define REG_ITEM_LEN 96

/* Value types, indexing type_msgs. */
#define REG_TYPE_UNSIGNED 0
#define REG_TYPE_SIGNED 1
#define REG_TYPE_STRING 2
#define REG_TYPE_RAW 3
#define REG_TYPE_OID 4
/* Access codes, indexing access_msgs. */
#define REG_ACCESS_RDWR 0
#define REG_ACCESS_WR 1
#define REG_ACCESS_RD 2
/* State codes, indexing state_msgs. */
#define REG_STATE_DISABLED 0
#define REG_STATE_ENABLED 1
/* Operation codes, indexing opcode_msgs. */
#define REG_OP_RESET 0
#define REG_OP_GET 1
#define REG_OP_SET 2
/* Result codes for handlers, indexing error_msgs. */
#define REG_OK 0
#define REG_TYPE_ERROR 1
#define REG_SIZE_ERROR 2
#define REG_ACCESS_ERROR 3
#define REG_ID_ERROR 4

struct RegistryObject;
struct RegistryItem;

/* Handler of a SET request: -1 refuses, 0 accepts and rewrites the file,
 * anything else accepts without a rewrite. value and length are as the request
 * carried them, which may be more than the item's size: the handler checks the
 * length itself. value is valid only during the call. */
typedef int (*ItemHandler)(int opcode, struct RegistryObject *object, struct RegistryItem *item, void *value,
                           uint32_t length);

typedef struct RegistryItem {
    char name[REG_NAME_LEN];
    uint16_t size;   /* bytes reserved for the value */
    uint16_t length; /* bytes in the current value */
    uint8_t type;
    uint8_t access;
    uint8_t state;
    uint8_t reserved1[5];
    ItemHandler handler;
    int64_t data_offset; /* value address minus this item's address */
    uint16_t item_id;
    uint8_t reserved2[6];
} RegistryItem;
TAV_ASSERT_SIZE(RegistryItem, 96);
TAV_ASSERT_LAYOUT(RegistryItem, name, 0);
TAV_ASSERT_LAYOUT(RegistryItem, size, 60);
TAV_ASSERT_LAYOUT(RegistryItem, length, 62);
TAV_ASSERT_LAYOUT(RegistryItem, type, 64);
TAV_ASSERT_LAYOUT(RegistryItem, access, 65);
TAV_ASSERT_LAYOUT(RegistryItem, state, 66);
TAV_ASSERT_LAYOUT(RegistryItem, reserved1, 67);
TAV_ASSERT_LAYOUT(RegistryItem, handler, 72);
TAV_ASSERT_LAYOUT(RegistryItem, data_offset, 80);
TAV_ASSERT_LAYOUT(RegistryItem, item_id, 88);
TAV_ASSERT_LAYOUT(RegistryItem, reserved2, 90);

/* One object: this header, item_count items, then data_size bytes of data.
 * The same bytes are the registry file. */
typedef struct RegistryObject {
    int64_t mailbox;              /* owning agent's mailbox */
    char path[REG_PATH_LEN];      /* registry file path */
    char name[REG_NAME_LEN];      /* last two path components */
    uint32_t id;                  /* object id; obj_Q is ordered by it */
    int32_t index[REG_MAX_INDEX]; /* instance index */
    uint32_t index_count;
    uint32_t total_size; /* 264 + 96 * item_count + data_size */
    uint32_t item_count;
    uint32_t data_size;
    RegistryItem *items; /* record + 264 */
    unsigned char *data; /* record + 264 + 96 * item_count */
} RegistryObject;
TAV_ASSERT_SIZE(RegistryObject, 264);
TAV_ASSERT_LAYOUT(RegistryObject, mailbox, 0);
TAV_ASSERT_LAYOUT(RegistryObject, path, 8);
TAV_ASSERT_LAYOUT(RegistryObject, name, 108);
TAV_ASSERT_LAYOUT(RegistryObject, id, 168);
TAV_ASSERT_LAYOUT(RegistryObject, index, 172);
TAV_ASSERT_LAYOUT(RegistryObject, index_count, 232);
TAV_ASSERT_LAYOUT(RegistryObject, total_size, 236);
TAV_ASSERT_LAYOUT(RegistryObject, item_count, 240);
TAV_ASSERT_LAYOUT(RegistryObject, data_size, 244);
TAV_ASSERT_LAYOUT(RegistryObject, items, 248);
TAV_ASSERT_LAYOUT(RegistryObject, data, 256);

extern QNode *obj_Q; /* the agent's objects, ordered by id */

extern const char *const opcode_msgs[4];
extern const char *const state_msgs[3];
extern const char *const access_msgs[4];
extern const char *const type_msgs[6];
extern const char *const error_msgs[6];

/* the list owns it (delete_obj); without a list, free() it */
RegistryObject *create_obj(QNode **list, uint32_t id, const char *path, int indexed, uint32_t data_size,
                           uint32_t item_count) TAV_NOEXCEPT;
/* a null name is empty */
int init_info(int item_id, RegistryItem *item, const char *name, int size, int type, int access, int state, void *data,
              ItemHandler handler) TAV_NOEXCEPT;
int delete_obj(QNode **list, RegistryObject *object, uint32_t id) TAV_NOEXCEPT;     /* list and object may be null */
RegistryObject *find_obj(QNode **list, uint32_t id, const char *name) TAV_NOEXCEPT; /* a null name looks by id */
uint32_t get_id(void) TAV_NOEXCEPT;                                                 /* the next id, from 1 */
int register_mbox(int64_t mailbox) TAV_NOEXCEPT;
int get_item_num(const char *name, RegistryObject *object) TAV_NOEXCEPT; /* position, or -1 */
RegistryObject *get_obj(const char *path) TAV_NOEXCEPT;                  /* release with free() */
/* 0, -1 without memory; 0 for a null object */
int print_obj(FILE *stream, RegistryObject *object, int with_items) TAV_NOEXCEPT;
int print_info(FILE *stream, RegistryItem *item) TAV_NOEXCEPT; /* 0, -1 without memory; 0 for a null item */
/* 0, -1 without memory; 0 for a null value or item */
int print_data(FILE *stream, void *value, RegistryItem *item) TAV_NOEXCEPT;
int obj_vcmp(void *key, void *object) TAV_NOEXCEPT; /* key: a uint32_t id; < 0, 0, > 0, null first */

#define REGISTRY_DIR "/var/spool/tarvos/brisa/registry"
#define NEXT_INDEX_FILLER 268435455

int log_data(RegistryObject *object) TAV_NOEXCEPT;
void update_all_obj_mbox(const char *directory) TAV_NOEXCEPT;
/* static: until the next call; null for none */
int32_t *get_next_index(const char *name, int32_t *index, int *count) TAV_NOEXCEPT;

/* ======================================================================
 * Traps
 * Defined in agent/c_api.cpp.
 * ====================================================================== */

/* The object image in trap and SET messages: the first 256 bytes of a
 * registry object, varbind numbers following at byte 256. */
typedef struct ObjectBlock {
    int64_t reserved_mailbox;
    char reserved_path[REG_PATH_LEN];
    char name[REG_NAME_LEN];
    uint32_t trap_id; /* the object id slot */
    uint32_t index[REG_MAX_INDEX];
    uint32_t index_count;
    uint32_t length; /* block length (compound) or message length */
    uint32_t count;  /* varbind numbers that follow */
    uint32_t reserved[3];
} ObjectBlock;
TAV_ASSERT_SIZE(ObjectBlock, 256);
TAV_ASSERT_LAYOUT(ObjectBlock, name, 108);
TAV_ASSERT_LAYOUT(ObjectBlock, trap_id, 168);
TAV_ASSERT_LAYOUT(ObjectBlock, index, 172);
TAV_ASSERT_LAYOUT(ObjectBlock, index_count, 232);
TAV_ASSERT_LAYOUT(ObjectBlock, length, 236);
TAV_ASSERT_LAYOUT(ObjectBlock, count, 240);

#define TRAP_NO_OBJECT "NOOBJNEEDED"

/* MAIL_TRAP: header, block, count varbind numbers, then the text. */
typedef struct TrapMessage {
    MailHeader header;
    ObjectBlock object;
} TrapMessage;
TAV_ASSERT_SIZE(TrapMessage, 296);
TAV_ASSERT_LAYOUT(TrapMessage, object, 40);

/* MAIL_COMPOUND_TRAP: this, then object_count blocks, then the text. */
typedef struct CompoundTrapMessage {
    MailHeader header;
    uint32_t object_count;
    uint32_t varbind_total;
    uint32_t length;
    uint32_t extra;
} CompoundTrapMessage;
TAV_ASSERT_SIZE(CompoundTrapMessage, 56);
TAV_ASSERT_LAYOUT(CompoundTrapMessage, object_count, 40);
TAV_ASSERT_LAYOUT(CompoundTrapMessage, varbind_total, 44);
TAV_ASSERT_LAYOUT(CompoundTrapMessage, length, 48);
TAV_ASSERT_LAYOUT(CompoundTrapMessage, extra, 52);

/* MAIL_SET body: an ObjectBlock whose slots carry the request. */
typedef struct SetRequest {
    MailHeader header;
    uint8_t reserved0[108];
    char name[REG_NAME_LEN];
    uint32_t opcode;
    uint8_t reserved1[68];
    uint32_t item_index;
    uint32_t value_length;
    uint8_t reserved2[8];
    /* the value follows at byte 296 */
} SetRequest;
TAV_ASSERT_SIZE(SetRequest, 296);
TAV_ASSERT_LAYOUT(SetRequest, name, 148);
TAV_ASSERT_LAYOUT(SetRequest, opcode, 208);
TAV_ASSERT_LAYOUT(SetRequest, item_index, 280);
TAV_ASSERT_LAYOUT(SetRequest, value_length, 284);

/* One entry of a compound trap. */
typedef struct TrapRef {
    RegistryObject *object; /* may be null */
    uint32_t *varbinds;     /* may be null */
    int32_t count;
} TrapRef;
TAV_ASSERT_SIZE(TrapRef, 24);
TAV_ASSERT_LAYOUT(TrapRef, object, 0);
TAV_ASSERT_LAYOUT(TrapRef, varbinds, 8);
TAV_ASSERT_LAYOUT(TrapRef, count, 16);

#define TRAP_CONTAINER_OBJECTS 5
#define TRAP_CONTAINER_VARBINDS 20
#define TRAP_CONTAINER_INDEXES 8

typedef struct TrapContainer {
    int32_t object_count;
    TrapRef entries[TRAP_CONTAINER_OBJECTS];
    int32_t pool_use;
    uint32_t pool[TRAP_CONTAINER_VARBINDS];
} TrapContainer;
TAV_ASSERT_LAYOUT(TrapContainer, object_count, 0);
TAV_ASSERT_LAYOUT(TrapContainer, entries, 8);
TAV_ASSERT_LAYOUT(TrapContainer, pool_use, 128);
TAV_ASSERT_LAYOUT(TrapContainer, pool, 132);
TAV_ASSERT_SIZE(TrapContainer, 216);

/* Results of the trap functions: 0 when traps are off, or the trap was sent or
 * kept for the peer (absent, gone, or its queue full: it follows in order after
 * the next CONNECT or poll); -1 when memory ran out or the trap is longer than
 * any message may be (it is lost), or when its mail to root failed (a trap
 * raised without a peer is kept all the same). The object, varbinds, entries
 * and text may be null. */
int send_trap(RegistryObject *object, uint32_t *varbinds, int count, const char *text, int trap_id) TAV_NOEXCEPT;
int send_compound_trap_ex(TrapRef *entries, int entry_count, const char *text, int trap_id,
                          uint32_t extra) TAV_NOEXCEPT;
int send_compound_trap(TrapRef *entries, int entry_count, const char *text, int trap_id) TAV_NOEXCEPT;
char *format_unix_mail(const char *text) TAV_NOEXCEPT;             /* release with free(); a null text is empty */
int send_mail(const char *command, const char *text) TAV_NOEXCEPT; /* a null text is empty */

int container_trap_obj(TrapContainer *container, int slot, const char *base_name, int index_count, ...) TAV_NOEXCEPT;
int container_trap_obj_items(TrapContainer *container, int slot, int count, ...) TAV_NOEXCEPT;
int send_container_trap(TrapContainer *container, const char *text, int trap_id) TAV_NOEXCEPT;

/* ======================================================================
 * OIDs and MIB values
 * Defined in mib/c_api.cpp.
 * ====================================================================== */

#define ZYN_INTEGER_TYPE 2
#define ZYN_OCTET_PRIM_TYPE 4
#define ZYN_NULL_TYPE 5
#define ZYN_OBJECT_ID_TYPE 6
#define ZYN_IP_ADDR_PRIM_TYPE 64
#define ZYN_COUNTER_TYPE 65
#define ZYN_TIME_TICKS_TYPE 67

typedef struct zynoid {
    int16_t length; /* number of sub-identifiers */
    uint32_t *subids;
} zynoid;
TAV_ASSERT_SIZE(zynoid, 16);
TAV_ASSERT_LAYOUT(zynoid, length, 0);
TAV_ASSERT_LAYOUT(zynoid, subids, 8);

typedef struct octetstring {
    unsigned char *data; /* length bytes and a zero byte */
    int64_t length;
} octetstring;
TAV_ASSERT_SIZE(octetstring, 16);
TAV_ASSERT_LAYOUT(octetstring, data, 0);
TAV_ASSERT_LAYOUT(octetstring, length, 8);

typedef struct zynmibvalue {
    uint16_t type;
    uint64_t uvalue;     /* ZYN_COUNTER_TYPE */
    int64_t ivalue;      /* ZYN_INTEGER_TYPE, ZYN_TIME_TICKS_TYPE */
    octetstring *octets; /* octet, IP address and OID (dotted text) values */
} zynmibvalue;
TAV_ASSERT_SIZE(zynmibvalue, 32);
TAV_ASSERT_LAYOUT(zynmibvalue, type, 0);
TAV_ASSERT_LAYOUT(zynmibvalue, uvalue, 8);
TAV_ASSERT_LAYOUT(zynmibvalue, ivalue, 16);
TAV_ASSERT_LAYOUT(zynmibvalue, octets, 24);

zynoid *zyn_make_oid_from_dot(const char *text) TAV_NOEXCEPT;  /* release with zyn_delete_oid() */
zynoid *zyn_make_oid_from_oid(const zynoid *oid) TAV_NOEXCEPT; /* release with zyn_delete_oid() */
/* release with zyn_delete_oid() */
zynoid *zyn_make_oid_from_ulp_length(const uint64_t *values, int count) TAV_NOEXCEPT;
/* release with zyn_delete_oid() */
zynoid *zyn_make_oid_from_intp_length(const int32_t *values, int count) TAV_NOEXCEPT;
void zyn_make_dot_from_oid(const zynoid *oid, char *text) TAV_NOEXCEPT;  /* a null oid gives the empty text */
void zyn_delete_oid(zynoid *oid) TAV_NOEXCEPT;                           /* null is accepted */
int zyn_compare_oids(const zynoid *a, const zynoid *b) TAV_NOEXCEPT;     /* -1, 0 or 1; a null oid counts as empty */
int zyn_same_branch_oids(const zynoid *a, const zynoid *b) TAV_NOEXCEPT; /* 1 or 0 */

int zyn_mib_datatype(const char *keyword) TAV_NOEXCEPT;  /* code, 0 for none */
int zyn_mib_access(const char *keyword) TAV_NOEXCEPT;    /* code, 0 for none */
int zyn_mib_status(const char *keyword) TAV_NOEXCEPT;    /* code, 0 for none */
const char *zyn_mib_datatype_str(int code) TAV_NOEXCEPT; /* constant text */
const char *zyn_mib_access_str(int code) TAV_NOEXCEPT;   /* constant text */

octetstring *zyn_make_octet_from_text(const char *text) TAV_NOEXCEPT; /* release with zyn_delete_octetstring() */
/* release with zyn_delete_octetstring() */
octetstring *zyn_make_octetstring(const void *bytes, int64_t length) TAV_NOEXCEPT;
void zyn_delete_octetstring(octetstring *string) TAV_NOEXCEPT; /* null is accepted */
zynmibvalue *zyn_make_zynmibvalue(void) TAV_NOEXCEPT;          /* release with zyn_delete_zynmibvalue() */
void zyn_delete_zynmibvalue(zynmibvalue *value) TAV_NOEXCEPT;  /* null is accepted */
int print_zynoid_value(zynmibvalue *value) TAV_NOEXCEPT;       /* printf's result, or -1 */

/* ======================================================================
 * Index and OID strings
 * Defined in mib/c_api.cpp.
 * ====================================================================== */

char *get_index_name(const char *name) TAV_NOEXCEPT; /* static: until the next call */
char *get_index_num(const char *name) TAV_NOEXCEPT;  /* points into name */
int cvt_str_to_int_array(int32_t *index, char *name, uint32_t *count) TAV_NOEXCEPT;
int cvt_int_array_to_str(char *text, const int32_t *index, int count) TAV_NOEXCEPT;
int intcmp(const int32_t *a, const int32_t *b, int count) TAV_NOEXCEPT; /* sign of the first difference, null first */
int convert_intoid_to_str(char *text, int size, const uint32_t *words, int byte_length) TAV_NOEXCEPT;

/* ======================================================================
 * MIB revision database
 * Defined in mibver/c_api.cpp.
 * ====================================================================== */

extern char *mibconffilename; /* the MIB version file's directory; agent_main sets it (fallback, -c) */
extern char mibversfilename[256];
extern int32_t *mibnumarray;
extern int32_t *mibmajarray;
extern int32_t *mibminarray;
extern int32_t malloc_mibvers;
extern int32_t max_mibvers;

int get_mib_vers(void) TAV_NOEXCEPT;
int get_mib_branch(int branch) TAV_NOEXCEPT;                    /* branch, or -1 */
int get_mib_major_revision(int branch) TAV_NOEXCEPT;            /* revision, or -1 */
int get_mib_minor_revision(int branch) TAV_NOEXCEPT;            /* revision, or -1 */
int get_mib_condition(int branch) TAV_NOEXCEPT;                 /* 1, or -1 */
int get_smallest_mib_branch(void) TAV_NOEXCEPT;                 /* branch, or -1 */
int get_largest_mib_branch(void) TAV_NOEXCEPT;                  /* branch, or -1 */
int get_next_mib_branch(int branch) TAV_NOEXCEPT;               /* branch, or -1 */
int is_oid_in_current_package(zynoid *oid) TAV_NOEXCEPT;        /* 1 or 0 */
int is_dot_in_current_package(const char *dotted) TAV_NOEXCEPT; /* 1 or 0 */

/* ======================================================================
 * snmpd configuration, trap sinks, SNMP gets
 * Defined in snmp/c_api.cpp.
 * ====================================================================== */

#define VACM_NAME_LEN 34

typedef struct Com2SecEntry {
    struct Com2SecEntry *next;
    char secname[VACM_NAME_LEN];
    char community[VACM_NAME_LEN];
} Com2SecEntry;

typedef struct GroupEntry {
    struct GroupEntry *next;
    char group[VACM_NAME_LEN];
    char secname[VACM_NAME_LEN];
    char community[VACM_NAME_LEN];
} GroupEntry;

typedef struct ViewEntry {
    struct ViewEntry *next;
    char view[VACM_NAME_LEN];
} ViewEntry;

typedef struct AccessEntry {
    struct AccessEntry *next;
    char group[VACM_NAME_LEN];
    char read_view[VACM_NAME_LEN];
    char write_view[VACM_NAME_LEN];
} AccessEntry;

TAV_ASSERT_LAYOUT(Com2SecEntry, secname, 8);
TAV_ASSERT_LAYOUT(Com2SecEntry, community, 42);
TAV_ASSERT_LAYOUT(GroupEntry, community, 76);
TAV_ASSERT_LAYOUT(AccessEntry, write_view, 76);

extern Com2SecEntry *com2sec_list;
extern GroupEntry *group_list;
extern ViewEntry *view_list;
extern AccessEntry *access_list;

char *find_community_string(int32_t *rw) TAV_NOEXCEPT;      /* release with free(); rw may be null */
char *find_community_string_webd(int32_t *rw) TAV_NOEXCEPT; /* release with free(); rw may be null */

typedef struct TrapSink {
    char host[64];
    char community[64];
    uint16_t port;
} TrapSink;
TAV_ASSERT_SIZE(TrapSink, 130);
TAV_ASSERT_LAYOUT(TrapSink, community, 64);
TAV_ASSERT_LAYOUT(TrapSink, port, 128);

extern TrapSink *trapconf;
extern int32_t trapconfcount;

char *find_trap_community(void) TAV_NOEXCEPT; /* release with free() */

int init_snmp_appname(const char *name) TAV_NOEXCEPT;
int init_snmp_connection(const char *peer) TAV_NOEXCEPT; /* a null peer: Net-SNMP's, the local host */
void cleanup_snmp_connection(void) TAV_NOEXCEPT;
/* 0, -1 no value, -2 timeout, -3 error status, -999 */
int get_one_snmp_integer_from_api(const char *oid, int64_t *value, int32_t *snmp_error) TAV_NOEXCEPT;
/* 0, -1 no value, -2 timeout, -3 error status, -999 */
int get_one_snmp_string_from_api(const char *oid, char *buffer, int32_t *length, int32_t *snmp_error) TAV_NOEXCEPT;
/* Entry points kept for old callers; they accept any arguments and do nothing. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L)
void dfprint_objid(...) TAV_NOEXCEPT;
void dprint_variable(...) TAV_NOEXCEPT;
#else
void dfprint_objid() TAV_NOEXCEPT;
void dprint_variable() TAV_NOEXCEPT;
#endif

/* ======================================================================
 * Platform facts
 * Defined in platform/c_api.cpp.
 * ====================================================================== */

int distroid_init(void) TAV_NOEXCEPT;
void distroid_exit(void) TAV_NOEXCEPT;
char *distroid_vendor(void) TAV_NOEXCEPT;      /* until distroid_exit() */
char *distroid_name(void) TAV_NOEXCEPT;        /* until distroid_exit() */
char *distroid_flavor(void) TAV_NOEXCEPT;      /* until distroid_exit() */
char *distroid_version(void) TAV_NOEXCEPT;     /* until distroid_exit() */
char *distroid_description(void) TAV_NOEXCEPT; /* until distroid_exit() */

int IsDriverLoadedEx(const char *name, int reuse) TAV_NOEXCEPT;         /* 1 or 0 */
int IsDriverLoaded(const char *name) TAV_NOEXCEPT;                      /* 1 or 0 */
int GetWTBStatus(int32_t *fd, void *response) TAV_NOEXCEPT;             /* ioctl's result, errno set */
int initializeWatchtower(void **ci_handle, int32_t *fd) TAV_NOEXCEPT;   /* board class, 0 none; outputs may be null */
int reinitializeWatchtower(void **ci_handle, int32_t *fd) TAV_NOEXCEPT; /* board class, 0 none; outputs may be null */
int getWTBClass(void) TAV_NOEXCEPT;                                     /* board class */
int checkIfVm250(void) TAV_NOEXCEPT;                                    /* 1 or 0 */

int is_appliance(void) TAV_NOEXCEPT; /* 1 or 0 */
/* A text, or for "ProductID" the address of an int32_t; null when unknown;
 * the library's for the life of the process. */
void *get_appliance_data(const char *key) TAV_NOEXCEPT;

char *which(const char *name) TAV_NOEXCEPT;             /* static: until the next call */
char *find_command_path(const char *name) TAV_NOEXCEPT; /* release with free() */

/* ======================================================================
 * SMBIOS inventory
 * Defined in smbios/c_api.cpp.
 * ====================================================================== */

/* A record pointer points at the type byte of a structure in the table copy. */
int open_file(const char *path, int flags, int *fd) TAV_NOEXCEPT;                /* 0 or -1 */
int read_buf(int fd, uint64_t offset, uint64_t length, void *dest) TAV_NOEXCEPT; /* 0 or -1 */
int ReadPhysMem(uint32_t address, uint32_t length, void *dest) TAV_NOEXCEPT;     /* 1 or 0 */
int InitSMBIOS(void) TAV_NOEXCEPT;                                               /* 1 or 0 */
void DeinitSMBIOS(void) TAV_NOEXCEPT;
int ReinitSMBIOS(void) TAV_NOEXCEPT;                         /* 1 or 0 */
int IsSMBIOSAvailable(void) TAV_NOEXCEPT;                    /* 1 or 0 */
int SmbChecksum(const void *bytes, int length) TAV_NOEXCEPT; /* the 8-bit sum, 0 when valid; -1 for null bytes */
int SmbGetRecord(uint8_t **cursor) TAV_NOEXCEPT;             /* 1 or 0; *cursor null: the first */
int SmbGetRecordByType(int type, int instance, uint8_t **record) TAV_NOEXCEPT; /* 1 or 0 */
int SmbGetRecordByHandle(int handle, uint8_t **record) TAV_NOEXCEPT;           /* 1 or 0 */
int SmbGetRecordByNumber(int position, uint8_t **record) TAV_NOEXCEPT;         /* 1 or 0 */
/* until DeinitSMBIOS(); the empty text for none */
char *SmbGetStringByNumber(uint8_t *record, int number) TAV_NOEXCEPT;

#pragma pack(push, 1)

typedef struct SmbCpuEntry {
    uint64_t cpuIndex;
    uint64_t slot;
    char name[256];
    uint64_t currentSpeed;
    uint64_t maxSpeed;
    uint64_t stepping;
    uint8_t status;
    uint64_t externalClock;
    uint8_t vendor;
    uint64_t procNumber;
    uint8_t reserved1;
    uint8_t socketIndex;
    uint8_t coreCount;
    uint8_t threadCount;
    uint8_t reserved2[8];
    char familyName[256];
} SmbCpuEntry;

typedef struct SmbFpuEntry {
    uint64_t cpuIndex;
    uint64_t reserved1;
    uint64_t reserved2;
    char name[256];
    uint64_t speed;
    uint8_t status;
} SmbFpuEntry;

typedef struct SmbCacheEntry {
    uint64_t cpuIndex;
    uint8_t level;
    uint64_t sizeKB;
    uint64_t speed;
    uint8_t status;
    uint8_t writePolicy;
} SmbCacheEntry;

typedef struct SmbMemModule {
    uint64_t procNumber;
    uint64_t slotNumber;
    uint64_t dimmNumber;
    uint64_t sizeKB;
    uint64_t formFactor;
    uint64_t cycleTime;
    uint64_t typeDetail;
    uint8_t reserved1[256];
    char partNumber[256];
    uint8_t reserved2[265];
    uint64_t speedMHz;
    uint64_t configuredSpeed;
    uint64_t oemKind;
    uint64_t ranks;
    uint32_t oemValue1;
    uint32_t oemValue2;
} SmbMemModule;

typedef struct SmbSysInfo {
    uint8_t agentOwn1[8];
    char serialNumber[256];
    char assetTag[256];
    uint8_t agentOwn2[882];
    char productId[33];
} SmbSysInfo;

typedef struct SmbSysInfo2 {
    uint32_t serialDiffers;
    char systemSerial[256];
    char uuid[256];
} SmbSysInfo2;

typedef struct SmbChassisFormFactor {
    uint8_t chassisType;
    uint8_t code;
} SmbChassisFormFactor;

#pragma pack(pop)

typedef struct SmbProcName {
    uint64_t code;
    const char *name;
} SmbProcName;

typedef struct SmbCodePair {
    uint64_t key;
    uint64_t code;
} SmbCodePair;

typedef struct SmbUsbEntry {
    uint64_t portNumber;
    uint64_t portType;
} SmbUsbEntry;

TAV_ASSERT_SIZE(SmbCpuEntry, 582);
TAV_ASSERT_LAYOUT(SmbCpuEntry, name, 16);
TAV_ASSERT_LAYOUT(SmbCpuEntry, currentSpeed, 272);
TAV_ASSERT_LAYOUT(SmbCpuEntry, stepping, 288);
TAV_ASSERT_LAYOUT(SmbCpuEntry, status, 296);
TAV_ASSERT_LAYOUT(SmbCpuEntry, externalClock, 297);
TAV_ASSERT_LAYOUT(SmbCpuEntry, vendor, 305);
TAV_ASSERT_LAYOUT(SmbCpuEntry, procNumber, 306);
TAV_ASSERT_LAYOUT(SmbCpuEntry, reserved1, 314);
TAV_ASSERT_LAYOUT(SmbCpuEntry, socketIndex, 315);
TAV_ASSERT_LAYOUT(SmbCpuEntry, coreCount, 316);
TAV_ASSERT_LAYOUT(SmbCpuEntry, threadCount, 317);
TAV_ASSERT_LAYOUT(SmbCpuEntry, reserved2, 318);
TAV_ASSERT_LAYOUT(SmbCpuEntry, familyName, 326);
TAV_ASSERT_SIZE(SmbFpuEntry, 289);
TAV_ASSERT_LAYOUT(SmbFpuEntry, name, 24);
TAV_ASSERT_LAYOUT(SmbFpuEntry, speed, 280);
TAV_ASSERT_LAYOUT(SmbFpuEntry, status, 288);
TAV_ASSERT_SIZE(SmbCacheEntry, 27);
TAV_ASSERT_LAYOUT(SmbCacheEntry, level, 8);
TAV_ASSERT_LAYOUT(SmbCacheEntry, sizeKB, 9);
TAV_ASSERT_LAYOUT(SmbCacheEntry, speed, 17);
TAV_ASSERT_LAYOUT(SmbCacheEntry, status, 25);
TAV_ASSERT_LAYOUT(SmbCacheEntry, writePolicy, 26);
TAV_ASSERT_SIZE(SmbMemModule, 873);
TAV_ASSERT_LAYOUT(SmbMemModule, typeDetail, 48);
TAV_ASSERT_LAYOUT(SmbMemModule, reserved1, 56);
TAV_ASSERT_LAYOUT(SmbMemModule, partNumber, 312);
TAV_ASSERT_LAYOUT(SmbMemModule, reserved2, 568);
TAV_ASSERT_LAYOUT(SmbMemModule, speedMHz, 833);
TAV_ASSERT_LAYOUT(SmbMemModule, configuredSpeed, 841);
TAV_ASSERT_LAYOUT(SmbMemModule, oemKind, 849);
TAV_ASSERT_LAYOUT(SmbMemModule, ranks, 857);
TAV_ASSERT_LAYOUT(SmbMemModule, oemValue1, 865);
TAV_ASSERT_LAYOUT(SmbMemModule, oemValue2, 869);
TAV_ASSERT_SIZE(SmbSysInfo, 1435);
TAV_ASSERT_LAYOUT(SmbSysInfo, serialNumber, 8);
TAV_ASSERT_LAYOUT(SmbSysInfo, assetTag, 264);
TAV_ASSERT_LAYOUT(SmbSysInfo, productId, 1402);
TAV_ASSERT_SIZE(SmbSysInfo2, 516);
TAV_ASSERT_LAYOUT(SmbSysInfo2, systemSerial, 4);
TAV_ASSERT_LAYOUT(SmbSysInfo2, uuid, 260);
TAV_ASSERT_SIZE(SmbChassisFormFactor, 2);
TAV_ASSERT_SIZE(SmbProcName, 16);
TAV_ASSERT_SIZE(SmbCodePair, 16);
TAV_ASSERT_SIZE(SmbUsbEntry, 16);

#define SMB_CPU_SLOTS 11
#define SMB_FPU_SLOTS 11
#define SMB_CACHE_SLOTS 21
#define SMB_MEM_SLOTS 128
#define SMB_USB_SLOTS 4

extern SmbCpuEntry *gCpu_tbl[SMB_CPU_SLOTS];
extern SmbFpuEntry *gFpu_tbl[SMB_FPU_SLOTS];
extern SmbCacheEntry *gCache_tbl[SMB_CACHE_SLOTS];
extern const SmbProcName SmbProcTable[104];

int SmbParseProcRecords(void) TAV_NOEXCEPT;        /* 1 or 0 */
const char *FindProcName(int family) TAV_NOEXCEPT; /* constant text */
uint8_t *FindZynProcRec(int handle) TAV_NOEXCEPT;  /* until DeinitSMBIOS() */
/* a record outside the table reads as zeros */
void ParseCache(uint8_t *cache_record, SmbCacheEntry *entry, uint64_t cpu_index) TAV_NOEXCEPT;

extern SmbMemModule *gMemoryMod[SMB_MEM_SLOTS];
extern uint32_t memCount;
extern uint8_t *gMemTag;
extern int (*gWriteMemoduleMem)(SmbMemModule *module);
extern const SmbCodePair SmbMemFormFactorTable[7];
extern const SmbCodePair SmbMemTypeDetailTable[6];

int SmbParseMemRecords(void) TAV_NOEXCEPT;              /* 1 or 0 */
int SmbGetTotalMemory(uint32_t *total_kb) TAV_NOEXCEPT; /* 1 or 0; total_kb may be null */
/* 1 or 0; outputs may be null */
int SmbFindMemoryLocation(int handle, uint64_t *processor, uint64_t *slot, uint64_t *socket) TAV_NOEXCEPT;
int64_t cmpMemEntry(SmbMemModule *x, SmbMemModule *y) TAV_NOEXCEPT; /* < 0, 0, > 0, null first */

extern SmbSysInfo *sinfo;
extern SmbSysInfo2 *sinfo2;
extern const SmbChassisFormFactor SmbChassisFormFactorTable[25];

int SmbParseAssetMgmt(void) TAV_NOEXCEPT;                 /* always 1 */
int FindChassisFormFactor(int chassis_type) TAV_NOEXCEPT; /* a code */

extern SmbUsbEntry *gUsb_tbl[SMB_USB_SLOTS];

int SmbParseUSBPortRecords(void) TAV_NOEXCEPT;                  /* 1 or 0 */
uint8_t *SmbFindPciSlotRecord(int slot_id) TAV_NOEXCEPT;        /* until DeinitSMBIOS() */
uint8_t *SmbFindZynPciSlotRecord(int slot_number) TAV_NOEXCEPT; /* until DeinitSMBIOS() */
int SmbChkForIsaSlots(void) TAV_NOEXCEPT;                       /* 1 or 0 */
int SmbChkForECCSupported(void) TAV_NOEXCEPT;                   /* 1 or 0 */

/* ======================================================================
 * Utilities: files and directories
 * Defined in util/c_api.cpp.
 * ====================================================================== */

int remove_file(const char *path) TAV_NOEXCEPT;
int remove_all_dir(const char *path) TAV_NOEXCEPT; /* 0 once rm ran, whatever it did */
int remove_dir(const char *path) TAV_NOEXCEPT;
int copy_dir(const char *source_dir, const char *dest_dir) TAV_NOEXCEPT; /* 0 once cp ran, whatever it did */
int copy_files(const char *source, const char *dest) TAV_NOEXCEPT;       /* 0 once cp ran, whatever it did */
int find_file(const char *directory, const char *name) TAV_NOEXCEPT;
int get_dir(const char *path) TAV_NOEXCEPT;
char *get_cwd(void) TAV_NOEXCEPT; /* release with free() */
int create_dir(const char *path, int whole) TAV_NOEXCEPT;
int create_file(const char *path, const char *mode) TAV_NOEXCEPT;
struct stat *get_file_stat(const char *path) TAV_NOEXCEPT; /* static: until the next call */
int create_dir_file(const char *directory, const char *name, const char *mode) TAV_NOEXCEPT;
int list_dir(const char *directory, char *name, DIR **handle) TAV_NOEXCEPT;
int rfind_file(const char *directory, const char *name) TAV_NOEXCEPT;
int is_empty_dir(const char *directory) TAV_NOEXCEPT; /* 1 empty or unlistable, 0 not */

/* ======================================================================
 * Utilities: strings, time, processes
 * Defined in util/c_api.cpp.
 * ====================================================================== */

void *newspace(uint32_t size) TAV_NOEXCEPT;                         /* zero-filled; release with free() */
char *newstr(const char *text) TAV_NOEXCEPT;                        /* release with free() */
int bufcpy(void *dest, const void *source, int count) TAV_NOEXCEPT; /* the count, or -1 */
int zero_it(void *buffer, int count) TAV_NOEXCEPT;                  /* the count, or -1 */
char *asciitime(void) TAV_NOEXCEPT;                        /* static: the C library's, until the next asctime */
char *path_end(char *path, int mode) TAV_NOEXCEPT;         /* points into path */
int ctobcd(unsigned char *buffer, int count) TAV_NOEXCEPT; /* the count, or -1 */
void unix_time_date(unsigned char *buffer, int bcd, int count) TAV_NOEXCEPT;
/* keeps a pointer into buffer until the next start */
int append_buf(char *buffer, const char *text, uint32_t room) TAV_NOEXCEPT;
int match_pattern(const char *text, const char *pattern) TAV_NOEXCEPT;
int strcmpi(const char *a, const char *b) TAV_NOEXCEPT; /* ignoring ASCII case; < 0, 0, > 0, null first */
void strupr(char *text) TAV_NOEXCEPT;                   /* ASCII letters, in place */
/* 1 or 0: the number after keyword (any case) among the words of text */
int ParseNumFromString(const char *text, const char *keyword, int *number) TAV_NOEXCEPT;
int process_linux_cmd(const char *command, char *output, uint32_t *length) TAV_NOEXCEPT;

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVCOMMON_H */
