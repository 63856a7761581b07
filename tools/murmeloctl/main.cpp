// Placeholder: the command-line companion's entry point.
int main() { return 0; }
