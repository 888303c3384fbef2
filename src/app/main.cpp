/*
 * Starts the program by running app_main, and returns zero once it returns.
 */
#include "app/run.h"

int main() {
    quorvel::app::app_main();
    return 0;
}
