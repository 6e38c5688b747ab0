// Must not build: the core (here the session, the highest core layer) cannot see the windows.
#include "ui/appcontext.h"
