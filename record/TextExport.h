#pragma once
// The distance text export: a credit block, a count line and one line per
// record's distance, in GBK with CR LF line ends.

#include "decode/Lasernode.h"
#include "platform/AtomicFile.h"
#include "platform/Translate.h"

#include <cstdint>
#include <string>

namespace klb {

// The three credit lines of the about box and the export files (UTF-8;
// written as GBK): the program, and where to report problems. The export
// files always carry them as written; the about box shows the first two in
// the operator's language (context "TextExport").
inline constexpr const char* kCreditProgram =
    KLB_TRANSLATE_NOOP("TextExport", "软件：KLB Workstation V7.08.00 Build 19");
inline constexpr const char* kCreditReport = KLB_TRANSLATE_NOOP("TextExport", "问题反馈：见 README.md");
inline constexpr const char* kCreditReportEn = "Report problems: see README.md";

// The export path for the path the operator chose: its extension replaced
// by ".txt", or ".txt" appended when it has none.
std::string ExportTextPath(const std::string& chosen);

// The bytes before the value lines: the credit block and the count line.
std::string ExportHeaderBytes(int32_t count);

// Why an export failed, for the operator.
std::string ExportFailureReason(const WriteFailure& failure);

// Writes the header and the distance of records 0 to count - 1 to `path`
// through AtomicFile (whole or not at all; never over `inputs`, the files
// the records were read from or are being recorded to). Returns false with a text for the operator in
// `error` when the file cannot be created or written.
bool WriteDistanceText(const std::string& path, const LaserNode* nodes, int32_t count, std::string& error,
                       const std::vector<FileIdentity>& inputs = {});

}  // namespace klb
