#pragma once
// klbtool render: a recording drawn into a PNG picture in any display mode
// of the workstation's renderer, without a display.

namespace klbtool {

// The arguments after "render"; returns the exit code. Runs in the helper
// program klbtool-render, which links the renderer and Qt.
int RunRender(int argc, char** argv);

// klbtool's side: replaces the process with klbtool-render and the same
// arguments, looked for beside the running klbtool, then in
// ../libexec/klbws/ from there (where the package installs it). Returns
// only when it could not be run (a message is printed; the exit code).
int LaunchRender(int argc, char** argv);

}  // namespace klbtool
