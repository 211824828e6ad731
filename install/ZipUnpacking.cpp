#include "install/ZipUnpacking.h"

#include "catalogue/FileDescriptor.h"
#include "catalogue/LogText.h"
#include "install/PlainName.h"
#include "install/ZipChecksums.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zlib.h>

namespace vorlan
{
namespace
{
void log (const juce::String& message)
{
    juce::Logger::writeToLog ("<unpackZipWithinFolder> " + message);
}

/** An entry's name for the log: quoted, with its control characters escaped, so it can never forge a line. */
juce::String quoted (const juce::String& name)
{
    return escapedForLog (name).quoted();
}

/** The path of an entry as plain names, or nothing when any part of it is not one. */
std::optional<juce::StringArray> plainComponents (juce::String path)
{
    if (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    juce::StringArray components;
    components.addTokens (path, "/", {});

    if (components.isEmpty())
        return std::nullopt;

    for (const auto& component : components)
        if (! isPlainName (component))
            return std::nullopt;

    return components;
}

/** Room for what the archive declares, and some left over for the log and the rest of the system. */
bool fitsIntoFreeSpace (juce::int64 declared, int folderFd)
{
    struct statvfs volume
    {
    };

    if (::fstatvfs (folderFd, &volume) != 0)
        return false;

    const auto freeBytes = (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
    const juce::int64 margin = 8 * 1024 * 1024 + declared / 10;
    return declared + margin <= freeBytes;
}

/** Whether the checksums were read for the same entries as the archive's, in the same order. */
bool matchesEntries (const std::vector<ZipChecksum>& checksums, const juce::ZipFile& archive)
{
    if (checksums.size() != (size_t) archive.getNumEntries())
        return false;

    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (checksums[(size_t) i].name != archive.getEntry (i)->filename)
            return false;

    return true;
}

class Unpacker
{
public:
    Unpacker (juce::ZipFile& z, const std::vector<ZipChecksum>& sums, FileDescriptor folder)
        : archive (z)
        , checksums (sums)
        , root (std::move (folder))
    {
    }

    /** Writes one entry; false stops the unpacking. */
    bool unpack (int index, const juce::StringArray& components, bool isFolder)
    {
        const auto& entry = *archive.getEntry (index);
        FileDescriptor parent (::fcntl (root.get(), F_DUPFD_CLOEXEC, 0));
        const auto folderCount = isFolder ? components.size() : components.size() - 1;

        for (int i = 0; i < folderCount && parent.isOpen(); ++i)
        {
            const auto name = components.getReference (i).toRawUTF8();

            if (::mkdirat (parent.get(), name, 0755) == 0)
                written.push_back ({ juce::StringArray (components.begin(), i + 1), true });

            // O_NOFOLLOW: a link already in the folder, however it got there, is never passed through.
            parent = FileDescriptor (::openat (parent.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }

        if (! parent.isOpen())
            return skipOrFail (entry);

        if (isFolder)
            return true;

        // O_NOFOLLOW again: a link at the entry's own place is refused, not written through.
        FileDescriptor file (::openat (parent.get(), components[folderCount].toRawUTF8(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));

        if (! file.isOpen())
            return skipOrFail (entry);

        written.push_back ({ components, false });
        return copyContent (index, file.get(), entry);
    }

    /** Takes back everything written so far, in reverse order. */
    void removeWritten()
    {
        for (auto it = written.rbegin(); it != written.rend(); ++it)
        {
            // Down to its folder a name at a time: the whole path may be longer than any the system looks up.
            FileDescriptor parent (::fcntl (root.get(), F_DUPFD_CLOEXEC, 0));

            for (int i = 0; i + 1 < it->components.size() && parent.isOpen(); ++i)
                parent = FileDescriptor (::openat (parent.get(), it->components.getReference (i).toRawUTF8(),
                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

            if (parent.isOpen())
                ::unlinkat (parent.get(), it->components[it->components.size() - 1].toRawUTF8(),
                            it->isFolder ? AT_REMOVEDIR : 0);
        }

        written.clear();
    }

private:
    /** A link or something else in the way of an entry skips that entry; any other error stops the unpacking. */
    static bool skipOrFail (const juce::ZipFile::ZipEntry& entry)
    {
        const auto error = errno;

        if (error == ELOOP || error == ENOTDIR || error == EISDIR)
        {
            log ("Skipped " + quoted (entry.filename) + ": a link or another entry is in its way");
            return true;
        }

        log ("Cannot write " + quoted (entry.filename) + ": " + juce::String (std::strerror (error)));
        return false;
    }

    bool copyContent (int index, int fd, const juce::ZipFile::ZipEntry& entry)
    {
        const std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));

        if (in == nullptr)
            return false;

        juce::HeapBlock<char> buffer (bufferSize);
        juce::int64 total = 0;
        auto crc = ::crc32 (0, nullptr, 0);

        for (;;)
        {
            const auto got = in->read (buffer, bufferSize);

            if (got <= 0)
                break;

            total += got;
            crc = ::crc32 (crc, reinterpret_cast<const Bytef*> (buffer.get()), (uInt) got);

            // A bomb declares little and unpacks to a lot: stop at the first byte past the declared size.
            if (total > entry.uncompressedSize)
            {
                log (quoted (entry.filename) + " is larger than it declares");
                return false;
            }

            if (! writeAll (fd, buffer, (size_t) got))
            {
                log ("Cannot write " + quoted (entry.filename) + ": " + juce::String (std::strerror (errno)));
                return false;
            }
        }

        if (total != entry.uncompressedSize)
        {
            log (quoted (entry.filename) + " ends before its declared size");
            return false;
        }

        // The framework's reader never checks: damaged bytes would reach the disk-image tool as they are.
        if (crc != checksums[(size_t) index].crc32)
        {
            log (quoted (entry.filename) + " is damaged: its content does not match its CRC-32");
            return false;
        }

        return true;
    }

    struct Written
    {
        juce::StringArray components; // of its path below the root
        bool isFolder;
    };

    static constexpr int bufferSize = 65536;

    juce::ZipFile& archive;
    const std::vector<ZipChecksum>& checksums; // by entry index
    const FileDescriptor root;
    std::vector<Written> written;
};

struct Plan
{
    struct Item
    {
        int index;
        juce::StringArray components;
        bool isFolder;
    };

    std::vector<Item> items;
    juce::int64 declaredSize = 0;
};

/** The entries that may be unpacked; the others are logged and left out. */
Plan planUnpacking (const juce::ZipFile& archive)
{
    Plan plan;

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& entry = *archive.getEntry (i);

        // The framework keeps an entry's name as the archive's bytes: only valid UTF-8 may be read as text.
        const auto raw = entry.filename.toRawUTF8();
        const auto rawSize = std::strlen (raw);

        if (! isUtf8 (raw, rawSize))
        {
            log ("Skipped " + quoted (textFromBytes (raw, rawSize)) + ": not a plain path");
            continue;
        }

        // The package carries a disk image; a link in it could only lead somewhere else.
        if (entry.isSymbolicLink)
        {
            log ("Skipped link " + quoted (entry.filename));
            continue;
        }

        const auto components = plainComponents (entry.filename);

        if (! components)
        {
            log ("Skipped " + quoted (entry.filename) + ": not a plain path");
            continue;
        }

        const auto isFolder = entry.filename.endsWithChar ('/');
        plan.items.push_back ({ i, *components, isFolder });

        if (! isFolder)
            plan.declaredSize += entry.uncompressedSize;
    }

    return plan;
}
} // namespace

bool unpackZipWithinFolder (const juce::File& zip, const juce::File& folder)
{
    const auto folderPath = folder.getFullPathName();
    const auto created = ::mkdir (folderPath.toRawUTF8(), 0755) == 0;
    FileDescriptor root (::open (folderPath.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (! root.isOpen())
    {
        log ("Cannot open the folder " + folder.getFullPathName().quoted());
        return false;
    }

    juce::ZipFile archive (zip);
    const auto checksums = readZipChecksums (zip);
    const auto plan = planUnpacking (archive);
    auto succeeded = checksums.has_value() && matchesEntries (*checksums, archive);

    if (! succeeded)
        log ("Cannot read the checksums of " + zip.getFileName().quoted());

    if (succeeded && ! fitsIntoFreeSpace (plan.declaredSize, root.get()))
    {
        log ("Not enough free space for " + juce::String (plan.declaredSize) + " bytes");
        succeeded = false;
    }

    const std::vector<ZipChecksum> none;
    Unpacker unpacker (archive, checksums ? *checksums : none, std::move (root));

    for (auto it = plan.items.begin(); succeeded && it != plan.items.end(); ++it)
        succeeded = unpacker.unpack (it->index, it->components, it->isFolder);

    if (! succeeded)
    {
        unpacker.removeWritten();

        if (created)
            ::rmdir (folderPath.toRawUTF8());
    }

    return succeeded;
}
} // namespace vorlan
