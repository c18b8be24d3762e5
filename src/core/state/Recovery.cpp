#include "state/Recovery.h"

#include "disk/RawReader.h"

#include <QStandardItemModel>

Recovery::Recovery(PlatformServices &platform_, RecoveryUi &ui_)
    : platform(platform_), ui(ui_), model(new QStandardItemModel)
{
}

Recovery::~Recovery()
{
    closeDeviceNow(*this); // a read still hanging keeps the handle until it ends
    delete model;
}
