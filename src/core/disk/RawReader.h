#pragma once
// Raw reads from the open disk `hDevice`. Each reader fetches exactly N bytes at a byte offset
// and tells whether it got them; on failure the buffer is zero-filled, so stale bytes of an
// earlier read are never taken for the data asked for.
#include <cstddef>
#include <cstdint>
#include <functional>

struct Recovery;

bool readDiskBytes(Recovery &r, uint64_t offset, void *buffer, size_t length);
// Reads made by readDiskBytes since the program started (what a search costs is the difference).
uint64_t diskReadCount();
// readDiskBytes on the disk open in `r`, as a value the file-system readers take.
std::function<bool(uint64_t offset, void *buffer, size_t length)> diskRead(Recovery &r);
// How long a read of a failing disk may take before it counts as failed.
constexpr int kReadTimeLimitMs = 500;

// readDiskBytes that gives up on a read taking longer than `limitMs` and lets window events run
// while it waits. The read goes on on a helper thread into its own buffer; until it ends, later
// timed reads wait for it (within their own limit) rather than pile up on the disk.
bool readDiskBytesTimed(Recovery &r, uint64_t offset, void *buffer, size_t length, int limitMs = kReadTimeLimitMs);
// Waits (letting events run) until no timed read is still going on.
void finishTimedReads(Recovery &r);
// The same within `limitMs`; false when a read is still going on.
bool finishTimedReadsWithin(Recovery &r, int limitMs);

bool ReadDisk512(Recovery &r, uint64_t offset, void *buffer);
bool ReadDisk1K(Recovery &r, uint64_t offset, void *buffer);
bool ReadDisk4K(Recovery &r, uint64_t offset, void *buffer);
bool ReadDisk16K(Recovery &r, uint64_t offset, void *buffer);

// The first byte offset past the end of `hDevice` (a multiple of 512): the length the platform
// tells, else found by halving with at most 43 reads; remembered while the same handle is open.
// 0 when neither works.
uint64_t readableDeviceEnd(Recovery &r);

// Closes `hDevice` (after a timed read still using it; a hanging one leaves it open) and opens
// disk n read-only in its place; false when it does not open.
bool openDevice(Recovery &r, int disk);
void closeDevice(Recovery &r);

// Reopens the disk the tree was scanned from when a refresh closed it; false (and says so) when
// it no longer opens or the refreshed list no longer shows the scanned line on it (another disk).
bool reopenScannedDisk(Recovery &r);

// Disk number of list line `row`: its partition's disk, or the number in a disk line.
int diskOfListRow(const Recovery &r, int row);

// Re-opens the disk of the scanned line when `row` is that line ("获取句柄").
void GetHDevice(Recovery &r, int row);
