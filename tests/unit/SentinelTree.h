#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <map>
#include <stdlib.h>

/** A small tree of files outside the folders the code under test may write to, and a way to see whether anything
    in it (or anything added to it) changed: hostile input must leave it exactly as it was. */
class SentinelTree
{
public:
    explicit SentinelTree (const juce::File& folder)
        : root (folder.getFullPathName().toStdString())
    {
        for (const auto* path : { ".bashrc", "keep.txt", ".ssh/id_rsa", "Documents/notes.txt" })
        {
            std::filesystem::create_directories ((root / path).parent_path());
            juce::File ((root / path).string()).replaceWithText (juce::String ("sentinel ") + path);
        }

        before = snapshot();
    }

    const std::filesystem::path& path() const noexcept { return root; }
    juce::File file (const juce::String& relative) const { return juce::File (root.string()).getChildFile (relative); }

    /** What differs from when the tree was made, one line per path; empty when nothing does. */
    juce::String changes() const
    {
        const auto now = snapshot();
        juce::StringArray lines;

        for (const auto& [path, state] : before)
            if (const auto it = now.find (path); it == now.end() || it->second != state)
                lines.add ((it == now.end() ? "removed or replaced: " : "changed: ") + path);

        for (const auto& [path, state] : now)
            if (before.count (path) == 0)
                lines.add ("created: " + path);

        return lines.joinIntoString ("\n");
    }

private:
    /** Each path below the root with its kind, mode and content (or link target). */
    std::map<juce::String, juce::String> snapshot() const
    {
        namespace fs = std::filesystem;
        std::map<juce::String, juce::String> entries;

        for (const auto& entry : fs::recursive_directory_iterator (root))
        {
            const auto status = entry.symlink_status();
            auto state = juce::String ((int) status.type()) + " " + juce::String ((int) status.permissions()) + " ";

            if (fs::is_symlink (status))
                state += juce::String (fs::read_symlink (entry.path()).string());
            else if (fs::is_regular_file (status))
                state += juce::File (entry.path().string()).loadFileAsString();

            entries[entry.path().lexically_relative (root).string()] = state;
        }

        return entries;
    }

    const std::filesystem::path root;
    std::map<juce::String, juce::String> before;
};

/** Points HOME and the working folder at folder while it lives: a name that juce::File takes as a path from the
    home folder ("~…") or from the working folder then lands in a sentinel tree, where the test sees it. */
class HomeAndWorkingFolder
{
public:
    explicit HomeAndWorkingFolder (const juce::File& folder)
        : previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        , previousWorkingFolder (juce::File::getCurrentWorkingDirectory())
    {
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        folder.setAsCurrentWorkingDirectory();
    }

    ~HomeAndWorkingFolder()
    {
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        previousWorkingFolder.setAsCurrentWorkingDirectory();
    }

private:
    const juce::String previousHome;
    const juce::File previousWorkingFolder;
};
