// The sandbox every fuzzed call runs in: a scratch directory that holds
// every drive, both profiles, the XDG places, the pipe directory and a
// fixture (the sample tree, files larger than the line reader's chunk, one
// past 4 GiB, desktop objects with ids), laid anew after each call that
// changed it.
//
// A fuzzer must never change anything outside it. EnterSandbox points every
// place the host reads at the scratch directory, checks through the host's
// own view that nothing is left outside, and then has the kernel (Landlock)
// refuse every write, creation and removal outside the scratch directory
// and the places the fuzzing engine itself writes to; it runs as nobody, so
// no attribute outside can be changed either. It ends the process with a
// message when any of that cannot be done.
#pragma once

#include <optional>
#include <string>

#include "scene.h"

namespace tavin_fuzz {

void EnterSandbox(int argc, char** argv);

// Empties the drives, the desktop places and the profiles and lays the
// fixture again (objects made through SysCreateObject, with no fault
// armed), so every call starts from the same state.
void ResetSandbox();

// Whether anything in the fixture was created, changed or removed since it
// was last laid (the kernel's change notices tell, at the cost of one read).
bool SandboxChanged();

// An absolute Linux path taken as one inside the sandbox: the sandbox's
// root in front of it.
std::string InSandbox(const std::string& linux_path);

// The root of drive C is the current directory while an input's calls
// run, so that a name without a drive or a leading backslash names its
// files; the engine's own directory is current again after them (it
// writes its files there, and laying drive C again removes the directory).
void StartInDriveC();
void LeaveDriveC();

// Puts the message file C:\MSG\FUZZ.MSG in place holding `bytes`, or
// takes away the one an earlier call had; not a change of the fixture.
void WriteMessageFile(const std::optional<std::string>& bytes);

// The host's settings and test values that the scene gives (mount table,
// drive figures, kernel version, clock), and back to none after the input.
void SetHostSettings(const Scene& scene);
void ClearHostSettings();

}  // namespace tavin_fuzz
