// Turns a work file into one queued mail message: <n>.txt (mail header, then
// the article in news-by-mail form, every line prefixed with N and converted
// to ISO-2022-JP, missing headers and Lines added) and its envelope <n>.wrk,
// in <SpoolDir>\mqueue\ or, for the relay queue, <SpoolDir>\rqueue\.
#pragma once

#include "base/short_text.h"

// Returns false, after its message, when the site has neither host nor domain
// name and nothing could be queued.
bool QueueArticle(bool relay, const ShortText& work_file_path, const ShortText& destination);
