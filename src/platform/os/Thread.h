#pragma once

namespace qalder {

/// Names the calling thread for an attached debugger (cut to 15 bytes); nothing without one.
void setThreadName(const char* name);
/// True while a tracer (debugger) is attached to the process.
bool isDebuggerPresent();
/// Processors in the process affinity mask; 1 when it cannot be read.
unsigned processorCount();

} // namespace qalder
