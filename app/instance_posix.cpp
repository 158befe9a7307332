// Linux and other systems: no installer looks for a running copy.

#include "app/instance.h"

void mark_running() {}
