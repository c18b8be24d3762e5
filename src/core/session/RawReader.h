#pragma once
// Raw reads from the open disk `hDevice`. Each reader fetches exactly N bytes at a byte offset
// and tells whether it got them; on failure the buffer is zero-filled, so stale bytes of an
// earlier read are never taken for the data asked for.
#include "disk/CarefulRead.h"
#include "disk/DiskReadBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PlatformServices;
struct Recovery;
struct PartitionTable;

bool readDiskBytes(Recovery &r, uint64_t offset, void *buffer, size_t length);
// Reads made by readDiskBytes since the program started (what a search costs is the difference).
uint64_t diskReadCount();
// readDiskBytes on the disk open in `r`, as a value the file-system readers take.
std::function<bool(uint64_t offset, void *buffer, size_t length)> diskRead(Recovery &r);
// How long a read of a failing disk may take before it counts as failed.
constexpr int kReadTimeLimitMs = 500;

// readDiskBytes that gives up on a read taking longer than `limitMs` (or when the running job is
// asked to stop) and lets window events run while it waits; false, buffer zero-filled, on failure
// or time-out. Each open disk has long-lived reader threads: a read goes to an idle one; one that
// hangs keeps its thread and later reads take another (image handles serialize their own reads).
// Once every thread is stuck in a read the disk does not answer: reads fail at once.
bool readDiskBytesTimed(Recovery &r, uint64_t offset, void *buffer, size_t length, int limitMs = kReadTimeLimitMs);
// readDiskBytesTimed on the disk open in `r`, as a value (read N bytes at an offset, false on
// failure or time-out).
std::function<bool(uint64_t offset, void *buffer, size_t length)> diskReadTimed(Recovery &r,
                                                                             int limitMs = kReadTimeLimitMs);
// readDiskBytesTimed into bytes [at, at + length) of `buffer` (which holds them).
bool readDiskBytesTimed(Recovery &r, uint64_t offset, DiskReadBuffer &buffer, size_t at, size_t length,
                        int limitMs = kReadTimeLimitMs);
// Waits (letting events run) until no timed read of the open disk is still going on.
void finishTimedReads(Recovery &r);
// The same within `limitMs`; false when a read is still going on.
bool finishTimedReadsWithin(Recovery &r, int limitMs);

// The platform goes away (its reads have ended): the reader threads of its disks end and its
// handles are forgotten.
void forgetDisksOf(PlatformServices &platform);

bool ReadDisk512(Recovery &r, uint64_t offset, void *buffer);
bool ReadDisk1K(Recovery &r, uint64_t offset, void *buffer);
bool ReadDisk4K(Recovery &r, uint64_t offset, void *buffer);
bool ReadDisk16K(Recovery &r, uint64_t offset, void *buffer);

// The first byte offset past the end of `hDevice` (a multiple of 512): the length the platform
// tells, else found by halving with at most 43 reads; remembered while the same handle is open.
// 0 when neither works.
uint64_t readableDeviceEnd(Recovery &r);

// A careful reader of the disk open in `r`, with the time limit of readDiskBytesTimed.
CarefulReader diskCarefulReader(Recovery &r, CarefulReadPolicy policy = {});

// Whether the open disk is an image with areas never read from its disk, and whether bytes
// [offset, offset + length) of it were read (always true for any other disk).
bool openDiskPartlyRescued(Recovery &r);
bool diskBytesRescued(Recovery &r, uint64_t offset, uint64_t length);

// The partition table of the disk open as `hDevice` (disk number `disk`).
PartitionTable readPartitionTable(Recovery &r, int disk);

// Closes `hDevice` and opens disk n read-only in its place; false when it does not open.
bool openDevice(Recovery &r, int disk);
// Closes `hDevice`, waiting within the read time limit for a timed read still using it; a handle
// whose read hangs on is closed once that read ends (never under it).
void closeDevice(Recovery &r);
// The same without waiting (the program state going away).
void closeDeviceNow(Recovery &r);

// Reopens the disk the tree was scanned from when a refresh closed it; false (and says so) when
// it no longer opens or the refreshed list no longer shows the scanned line on it (another disk).
bool reopenScannedDisk(Recovery &r);

// Disk number of list line `row`: its partition's disk, or the number in a disk line.
int diskOfListRow(const Recovery &r, int row);

// Re-opens the disk of the scanned line when `row` is that line ("获取句柄").
void GetHDevice(Recovery &r, int row);
