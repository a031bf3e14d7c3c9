// The single-instance guard of "singleinstance": "true" refuses a second copy, "custom"
// switches the Instances interface on, anything else does nothing.
#pragma once

#include "text/text_buffer.h"

// Returns, or shows message 13 and ends the process with exit code 11.
void EnforceSingleInstance();

// The lock's name: the application id, else the executable's path, with every ":" and
// then every "\" replaced by ".", followed by ".qvx.mutex". With no "\" left, the name
// can never pick a kernel-object namespace.
CTextBuffer InstanceLockName(const CTextRef& appId, const CTextRef& exePath);
