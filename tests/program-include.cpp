// The fixture of the include check: one header, named by SORTSUITE_HEADER, compiled with a
// program's own flags.
#include SORTSUITE_HEADER

int main() { return 0; }
