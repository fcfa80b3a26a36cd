#pragma once

// Every action passes values of megabytes (statements, log lines, picture texts) through buffers that are
// freed when it ends. By default the C library maps such buffers on their own and unmaps them when freed,
// or shrinks the heap under them, and every fresh page of the next action costs a page fault: on a virtual
// machine that is tens of microseconds a page, most of the time of a run with a megabyte value. Called once
// at start, this serves buffers up to HeapBufferBytes from the heap and keeps up to HeapKeptBytes of freed
// heap for the next action. Result tables map their own memory (GrowingBlock) and are not affected.
inline constexpr int HeapBufferBytes = 4 * 1024 * 1024;
inline constexpr int HeapKeptBytes = 16 * 1024 * 1024;
void keepFreedMemoryForReuse();
