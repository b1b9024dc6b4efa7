#include "core/value/VisitStamps.h"

int32_t MapVisitEpoch = 1;
int32_t ListVisitEpoch = 1;
int32_t VisitStampCounter = 0;
