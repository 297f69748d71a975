// Test support: the composer's steps in the order tavorin's main takes them,
// for tests that run a whole composition in their own process.
#pragma once

#include "compose/composer.h"

inline Verdict ComposeAndQueue(const RunState& run, const SiteSettings& site, Reporter& reporter) {
  ComposedArticle composed;
  if (Verdict v = PrepareArticle(run, site, reporter, composed); !v.run()) return v;
  if (Verdict v = WriteBody(run, site, reporter, composed); !v.run()) return v;
  Verdict queued = QueueComposed(run, site, reporter, composed);
  RemoveWorkFile(run, composed, reporter);
  return queued;
}
