#pragma once
// The refusal of a corrupt data file is the core's, shared with its chunk readers.
#include "core/base/DataFileError.h"
