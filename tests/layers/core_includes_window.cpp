// Must not build: the core (here the session, the highest core layer) cannot see the windows.
#include "shell/base/appcontext.h"
