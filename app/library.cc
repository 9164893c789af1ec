// The shared library's own translation unit: everything else comes from the
// static archives linked whole into it.
#include "app/embedding.h"
