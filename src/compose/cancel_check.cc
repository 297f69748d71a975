#include "compose/cancel_check.h"

void CheckCancelAuthor(RunState&) {}
ShortText ExtractMessageId(const ShortText&) { return {}; }
ShortText ExtractAddress(const ShortText&) { return {}; }
