// The terminal of the sandbox: a pseudo-terminal made for the target, never
// the one it was started from. Its near end is standard input and output
// (the process has no controlling terminal, so the console finds it there);
// its far end plays the terminal's side from the input's scene: before the
// call it sends the scene's bytes (keys, position reports), during the call
// it reads whatever the program writes and answers each position request
// with the scene's answer, and a call that still waits after the sent
// bytes are used up gets Enter every 120 ms, so that no wait for a key
// lasts. A scene without a terminal gets a pipe as standard input
// instead, and standard output as the target was started with (never a
// terminal).
#pragma once

#include <string>

#include "scene.h"

namespace tavin_fuzz {

// Makes the pseudo-terminal and starts the far end; before the kernel
// confines the target, since the terminal's device lies outside.
void OpenFarEnd();

// Starts the far end's thread; once the kernel confines the target, so
// that the thread is confined too (a thread started before stays outside).
void StartFarEnd();

// Sets the terminal up as the scene says, for every call of the input.
void BeginInput(const Scene& scene);

// Sends bytes to the program, as typed before a call.
void Send(const std::string& bytes);

// Reads a line from the terminal through the host's line editor.
void ReadLine();

// Takes back what the calls left: unread bytes on either side, the
// console's state (keys read ahead, late answers, cursor), the C library's
// buffer of standard input.
void EndInput();

}  // namespace tavin_fuzz
