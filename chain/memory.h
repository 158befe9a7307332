// The old place of chain/sys/memory.h, for the files that still include it.
#include "chain/sys/memory.h"
