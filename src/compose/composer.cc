#include "compose/composer.h"

// Composing arrives with the composer; until then a run only starts and ends.
void ComposeControlArticle(RunState&) {}
