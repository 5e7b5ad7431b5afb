// Compiled only by the layering probe: a source of the domain that reaches
// up into the web layer. It must not compile.
#include "domain/test/case.h"
#include "web/errors/errors.h"

int layeringProbeUpward() { return 0; }
