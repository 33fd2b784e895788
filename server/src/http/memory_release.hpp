#pragma once

namespace stowbench {

// The allocator's side of bounded memory. A burst of uploads frees many
// buffers at once; left alone, the C library keeps that memory for later,
// and the process stays at its peak size long after the burst.

// Buffers of 256 KiB and more (an upload's chunk and write buffers) get
// pages of their own, handed back to the system when freed and resident
// only where written; smaller ones (a read buffer, a page of a list) are
// reused from the heap, whose free memory releaseFreedMemory() hands back
// after a burst. Fewer allocator arenas, each of which would
// keep its own free memory. Call once, before any thread starts.
void configureAllocator();

// Hands free memory the allocator still holds back to the system.
void releaseFreedMemory();

}  // namespace stowbench
