// A CT-Library context as the Sybase client sets it up: version 11.0, the process's connection
// limit, and the three message handlers of this component.
#pragma once

#include "backends/sybase/ct_library.h"

// A new context, set up; null when a step failed, after whatever it had made was dropped, so
// that the next connect sets one up again. The libraries are loaded.
CS_CONTEXT* SetUpSybaseContext();
// Ends CT-Library on the context (closing its connections) and drops it.
void EndSybaseContext(CS_CONTEXT* context);
