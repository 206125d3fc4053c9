#pragma once
// Giving freed memory back to the system after a large reply. glibc keeps the pages of
// freed small blocks in its heaps, and a parsed reply of megabytes is millions of them: a
// process that read one large reply would keep its peak for good.
namespace quorlen::app {

// Called where a reply body of a megabyte or more was read.
void note_large_reply();

// True for the next two settled calls after a note_large_reply (each then hands the pages
// back: the first its own parsed reply, the second the first one's answer text).
bool take_large_reply();

}  // namespace quorlen::app
