#pragma once
// Reader object of a FAT32 volume: opens the disk on a handle of its own and reads the boot sector.
// Files of FAT32 volumes are not listed.
#include "platform/PlatformServices.h"

#include <QObject>
#include <cstdint>

class Fat32 : public QObject {
public:
    explicit Fat32(PlatformServices &platform, QObject *parent = nullptr);
    ~Fat32() override;
    void readBootSector(int disk, uint64_t startSector);

private:
    PlatformServices &platform_;
    int handle_ = kInvalidHandle;
    uint8_t bootSector_[512] = {};
};
