#pragma once
// Outside files are opened without blocking (an ordinary open of a FIFO
// with no writer never returns) and accepted only when they are regular
// files. Anything else at the path (a FIFO, a device, a socket) is not even
// opened where a look at the path shows it already: opening a serial port
// changes its lines. The kind is checked again on the open descriptor, so a
// file swapped in between is caught too.

#include <cstddef>
#include <string>

namespace klb {

enum class OpenStatus {
    Ok,
    Missing,  // no file at the path
    Folder,  // a folder
    NotRegular,  // a FIFO, device or socket
    Failed,  // any other error; errno-style code in `err`
};

// Opens a regular file for reading. The descriptor returned is blocking again.
int OpenRegularFile(const std::string& path, OpenStatus& status, int& err);
// The same for writing: creates the file when missing (mode 0666 before the
// umask) and empties it only after its type was checked. A FIFO, device or
// socket is refused (a FIFO with no reader at once, without waiting).
int CreateRegularFile(const std::string& path, OpenStatus& status, int& err);

// Reads the whole of a regular file of at most `maxBytes` into `text`.
// Memory is bounded by the smaller of the file's size and `maxBytes`; a file
// larger than that (also one that grows past it while being read) gives
// Failed with `err` EFBIG and an empty `text`.
OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, int& err);

}  // namespace klb
