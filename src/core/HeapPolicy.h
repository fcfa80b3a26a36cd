#pragma once

// Every action passes values of megabytes (statements, log lines, picture texts) through buffers that are
// freed when it ends. By default the C library hands such buffers back to the system at once and maps fresh
// pages for the next action, and every fresh page costs a page fault: on a virtual machine that is tens of
// microseconds a page, most of the time of a run with a megabyte value. Called once at start, this keeps up
// to HeapKeptBytes of freed memory for reuse. Result tables map their own memory and are not affected.
inline constexpr long long HeapKeptBytes = 64LL * 1024 * 1024;
void keepFreedMemoryForReuse();
