// The empty program of the per-library link tests: it links one library
// whole and what that library links, nothing else.
int main() { return 0; }
