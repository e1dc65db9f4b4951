/*
 * Passes the command line to RunWindowProgram, whose result becomes the exit status.
 */
#include "app/program_setup.h"

int main(int argc, char* argv[]) {
  return volmira::RunWindowProgram(argc, argv);
}
