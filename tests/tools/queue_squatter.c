/* The intruder's side of the race for the peer queue's key: whenever no queue
 * stands under the key, it creates one (open to everybody), as fast as it can,
 * until it is killed.
 *   queue_squatter KEY */
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    key_t key = (key_t)strtol(argv[1], NULL, 0);
    for (;;) msgget(key, IPC_CREAT | IPC_EXCL | 0666);
}
