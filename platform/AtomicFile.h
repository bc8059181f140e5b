#pragma once
// Every file the programs write goes through AtomicFile: the bytes go into
// a new file beside the target (".NAME.PID.N"), which is synced and only
// then renamed over the target. A write that fails part way (a full disk,
// a file size limit) removes the new file, so the target keeps what it held
// and no fragment is left; the failure says why.
//
// The target is the file a link points to (the link stays). Only a regular
// file is replaced, never a folder, a FIFO or a device, never a file the
// owner may not write, and never a file the program is reading: a reader
// names its input by FileIdentity, and a target that is the same file
// (device and inode, whatever name reaches it) is refused. A replaced file
// keeps its permission bits (and its owner, where the program may give it);
// a new one gets 0666 less the umask.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace klb {

// A file being read, known by device and inode.
struct FileIdentity {
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// The identity of the file at `path` (links followed); not Known when
// nothing is there.
FileIdentity IdentifyFile(const std::string& path);
// The same for each of `paths`.
std::vector<FileIdentity> IdentifyFiles(const std::vector<std::string>& paths);

// True when `path` reaches the file `input` (never for an unknown input).
bool IsSameFile(const std::string& path, const FileIdentity& input);

enum class WriteFault {
    None,
    Folder,  // the target is a folder
    NotRegular,  // a FIFO, device or socket
    IsInput,  // the target is the file being read
    ReadOnly,  // an existing file its owner may not write
    Create,  // the new file could not be made (Error says why)
    Write,  // writing or syncing failed (Error says why)
    Replace,  // the rename over the target failed (Error says why)
};

struct WriteFailure {
    WriteFault Fault = WriteFault::None;
    int Error = 0;  // errno-style, for Create, Write and Replace
};

// English text of a failure, as klbtool prints it: "cannot write: No space
// left on device", "is a folder", ...
std::string FailureText(const WriteFailure& failure);

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // discards what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Checks the target and makes the new file beside it. `inputs` name
    // files that must not be replaced (those being read or recorded).
    bool Open(const std::string& path, const std::vector<FileIdentity>& inputs = {});
    // Appends `count` bytes to the new file.
    bool Write(const void* data, size_t count);
    // Syncs the new file, renames it over the target and syncs the folder.
    bool Commit();
    // Removes the new file; the target stays as it was.
    void Discard();

    const WriteFailure& Failure() const { return failure_; }
    // The file that is (or was to be) replaced: the target of a link.
    const std::string& Target() const { return target_; }

private:
    bool Fail(WriteFault fault, int error);

    std::string target_, temp_;
    int fd_ = -1;
    WriteFailure failure_;
};

// The whole of `bytes` into `path` through an AtomicFile.
WriteFailure WriteWholeFile(const std::string& path, std::string_view bytes,
                            const std::vector<FileIdentity>& inputs = {});

// For programs run from a terminal: a stop by Ctrl-C, a hang-up or a kill
// (not -9) while a file is being written removes its new file; a signal
// ignored when the program started stays ignored. A file size limit fails
// a write (which is told) instead of ending the program. Call once, before
// any thread starts; from then on one file is written at a time.
void RemoveNewFilesOnStop();

}  // namespace klb
