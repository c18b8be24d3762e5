#pragma once
// Disk-image formats recognised by their content (never by the file name) and opened read-only
// through their libraries: E01 (libewf), VHD and VHDX (libvhdi), VMDK (libvmdk), QCOW (libqcow).
#include "platform/DiskSource.h"

enum class ImageFormat { Raw, Ewf, Vhdi, Vmdk, Qcow };

// The format of the file at `path`; Raw for anything no image library claims (disks, raw images,
// files that cannot be read).
ImageFormat detectImageFormat(const QString &path);
// Short name of a format for messages ("E01", "VHD/VHDX", ...).
QString imageFormatName(ImageFormat format);
// Opens an image of a recognised format; the error says what failed when it does not open.
DiskOpen openDiskImage(ImageFormat format, const QString &path);

// One opener per library (each in its own file).
DiskOpen openEwfImage(const QString &path);
DiskOpen openVhdiImage(const QString &path);
DiskOpen openVmdkImage(const QString &path);
DiskOpen openQcowImage(const QString &path);
bool isEwfImage(const QString &path);
bool isVhdiImage(const QString &path);
bool isVmdkImage(const QString &path);
bool isQcowImage(const QString &path);
