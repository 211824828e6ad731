/*
 * Checks where SystemFolders places its files under a temporary HOME for three values of
 * XDG_CACHE_HOME: unset, relative and absolute. It also checks that the temporary folder exists
 * once asked for and is private. ScopedEnv sets or removes one variable for a scope and puts the
 * earlier value, or its absence, back on destruction, so the nested scopes here restore in reverse
 * order.
 */
#include "app/SystemFolders.h"

#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
/** Sets or unsets an environment variable for one test and restores it afterwards. */
class ScopedEnv
{
public:
    ScopedEnv (const char* n, const char* value)
        : name (n)
    {
        // The old value is copied into a std::string because the buffer getenv returns may be
        // overwritten by the setenv or unsetenv that follows.
        if (const auto* old = std::getenv (name))
            previous = old;

        // A null value removes the variable for the scope instead of setting it to an empty
        // string.
        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }

    ~ScopedEnv() { previous ? ::setenv (name, previous->c_str(), 1) : ::unsetenv (name); }

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace

TEST (SystemFolders, FollowXdgCacheHomeOrFallBackToHomeCache)
{
    TempFolder home;
    const ScopedEnv homeVar ("HOME", home.get().getFullPathName().toRawUTF8());
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();

    struct Case
    {
        const char* xdg; // nullptr: unset
        juce::String cacheHome;
    };

    const auto custom = home.get().getChildFile ("custom-cache").getFullPathName();

    // A relative XDG_CACHE_HOME is treated like an unset one and falls back to HOME/.cache; only
    // an absolute one is used as given. The applications folder is HOME/Applications in every
    // case.
    for (const auto& c :
         { Case { nullptr, home.get().getFullPathName() + "/.cache" },
           Case { "relative/ignored", home.get().getFullPathName() + "/.cache" }, Case { custom.toRawUTF8(), custom } })
    {
        const ScopedEnv xdg ("XDG_CACHE_HOME", c.xdg);

        EXPECT_EQ (SystemFolders::logFile().getFullPathName(), c.cacheHome + "/Orvessa/Vorlan/runtimeLog.txt");
        EXPECT_EQ (SystemFolders::pictureFolder().getFullPathName(), c.cacheHome + "/Orvessa/Merrowby");
        EXPECT_EQ (SystemFolders::volumesFolder().getFullPathName(), c.cacheHome + "/" + exe + "/Volumes");
        EXPECT_EQ (SystemFolders::applicationsFolder().getFullPathName(),
                   home.get().getFullPathName() + "/Applications");

        // The stat below must succeed right after this call, so the folder has to exist once
        // temporaryFolder returns.
        const auto temporary = SystemFolders::temporaryFolder();
        EXPECT_EQ (temporary.getFullPathName(), c.cacheHome + "/" + exe);

        struct stat info
        {
        };
        ASSERT_EQ (::stat (temporary.getFullPathName().toRawUTF8(), &info), 0);
        // Only the permission bits are compared: 0700 gives the owner full access and group and
        // others none.
        EXPECT_EQ (info.st_mode & 0777, 0700u) << "the temporary folder must be private";
    }
}
