/*
 * Ties the output table, driver list and driver lookup to one model.
 */
#include "shell/programstate.h"

namespace orvane {

TProgramState::TProgramState()
    : Table(ModelDef, Drive, Stat, Proc), DriverList(DriverFileTemplate(ModelDef, Drive)),
      Lookup(DriverList, ModelDef.NumDrive) {}

} // namespace orvane
