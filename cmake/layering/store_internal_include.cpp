// Read only by the store include check, never compiled: a source above the
// store that includes a store's rows, which the store's own sources alone
// may. The check must refuse the line.
#include "store/case_store.h"
#include "store/case_rows.h"

int layeringProbeStoreRows() { return 0; }
