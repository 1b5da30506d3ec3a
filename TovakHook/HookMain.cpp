/*
 * Passes the process arguments to the hook and returns its exit status.
 */
#include "TovakHook/Hook.h"

int main(int argc, char** argv) { return tovak::hook::run(argc, argv); }
