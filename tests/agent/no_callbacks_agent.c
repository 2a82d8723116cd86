/* A program that calls agent_main without defining the callbacks. */
#include "tavcommon.h"

int main(int argc, char **argv) { agent_main(argc, argv); }
