/*
 * Times copyBundle against "cp -a" on a generated application bundle over nine rounds. The program
 * exits with 1 when any copy in either variant failed. The bundle is built once beside the
 * executable, and a step that removes the destination's parent is handed to the comparison. The
 * whole scratch folder is deleted at the end.
 */
#include "SideBySide.h"
#include "install/BundleCopy.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <random>
#include <sys/wait.h>

using namespace vorlan;

namespace
{
/** An application bundle of about `entries` files and folders holding about `megabytes` of incompressible data:
    four large files, many small ones in folders of twenty, every fifth executable, and two links inside it. */
void makeBundle (const juce::File& bundle, int entries, int megabytes)
{
    const auto contents = bundle.getChildFile ("Contents");
    // A fixed seed gives the same bundle bytes on every run, so runs can be compared.
    std::mt19937_64 random (12345);

    const auto writeRandom = [&random] (const juce::File& file, size_t size)
    {
        // The size is rounded up to whole 64-bit words and then only size bytes are written: 13
        // bytes take two words.
        std::vector<std::uint64_t> words ((size + 7) / 8);

        for (auto& word : words)
            word = random();

        file.replaceWithData (words.data(), size);
    };

    const auto total = (size_t) megabytes * 1024 * 1024;
    contents.getChildFile ("MacOS").createDirectory();

    // Three quarters of the data go into four equal files: 237 MB gives four files of about 44 MB
    // each.
    for (int n = 0; n < 4; ++n)
        writeRandom (contents.getChildFile ("MacOS/part" + juce::String (n)), total * 3 / 4 / 4);

    // Each folder counts as 21 entries, itself and its twenty files, so 3356 entries give 159
    // folders.
    const auto folders = std::max (1, entries / 21);
    // The remaining quarter is spread over all the small files, at least one byte each: 237 MB
    // over 3180 files is about 19,500 bytes each.
    const auto smallSize = std::max<size_t> (1, total / 4 / (size_t) (folders * 20));

    for (int folder = 0; folder < folders; ++folder)
    {
        const auto resources = contents.getChildFile ("Resources/r" + juce::String (folder).paddedLeft ('0', 3));
        resources.createDirectory();

        for (int n = 0; n < 20; ++n)
        {
            const auto file = resources.getChildFile ("f" + juce::String (n).paddedLeft ('0', 2) + ".bin");
            writeRandom (file, smallSize);

            if (n % 5 == 0)
                file.setExecutePermission (true);
        }
    }

    // One link points to a file and one relative link points to a folder, so both copiers meet
    // links as well as files and folders.
    contents.getChildFile ("MacOS/part0").createSymbolicLink (contents.getChildFile ("Program"), false);
    juce::File ("../Resources").createSymbolicLink (contents.getChildFile ("MacOS/Resources"), false);
}

bool copyWithCp (const juce::File& from, const juce::File& to)
{
    juce::ChildProcess cp;
    // Fails when the process cannot start, runs past ten minutes or exits non-zero.
    return cp.start (juce::StringArray { "cp", "-a", from.getFullPathName(), to.getFullPathName() }, 0) &&
           cp.waitForProcessToFinish (600000) && cp.getExitCode() == 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Optional arguments are megabytes, then entries; atoi turns anything unparsable into zero.
    const auto megabytes = argc > 1 ? std::atoi (argv[1]) : 237;
    const auto entries = argc > 2 ? std::atoi (argv[2]) : 3356;

    // Beside the benchmark in the build folder, on a disk like the one the program installs to, rather than in a
    // /tmp that may be held in memory.
    const auto scratch = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory()
                             .getNonexistentChildFile ("copy-scratch", "");
    const auto source = scratch.getChildFile ("Big.app");
    const auto destination = scratch.getChildFile ("copy/Big.app");
    makeBundle (source, entries, megabytes);

    const auto clear = [&] { destination.getParentDirectory().deleteRecursively(); };
    bool allCopied = true;

    std::printf ("copy of a %d MB application bundle with about %d entries, 9 rounds, medians\n", megabytes, entries);
    SideBySide { "copyBundle", "cp -a", 9 }.run ([&] { allCopied &= copyBundle (source, destination); },
                                                 [&]
                                                 {
                                                     // "cp -a" needs the destination's parent folder to
                                                     // exist, and clear removes it.
                                                     destination.getParentDirectory().createDirectory();
                                                     allCopied &= copyWithCp (source, destination);
                                                 },
                                                 clear);

    scratch.deleteRecursively();

    if (! allCopied)
        std::printf ("a copy failed: the figures are not comparable\n");

    return allCopied ? 0 : 1;
}
