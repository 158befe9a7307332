// The old place of chain/sys/cores.h, for the files that still include it.
#include "chain/sys/cores.h"
