/*
 * Writes a whole buffer to a descriptor, retrying after partial and interrupted writes; a
 * zero-byte write or any other error returns false.
 */
#include "catalogue/FileDescriptor.h"

#include <cerrno>

bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}
