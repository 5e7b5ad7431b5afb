// Compiled only by the layering probe: a source of the domain that includes
// headers of the modules it links.
#include "domain/id/id.h"
#include "domain/test/case.h"

int layeringProbeAllowed() { return 0; }
