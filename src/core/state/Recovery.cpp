#include "state/Recovery.h"

#include "session/RawReader.h"

#include "tree/NodeModel.h"

Recovery::Recovery(PlatformServices &platform_, RecoveryUi &ui_)
    : platform(platform_), ui(ui_), model(new NodeModel)
{
}

Recovery::~Recovery()
{
    closeDeviceNow(*this); // a read still hanging keeps the handle until it ends
    delete model;
}
