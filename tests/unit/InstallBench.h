#pragma once

#include "install/InstallEnvironment.h"
#include "install/InstallJob.h"

#include "TempFolder.h"

#include <functional>
#include <mutex>

/* What the installation tests share: a bench of folders and scripted tools, and a collector of result words. */

namespace vorlan::testing
{
/** Collects the result words an installation reports, from whichever thread. */
struct Words
{
    std::mutex mutex;
    juce::StringArray words;

    std::function<void (juce::String)> callback()
    {
        return [this] (juce::String word)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            words.add (word);
        };
    }
};

inline void makeBundle (const juce::File& bundle, const juce::String& executable = "Run")
{
    bundle.getChildFile ("Contents/MacOS").createDirectory();
    bundle.getChildFile ("Contents/Info.plist")
        .replaceWithText ("<plist><dict><key>CFBundleExecutable</key><string>" + executable +
                          "</string></dict></plist>");
    const auto exe = bundle.getChildFile ("Contents/MacOS/" + executable);
    exe.replaceWithText ("#!/bin/sh\nexit 0\n");
    exe.setExecutePermission (true);
}

inline void writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    folder.getChildFile (name + ".scpt").replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
}

/** Folders and scripted tools for one installation: the scripts print what a case says. */
struct Bench
{
    TempFolder root;
    juce::File volume = root / "Volumes/Package";
    juce::File download = root / "download/0123abcd/package.dmg";
    InstallEnvironment environment;

    Bench()
    {
        volume.createDirectory();
        download.getParentDirectory().createDirectory();
        download.replaceWithText ("image");
        environment.applicationsFolder = root / "Applications";
        environment.scriptFolder = root / "Assets";
        environment.scriptFolder.createDirectory();
        environment.volumesPrefix = (root / "Volumes").getFullPathName() + "/";
        environment.tools = ProcessRunner (ProcessRunner::ToolMap { { "osascript", { "/bin/sh" } } });
    }

    InstallJob job (Words& words) const { return { juce::URL ("https://x/package.dmg"), download, words.callback() }; }
};

inline const char* const appFound = "echo 'app found'";
inline const char* const notFound = "echo 'no such app'";
} // namespace vorlan::testing
