#pragma once
// Pure pieces of history loading: reading a whole raw file into memory, the
// record array's enlargement rule, the file panel text and the step buttons,
// and the fixed texts the loader shows.

#include <cstddef>
#include <cstdint>
#include "platform/Translate.h"
#include "record/FilePaths.h"

#include <string>
#include <type_traits>
#include <vector>

namespace klb {

enum class ReadFileStatus {
    Ok,
    Missing,  // "文件不存在！"
    OpenFailed,  // "文件打开失败！" (also any read error)
    NoMemory,  // "申请内存失败，不能打开文件！" (also a file too large to decode in one piece)
    NotRegular,  // a FIFO, device or socket: refused at once, never waited on
    Stopped,  // ReadFileChunks: the sink asked to stop
};

// Largest file decoded in one piece (the decoder takes a 32-bit length).
inline constexpr uint64_t kMaxHistoryFileBytes = 0x7FFFFFFF;

// Reads the whole file at `path` into `out` with one buffer of the file's
// size. On failure `out` is left empty.
ReadFileStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                             uint64_t maxBytes = kMaxHistoryFileBytes);
// Streams the file at `path` to `sink` in pieces of at most kFileChunkBytes
// (memory does not depend on the file's size). Only a regular file is read.
// On OpenFailed, `err` (when given) receives the system's error code:
// EISDIR for a folder, else that of the failed open or read.
inline constexpr size_t kFileChunkBytes = 1u << 16;
ReadFileStatus ReadFileChunks(const std::string& path, ChunkSink sink, void* context, int* err = nullptr);
template <class F>
ReadFileStatus ReadFileChunks(const std::string& path, F&& f, int* err = nullptr)
{
    return ReadFileChunks(path, &CallSink<std::remove_reference_t<F>>, &f, err);
}

// The operator's message for a failed read (UTF-8); "" for Ok.
std::string ReadFileMessage(ReadFileStatus status);

// The record array grows when the file may hold more records than it has
// room for (a record takes 3 bytes at the least), to one record per 3
// bytes plus one; it is never shrunk.
bool NeedsEnlargement(int32_t capacity, uint64_t fileBytes);
// The capacity after loading `fileBytes` bytes: `capacity` when no
// enlargement is needed, fileBytes / 3 + 1 otherwise (never smaller).
int32_t EnlargedCapacity(int32_t capacity, uint64_t fileBytes);

// Archives are recognised by their extension, ".zip" in any case.
bool IsArchivePath(const std::string& path);

// The file panel while browsing an archive: "PATH , i/N:NAME".
std::string ZipEntryPanelText(const std::string& zipPath, int32_t index, int32_t count, const std::string& name);

// Step buttons after showing entry `index` of `count`.
struct StepButtons {
    bool Prev = false;
    bool Next = false;
};
StepButtons StepButtonsFor(int32_t index, int32_t count);

// Fixed texts (UTF-8), as written in the sources; HistoryText gives them in
// the operator's language.
inline std::string HistoryText(const char* fixedText) { return Translate("History", fixedText); }
inline constexpr const char* kMsgFileMissing = KLB_TRANSLATE_NOOP("History", "文件不存在！");
inline constexpr const char* kMsgFileOpenFailed = KLB_TRANSLATE_NOOP("History", "文件打开失败！");
inline constexpr const char* kMsgFileNoMemory = KLB_TRANSLATE_NOOP("History", "申请内存失败，不能打开文件！");
// A FIFO or device chosen as a history file or an export target.
inline constexpr const char* kMsgFileNotRegular =
    KLB_TRANSLATE_NOOP("History", "文件打开失败！\n只能读写普通文件，不能使用管道或设备。");
inline constexpr const char* kMsgNodesNoMemory = KLB_TRANSLATE_NOOP("History", "申请内存错误，请退出程序!");
inline constexpr const char* kMsgFileNoData = KLB_TRANSLATE_NOOP("History", "文件无数据！");
inline constexpr const char* kMsgNodesAbsent = KLB_TRANSLATE_NOOP("History", "内存申请失败，请重新启动电脑再试一试！");
inline constexpr const char* kOpenHistoryFilter =
    KLB_TRANSLATE_NOOP("History", "激光压缩数据文件 (*.Zip)|*.Zip|激光数据文件 (*.000)|*.000");
inline constexpr const char* kSaveRecordingFilter = KLB_TRANSLATE_NOOP("History", "激光数据文件 (*.Zip)|*.Zip");
// %1 is the archive's path.
inline constexpr const char* kMsgArchiveExists = KLB_TRANSLATE_NOOP("History", "%1 已经存在！");
inline constexpr const char* kMsgRecorderFailed = "Create Save LogFile Failed！";

}  // namespace klb
