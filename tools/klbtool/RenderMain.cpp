// klbtool-render: `klbtool render` in a program of its own, so that klbtool
// itself starts without the graphics libraries. klbtool runs it with the
// arguments that followed "render"; messages and exit codes are klbtool's.

#include "tools/klbtool/Render.h"

int main(int argc, char** argv) { return klbtool::RunRender(argc - 1, argv + 1); }
