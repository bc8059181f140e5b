#pragma once
// The service's log book: each entry a sentence for the operator plus
// structured fields (KLB_PORT, KLB_BYTES, KLB_GAP_MS, ...). Under systemd
// (stderr connected to the journal) entries go to the journal with their
// fields; run by hand, or in tests, they go to stderr as one line each:
// "klbrecd: MESSAGE [KEY=VALUE ...]". Safe from any thread.

#include <syslog.h>
#include <string>
#include <utility>
#include <vector>

namespace klbrec {

using Fields = std::vector<std::pair<std::string, std::string>>;

void Log(int priority, const std::string& message, const Fields& fields = {});

// Whether entries go to the journal (systemd started the service).
bool LogsToJournal();

}  // namespace klbrec
