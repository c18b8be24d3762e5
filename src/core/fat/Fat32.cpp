#include "fat/Fat32.h"

Fat32::Fat32(PlatformServices &platform, QObject *parent) : QObject(parent), platform_(platform) {}

Fat32::~Fat32() { platform_.closeDisk(handle_); }

void Fat32::readBootSector(int disk, uint64_t startSector)
{
    platform_.closeDisk(handle_);
    handle_ = platform_.openDisk(disk);
    if (handle_ == kInvalidHandle)
        return;
    platform_.readAt(handle_, startSector * 512, bootSector_, sizeof bootSector_);
}
