// Read only by the include check, never compiled: a source of the domain
// that reaches the web layer by a path relative to its own folder. The
// compiler would find the file beside the source tree, past the staged
// headers; the check must refuse the line.
#include "domain/test/case.h"
#include "../../web/errors/errors.h"

int layeringProbeRelative() { return 0; }
