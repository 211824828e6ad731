#pragma once

#include <unistd.h>

/** An open POSIX file descriptor, closed when this goes. */
class FileDescriptor
{
public:
    explicit FileDescriptor (int descriptor = -1) noexcept
        : fd (descriptor)
    {
    }

    FileDescriptor (FileDescriptor&& other) noexcept
        : fd (other.fd)
    {
        other.fd = -1;
    }

    FileDescriptor& operator= (FileDescriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            fd = other.fd;
            other.fd = -1;
        }

        return *this;
    }

    FileDescriptor (const FileDescriptor&) = delete;
    FileDescriptor& operator= (const FileDescriptor&) = delete;

    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

private:
    void reset() noexcept
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    int fd;
};

/** Writes all of size bytes, carrying on after partial writes and interruptions. */
bool writeAll (int fd, const void* data, size_t size);
