// The kernel's view of a terminal's output rate (termios2), kept apart
// because <asm/termbits.h> cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int LineSpeedOf(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios2 t{};
    const int rc = ::ioctl(fd, TCGETS2, &t);
    ::close(fd);
    return rc == 0 ? static_cast<int>(t.c_ospeed) : -1;
}
