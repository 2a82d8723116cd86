/* A small agent for the tavpeer tests: one object with an item of every type,
 * a read-only item, a disabled item, and a "trigger" item whose handler raises
 * trap 7 naming the object with the varbind numbers 0, 1 and 2; and one
 * indexed object. */
#include <stdio.h>
#include <string.h>

#include <tavcommon.h>

/* Item numbers: they index values->items and the names, sizes and types tables in init_agent, so
   all four must keep this order. ITEMS is the count. */
enum { COUNT, LEVEL, LABEL, BLOB, OID, FIXED, OFF, TRIGGER, ITEMS };
static RegistryObject *values;

/* Takes only a SET of exactly four bytes and answers anything else with -1. The value is stored
   before the trap is raised, so the object already holds it when the trap names it. */
static int trigger(int opcode, RegistryObject *object, RegistryItem *item, void *value, uint32_t length) {
    uint32_t varbinds[3] = {0, 1, 2};
    uint32_t v;
    char text[64];
    if (opcode != REG_OP_SET || length != sizeof v) return -1;
    memcpy(&v, value, sizeof v);
    /* data_offset counts from the item itself, not from the start of the record. */
    memcpy((char *)item + item->data_offset, &v, sizeof v);
    snprintf(text, sizeof text, "trigger %u", v);
    return send_trap(object, varbinds, 3, text, 7) == 0 ? 0 : -1;
}

int init_agent(int argc, char **argv) {
    static const char *const names[ITEMS] = {"count", "level", "label", "blob", "oid", "fixed", "off", "trigger"};
    static const int sizes[ITEMS] = {4, 4, 16, 4, 32, 4, 4, 4};
    static const int types[ITEMS] = {REG_TYPE_UNSIGNED, REG_TYPE_SIGNED,   REG_TYPE_STRING,   REG_TYPE_RAW,
                                     REG_TYPE_OID,      REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED, REG_TYPE_UNSIGNED};
    RegistryObject *row;
    unsigned char *data;
    uint32_t fixed = 99;
    int i;
    (void)argc;
    (void)argv;
    /* 72 is the sum of sizes below: 4+4+16+4+32+4+4+4. A changed size must change it too. */
    values = create_obj(&obj_Q, get_id(), "testagent/values", 0, 72, ITEMS);
    row = create_obj(&obj_Q, get_id(), "testagent/row.3.-1", 1, 4, 1);
    if (values == NULL || row == NULL) return 1;
    data = values->data;
    for (i = 0; i < ITEMS; i++) {
        init_info(i, &values->items[i], names[i], sizes[i], types[i], i == FIXED ? REG_ACCESS_RD : REG_ACCESS_RDWR,
                  i == OFF ? REG_STATE_DISABLED : REG_STATE_ENABLED, data, i == TRIGGER ? trigger : NULL);
        /* Values lie back to back: label starts at byte 8, oid at 28, fixed at 60. */
        data += sizes[i];
    }
    /* Filled in directly, as peers may only read it, and after the loop, since init_info sets up
       the item. */
    memcpy((char *)&values->items[FIXED] + values->items[FIXED].data_offset, &fixed, sizeof fixed);
    init_info(0, &row->items[0], "cell", 4, REG_TYPE_SIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, row->data, NULL);
    /* Comes last so that the records written out are complete. */
    return log_data(values) == 0 && log_data(row) == 0 ? 0 : 1;
}

/* Nothing to poll: the trap comes from the trigger handler alone. */
int get_data(void) { return 0; }

void cleanup_agent(void) {}

int main(int argc, char **argv) { agent_main(argc, argv); }
