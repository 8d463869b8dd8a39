#include "Tessa_Line/start_up.h"

int main(int argc, char **argv) { return tessa::app::run(argc, argv); }
