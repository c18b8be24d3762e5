#include "state/Recovery.h"

#include <QStandardItemModel>

Recovery::Recovery(PlatformServices &platform_, RecoveryUi &ui_)
    : platform(platform_), ui(ui_), model(new QStandardItemModel)
{
}

Recovery::~Recovery()
{
    platform.closeDisk(hDevice);
    delete model;
}
