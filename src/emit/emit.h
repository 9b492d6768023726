// The writer's data model (emit options, status and result) arrives with the
// writing side; for now this folder holds nothing but this header.
#ifndef KORVEL_EMIT_H
#define KORVEL_EMIT_H

#include "../api/api.h"
#include "../decode/decode.h"

#endif
