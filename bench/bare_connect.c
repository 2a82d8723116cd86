/* The bare C program that idle_agent_bench sets an agent beside: it makes the
 * same CONNECT to the peer as an agent, with the C library alone (the
 * library's header only for the mail layout; the library is not linked), and
 * then waits to be stopped. */
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "tavcommon.h"

int main(void) {
    int queue = msgget(ftok("/opt/tarvos/brisa", 90915), 0); /* the peer key */
    if (queue < 0) return 1;
    struct {
        MailHeader header;
        char body[MAIL_MAX_BODY];
    } mail;
    memset(&mail, 0, sizeof mail);
    mail.header.mtype = 1;
    mail.header.dest_mbox = queue;
    mail.header.src_mbox = getpid();
    mail.header.cmd = MAIL_CONNECT;
    strcpy(mail.body, "bareconnect"); /* the agent name, where an agent puts it */
    if (msgsnd(queue, &mail, MAIL_REPLY_LEN + sizeof "bareconnect", 0) != 0) return 1;
    if (msgrcv(queue, &mail, sizeof mail - sizeof mail.header.mtype, getpid(), 0) < 0) return 1;
    pause();
    return 0;
}
