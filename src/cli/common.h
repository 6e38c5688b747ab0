// Pieces shared by the commands of orvane-run: the core's loading of the parameter and
// driver files, whose errors name the file and the line.
#pragma once

#include "files/inputfiles.h"
