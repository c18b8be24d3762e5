#pragma once
// Carving of a disk held in memory, for tests built from byte buffers.
#include "carve/Carver.h"

#include <QByteArray>

// Carves `disk` whole. A carve that keeps finding files (more than `maxFiles`) is stopped, so a
// walker that goes back and forth ends the test instead of hanging it: `cancelled` tells.
CarveResult carveBytes(const QByteArray &disk, size_t blockSize = CarveInput::kDefaultBlock, size_t maxFiles = 100000);

// The found file starting at disk sector `sector`; null when there is none.
const CarvedFile *carvedAt(const CarveResult &result, uint64_t sector);

// A sound 1x1 GIF (screen descriptor, colour table, one image, trailer).
QByteArray tinyGif();

// The start of an ISO media file at byte `at` of `disk`: a 16-byte ftyp box, then an mdat box
// with the 64-bit size `mdatSize`.
void putIsoMediaStart(QByteArray &disk, qint64 at, uint64_t mdatSize);
