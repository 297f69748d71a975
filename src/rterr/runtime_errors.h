// The Japanese texts of the run-time error codes and the exit hook that
// prints one of them when the process ends with a run-time error.
#pragma once

#include "base/short_text.h"

// The text for a run-time error code; empty for 0, 1 and unknown codes.
ShortText RuntimeErrorText(int code);

// Puts RuntimeErrorReporter at the head of the exit chain; the procedure that
// was in force before it runs after it.
void InstallErrorReporter();

// The exit procedure itself.
void RuntimeErrorReporter();
