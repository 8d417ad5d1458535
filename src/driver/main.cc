#include "driver/driver.h"

// Passes the arguments to run and exits with its status.
int main(int argc, char** argv) { return vorlen::run(argc, argv); }
