// The Quorlen desktop client.
#include "app/gtk/startup.hpp"

int main() { return quorlen::shell::process_main(nullptr); }
