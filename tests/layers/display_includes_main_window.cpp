// Must not build: the display window reaches the main window only through its link.
#include "shell/mainwindow.h"
