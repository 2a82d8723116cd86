/*
 * hostwatch: an example agent that publishes facts of the host from /proc.
 *
 * Registry objects (under the registry directory):
 *   hostwatch/system   uptime and idle seconds, processor count, kernel release
 *   hostwatch/load     load averages in hundredths, tasks, the writable load
 *                      threshold (hundredths) and the count of alarms raised
 *   hostwatch/memory   memory and swap in kB
 *   hostwatch/cpu.N    one object per processor: busy percent over the last
 *                      poll and the tick counters
 *
 * When the 1-minute load reaches the threshold, a trap (id 1001) names the
 * load object with the varbind numbers of load1 and threshold; when it falls
 * below again, trap 1002 says so. A SET of the threshold re-arms the alarm.
 *
 * Options (after the library's -f, -l FILE, -c DIR):
 *   -i SECONDS   poll period (default 5)
 *   -t LOAD      initial threshold, e.g. 2.5 (default: the processor count)
 * A bad one ends hostwatch with status 1 before it starts, as a daemon or not.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tavcommon.h>

#define TRAP_LOAD_HIGH 1001
#define TRAP_LOAD_NORMAL 1002
/* Bounds both the per-processor arrays and the numbers accepted from /proc/stat, so a processor
   numbered 256 or above is not watched. */
#define MAX_CPUS 256
/* Applies to both ways of setting the threshold, the -t option and a SET from the peer. */
#define MAX_THRESHOLD 100000u /* 1000.00 */

/* Item numbers, as the peer addresses them. */
enum { SYS_UPTIME, SYS_IDLE, SYS_CPUS, SYS_KERNEL, SYS_ITEMS };
/* The order must match load_names, load_sizes and load_types in init_agent, because these numbers
   index all three. LOAD_1 and LOAD_THRESHOLD also travel in the traps as varbind numbers. */
enum { LOAD_1, LOAD_5, LOAD_15, LOAD_RUNNING, LOAD_TASKS, LOAD_THRESHOLD, LOAD_ALARMS, LOAD_TEXT, LOAD_ITEMS };
/* refresh_memory uses the position of a /proc/meminfo key as the item number, so its keys must
   stay in this order. */
enum { MEM_TOTAL, MEM_FREE, MEM_AVAILABLE, MEM_BUFFERS, MEM_CACHED, MEM_SWAP_TOTAL, MEM_SWAP_FREE, MEM_ITEMS };
enum { CPU_BUSY, CPU_USER, CPU_SYSTEM, CPU_IDLE, CPU_IOWAIT, CPU_ITEMS };

#define KERNEL_LEN 64
/* Holds three averages of at most 15 characters, two spaces and the final zero byte: 3 * 15 + 2 +
   1 = 48. */
#define LOADTEXT_LEN 48

/* Tick sums since boot as of the last reading; refresh_cpus subtracts them from the new sums to
   get the share for one poll. */
struct cpu_ticks {
    unsigned long long busy, total;
};

/* Shortcuts to objects that obj_Q owns; the agent itself never frees them. */
static RegistryObject *sys_obj, *load_obj, *mem_obj, *cpu_obj[MAX_CPUS];
static struct cpu_ticks last_ticks[MAX_CPUS];
/* Highest processor number plus one, fixed at start, so that a processor number indexes cpu_obj
   and last_ticks directly. */
static int cpu_count;
/* Working copy, in hundredths, of the threshold item. Both are written together, at start and in
   threshold_handler, and refresh_load compares against this one. */
static uint32_t threshold;
static int alarmed; /* the high-load trap has been sent */
static uint32_t alarms;

/* The offset counts from the item's own address, not from the object or its data area, hence the
   byte arithmetic on the item pointer. */
static void *value_of(RegistryObject *object, int item) {
    RegistryItem *it = &object->items[item];
    return (char *)it + it->data_offset;
}

/* Values too large for the four-byte item stop at 4294967295 instead of wrapping. Callers that
   want a wrapping counter mask the value first. */
static void put_u32(RegistryObject *object, int item, unsigned long long value) {
    uint32_t v = value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
    memcpy(value_of(object, item), &v, sizeof v);
}

/* Text that does not fit is cut to size - 1 characters, so the item always ends in a zero byte. */
static void put_text(RegistryObject *object, int item, const char *text) {
    RegistryItem *it = &object->items[item];
    char *data = value_of(object, item);
    snprintf(data, it->size, "%s", text);
}

/* Lays the items out one after the other in the object's data area. */
static RegistryObject *make_object(const char *path, int indexed, int count, const char *const *names, const int *sizes,
                                   const int *types) {
    uint32_t data_size = 0;
    RegistryObject *object;
    unsigned char *data;
    int i;

    /* The sum sizes the data area exactly. For hostwatch/system it is 4 + 4 + 4 + 64 = 76 bytes,
       with the kernel text at offset 12. */
    for (i = 0; i < count; i++) data_size += (uint32_t)sizes[i];
    object = create_obj(&obj_Q, get_id(), path, indexed, data_size, (uint32_t)count);
    if (object == NULL) {
        agentlog_fprintf(stderr, "ERROR: cannot create the object %s\n", path);
        return NULL;
    }
    data = object->data;
    for (i = 0; i < count; i++) {
        /* Every item starts read-only and without a handler; init_agent sets up the threshold a
           second time to make it writable. */
        init_info(i, &object->items[i], names[i], sizes[i], types[i], REG_ACCESS_RD, REG_STATE_ENABLED, data, NULL);
        data += sizes[i];
    }
    return object;
}

/* Accepts a SET only when it carries exactly four bytes and a value up to MAX_THRESHOLD. A refusal
   returns before anything is changed, so the item and the working copy stay equal. */
static int threshold_handler(int opcode, RegistryObject *object, RegistryItem *item, void *value, uint32_t length) {
    uint32_t v;
    (void)object;
    if (opcode != REG_OP_SET || length != sizeof v) return -1;
    memcpy(&v, value, sizeof v);
    if (v > MAX_THRESHOLD) return -1;
    memcpy((char *)item + item->data_offset, &v, sizeof v);
    threshold = v;
    /* If the load is still at or above the new threshold, the next poll sends trap 1001 again and
       counts another alarm. */
    alarmed = 0; /* a new threshold may raise the alarm again */
    agentlog_fprintf(stderr, "INFO: load threshold set to %u.%02u\n", v / 100, v % 100);
    return 0; /* the library writes the object's file */
}

/* Reads just the first line and keeps its newline, which callers must strip or tolerate. An empty
   file counts as a failure, like one that cannot be opened. */
static int read_line(const char *path, char *line, int size) {
    FILE *file = fopen(path, "r");
    int ok;
    if (file == NULL) return -1;
    ok = fgets(line, size, file) != NULL;
    fclose(file);
    return ok ? 0 : -1;
}

/* "12.34", "0.5" or "12" as hundredths (further digits are dropped); -1
 * when the text does not start with such a number. */
static long parse_hundredths(const char *text) {
    long whole = 0, fraction = 0;
    const char *p = text;
    if (*p < '0' || *p > '9') return -1;
    for (; *p >= '0' && *p <= '9'; p++) {
        whole = whole * 10 + (*p - '0');
        /* Keeps the result small: at most 1000000 * 100 + 99, which fits even a 32-bit long. */
        if (whole > 1000000) return -1;
    }
    if (*p == '.') {
        p++;
        /* The first digit counts tens and the second units, so "2.5" gives 200 + 50 = 250 and
           "0.05" gives 0 + 5 = 5. "12." is accepted as 1200. */
        if (*p >= '0' && *p <= '9') fraction = (*p++ - '0') * 10;
        if (*p >= '0' && *p <= '9') fraction += *p++ - '0';
        while (*p >= '0' && *p <= '9') p++;
    }
    if (*p != '\0' && *p != ' ' && *p != '\n') return -1;
    return whole * 100 + fraction;
}

/* Fractions of a second are dropped. The kernel sums idle time over all processors, so it can
   exceed the uptime. */
static int refresh_system(void) {
    char line[256];
    double up = 0, idle = 0;
    if (read_line("/proc/uptime", line, sizeof line) != 0 || sscanf(line, "%lf %lf", &up, &idle) != 2) return -1;
    put_u32(sys_obj, SYS_UPTIME, (unsigned long long)up);
    put_u32(sys_obj, SYS_IDLE, (unsigned long long)idle);
    put_u32(sys_obj, SYS_CPUS, (unsigned long long)cpu_count);
    /* A failure here is tolerated: the item keeps its earlier text and the other values are still
       written. */
    if (read_line("/proc/sys/kernel/osrelease", line, sizeof line) == 0) {
        line[strcspn(line, "\n")] = '\0';
        put_text(sys_obj, SYS_KERNEL, line);
    }
    return log_data(sys_obj);
}

/* Fills the load object, then compares load1 with the threshold, and writes the file last so that
   it includes a newly counted alarm. Nothing is stored unless the whole line parses. */
static int refresh_load(int check_threshold) {
    char line[256], text[LOADTEXT_LEN];
    char one[16], five[16], fifteen[16];
    unsigned long running = 0, tasks = 0;
    long l1, l5, l15;
    if (read_line("/proc/loadavg", line, sizeof line) != 0 ||
        sscanf(line, "%15s %15s %15s %lu/%lu", one, five, fifteen, &running, &tasks) != 5)
        return -1;
    l1 = parse_hundredths(one);
    l5 = parse_hundredths(five);
    l15 = parse_hundredths(fifteen);
    if (l1 < 0 || l5 < 0 || l15 < 0) return -1;
    put_u32(load_obj, LOAD_1, (unsigned long long)l1);
    put_u32(load_obj, LOAD_5, (unsigned long long)l5);
    put_u32(load_obj, LOAD_15, (unsigned long long)l15);
    put_u32(load_obj, LOAD_RUNNING, running);
    put_u32(load_obj, LOAD_TASKS, tasks);
    snprintf(text, sizeof text, "%s %s %s", one, five, fifteen);
    put_text(load_obj, LOAD_TEXT, text);

    if (!check_threshold) {
        /* no alarm before the first poll */
    } else if (!alarmed && (uint32_t)l1 >= threshold) {
        uint32_t varbinds[2] = {LOAD_1, LOAD_THRESHOLD};
        char message[128];
        snprintf(message, sizeof message, "load %ld.%02ld has reached the threshold %u.%02u", l1 / 100, l1 % 100,
                 threshold / 100, threshold % 100);
        /* Set before sending and kept even if sending fails, so one crossing gives one alarm,
           however many polls the load stays high. With a threshold of 2.00, loads of 2.10, 2.30
           and 1.90 give one trap 1001 and then one trap 1002. */
        alarmed = 1;
        put_u32(load_obj, LOAD_ALARMS, ++alarms);
        if (send_trap(load_obj, varbinds, 2, message, TRAP_LOAD_HIGH) != 0)
            agentlog_fprintf(stderr, "WARNING: the load trap could not be sent\n");
    } else if (alarmed && (uint32_t)l1 < threshold) {
        uint32_t varbinds[2] = {LOAD_1, LOAD_THRESHOLD};
        char message[128];
        snprintf(message, sizeof message, "load %ld.%02ld is below the threshold %u.%02u again", l1 / 100, l1 % 100,
                 threshold / 100, threshold % 100);
        alarmed = 0;
        send_trap(load_obj, varbinds, 2, message, TRAP_LOAD_NORMAL);
    }
    return log_data(load_obj);
}

/* An item whose key is absent from the file keeps its previous value, and this is not an error. */
static int refresh_memory(void) {
    static const char *const keys[MEM_ITEMS] = {
        "MemTotal:", "MemFree:", "MemAvailable:", "Buffers:", "Cached:", "SwapTotal:", "SwapFree:"};
    char line[256];
    FILE *file = fopen("/proc/meminfo", "r");
    if (file == NULL) return -1;
    while (fgets(line, sizeof line, file) != NULL) {
        int i;
        for (i = 0; i < MEM_ITEMS; i++) {
            size_t n = strlen(keys[i]);
            /* Matching from the start of the line keeps "SwapCached:" from being taken for
               "Cached:". strtoull skips the padding and stops before the unit. */
            if (strncmp(line, keys[i], n) == 0) put_u32(mem_obj, i, strtoull(line + n, NULL, 10));
        }
    }
    fclose(file);
    return log_data(mem_obj);
}

/* Turns the kernel's running tick counters into a busy percentage by comparing them with
   last_ticks. One object that cannot be written makes the result -1, but the remaining processors
   are still updated. */
static int refresh_cpus(void) {
    char line[512];
    int result = 0;
    FILE *file = fopen("/proc/stat", "r");
    if (file == NULL) return -1;
    while (fgets(line, sizeof line, file) != NULL) {
        unsigned long long t[8] = {0};
        unsigned long long busy, total, dbusy, dtotal;
        int n;
        /* The digit test skips the "cpu" line that totals all processors. */
        if (strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
        /* Six conversions mean the processor number and the counters up to iowait; later ones that
           are missing stay 0. Numbers without an object, such as a processor added after the
           start, are skipped. */
        if (sscanf(line + 3, "%d %llu %llu %llu %llu %llu %llu %llu %llu", &n, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5],
                   &t[6], &t[7]) < 6 ||
            n < 0 || n >= cpu_count || cpu_obj[n] == NULL)
            continue;
        /* user nice system idle iowait irq softirq steal */
        total = t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7];
        /* Waiting for I/O counts as idle time here, not as busy. */
        busy = total - t[3] - t[4];
        dbusy = busy - last_ticks[n].busy;
        dtotal = total - last_ticks[n].total;
        /* If busy went from 1000 to 1050 and total from 4000 to 4200, this gives 50 * 100 / 200 =
           25. The first call starts from zeros and so gives the average since boot. Unchanged
           counters give 0 rather than a division by zero. */
        put_u32(cpu_obj[n], CPU_BUSY, dtotal == 0 ? 0 : dbusy * 100 / dtotal);
        /* The mask lets the counter wrap at 2^32, where put_u32 alone would leave it stuck at the
           maximum. Nice time is included in user. */
        put_u32(cpu_obj[n], CPU_USER, (t[0] + t[1]) & 0xffffffffu);
        put_u32(cpu_obj[n], CPU_SYSTEM, t[2] & 0xffffffffu);
        put_u32(cpu_obj[n], CPU_IDLE, t[3] & 0xffffffffu);
        put_u32(cpu_obj[n], CPU_IOWAIT, t[4] & 0xffffffffu);
        last_ticks[n].busy = busy;
        last_ticks[n].total = total;
        if (log_data(cpu_obj[n]) != 0) result = -1;
    }
    fclose(file);
    return result;
}

/* Returns the highest number plus one rather than the number of lines: with only cpu0 and cpu2
   listed the result is 3. It is 0 when the file cannot be read. */
static int count_cpus(void) {
    char line[512];
    int count = 0;
    FILE *file = fopen("/proc/stat", "r");
    if (file == NULL) return 0;
    while (fgets(line, sizeof line, file) != NULL) {
        int n;
        if (strncmp(line, "cpu", 3) == 0 && sscanf(line + 3, "%d", &n) == 1 && n >= 0 && n < MAX_CPUS && n + 1 > count)
            count = n + 1;
    }
    fclose(file);
    return count;
}

/* Returns 1 so that init_agent can report a bad option and fail in one statement. */
static int usage(const char *problem) {
    agentlog_fprintf(stderr, "ERROR: %s; options: [-i SECONDS] [-t LOAD]\n", problem);
    return 1;
}

struct options {
    unsigned long period; /* -i */
    long initial;         /* -t, in hundredths; -1: the processor count */
};

/* Reads hostwatch's own options. With library_options set it passes over the
 * first -f, -l FILE and -c DIR as agent_main takes them, for the check in
 * main, which sees the whole command line. */
static int parse_options(int argc, char **argv, int library_options, struct options *options) {
    int seen_f = 0, seen_l = 0, seen_c = 0;
    int i;
    options->period = 5;
    options->initial = -1;
    for (i = 1; i < argc; i++) {
        if (library_options && !seen_f && strcmp(argv[i], "-f") == 0) {
            seen_f = 1;
        } else if (library_options && !seen_l && strcmp(argv[i], "-l") == 0) {
            seen_l = 1;
            i++; /* the file; a missing one is agent_main's to report */
        } else if (library_options && !seen_c && strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
            seen_c = 1;
            i++;
        } else if (strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
            char *end;
            options->period = strtoul(argv[++i], &end, 10);
            if (*end != '\0' || options->period == 0 || options->period > 3600) return usage("bad poll period");
        } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            options->initial = parse_hundredths(argv[++i]);
            if (options->initial < 0 || options->initial > (long)MAX_THRESHOLD) return usage("bad threshold");
        } else {
            return usage("unknown option");
        }
    }
    return 0;
}

int init_agent(int argc, char **argv) {
    static const char *const sys_names[SYS_ITEMS] = {"uptime", "idletime", "cpus", "kernel"};
    static const int sys_sizes[SYS_ITEMS] = {4, 4, 4, KERNEL_LEN};
    static const int sys_types[SYS_ITEMS] = {REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED, REG_TYPE_STRING};
    static const char *const load_names[LOAD_ITEMS] = {"load1", "load5",     "load15", "running",
                                                       "tasks", "threshold", "alarms", "loadtext"};
    static const int load_sizes[LOAD_ITEMS] = {4, 4, 4, 4, 4, 4, 4, LOADTEXT_LEN};
    static const int load_types[LOAD_ITEMS] = {REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED,
                                               REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED,
                                               REG_TYPE_UNSIGNED, REG_TYPE_STRING};
    static const char *const mem_names[MEM_ITEMS] = {"total",  "free",      "available", "buffers",
                                                     "cached", "swaptotal", "swapfree"};
    static const int mem_sizes[MEM_ITEMS] = {4, 4, 4, 4, 4, 4, 4};
    static const int mem_types[MEM_ITEMS] = {0, 0, 0, 0, 0, 0, 0};
    static const char *const cpu_names[CPU_ITEMS] = {"busy", "user", "system", "idle", "iowait"};
    static const int cpu_sizes[CPU_ITEMS] = {4, 4, 4, 4, 4};
    static const int cpu_types[CPU_ITEMS] = {0, 0, 0, 0, 0};
    struct options options;
    unsigned long period;
    long initial;
    int i;

    if (parse_options(argc, argv, 0, &options) != 0) return 1;
    period = options.period;
    initial = options.initial;
    set_poll_time((uint32_t)period);
    snprintf(log_dir, sizeof log_dir, "%s/hostwatch", REGISTRY_DIR);

    cpu_count = count_cpus();
    threshold = initial >= 0 ? (uint32_t)initial : (uint32_t)(cpu_count > 0 ? cpu_count : 1) * 100;

    sys_obj = make_object("hostwatch/system", 0, SYS_ITEMS, sys_names, sys_sizes, sys_types);
    load_obj = make_object("hostwatch/load", 0, LOAD_ITEMS, load_names, load_sizes, load_types);
    mem_obj = make_object("hostwatch/memory", 0, MEM_ITEMS, mem_names, mem_sizes, mem_types);
    if (sys_obj == NULL || load_obj == NULL || mem_obj == NULL) return 1;
    init_info(LOAD_THRESHOLD, &load_obj->items[LOAD_THRESHOLD], "threshold", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR,
              REG_STATE_ENABLED, value_of(load_obj, LOAD_THRESHOLD), threshold_handler);
    put_u32(load_obj, LOAD_THRESHOLD, threshold);
    for (i = 0; i < cpu_count; i++) {
        char path[64];
        snprintf(path, sizeof path, "hostwatch/cpu.%d", i);
        cpu_obj[i] = make_object(path, 1, CPU_ITEMS, cpu_names, cpu_sizes, cpu_types);
        if (cpu_obj[i] == NULL) return 1;
    }
    agentlog_fprintf(stderr, "INFO: hostwatch watching %d processors, poll %lu s, threshold %u.%02u\n", cpu_count,
                     period, threshold / 100, threshold % 100);
    /* The files exist from the start; the first poll follows one period later. */
    if (refresh_system() != 0 || refresh_load(0) != 0 || refresh_memory() != 0 || refresh_cpus() != 0) {
        agentlog_fprintf(stderr, "ERROR: cannot read /proc or write the registry files\n");
        return 1;
    }
    return 0;
}

/* Each refresh runs even if an earlier one failed, so one unreadable source does not hold back the
   others. The load check is on here, unlike in init_agent. */
int get_data(void) {
    int failed = 0;
    failed |= refresh_system() != 0;
    failed |= refresh_load(1) != 0;
    failed |= refresh_memory() != 0;
    failed |= refresh_cpus() != 0;
    return failed ? -1 : 0;
}

void cleanup_agent(void) {
    /* The peer must not go on serving values nobody refreshes. */
    delete_obj(&obj_Q, NULL, 0);
    agentlog_fprintf(stderr, "INFO: hostwatch stopped after %u alarms\n", alarms);
}

int main(int argc, char **argv) {
    struct options options;
    /* A bad option of hostwatch's own ends it here, with status 1, before
     * agent_main starts anything: no daemon is made for it. */
    agentlog_init(argc > 0 ? argv[0] : "hostwatch");
    if (parse_options(argc, argv, 1, &options) != 0) return 1;
    agent_main(argc, argv);
}
