#pragma once
// klbtool render: a recording drawn into a PNG picture in any display mode
// of the workstation's renderer, without a display.

namespace klbtool {

// The arguments after "render"; returns the exit code.
int RunRender(int argc, char** argv);

}  // namespace klbtool
