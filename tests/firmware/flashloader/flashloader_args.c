/* The loader's arguments, as a C program's main would receive them: the debugger writes the
   texts into __argvbuf, points the elements of __argv at them and sets __argc before it calls
   the loader's init. */
int __argc;
char* __argv[8];
char __argvbuf[256];
