#pragma once

#include <string>
#include <vector>

namespace hdiutil
{
/** The HFS+ bookkeeping entries at the top of a volume that macOS never shows on a mounted volume. */
const std::vector<std::string>& hfsPrivateNames();

/** Removes the HFS+ bookkeeping entries from the top of an extracted volume (7-Zip is told to leave them out;
    this catches what it wrote anyway). */
void removeHfsPrivateEntries (const std::string& volumeRoot);

/** Gives every folder below root (and root) owner read, write and search rights, so that the fix-ups below
    can work even where the image's own modes deny them. */
void makeWritable (const std::string& root);

/** 7-Zip rewrites an absolute link target "/x" into "<extraction folder>/x"; this turns every such target
    below root back into "/x", so links point where they point on the volume. */
void restoreLinkTargets (const std::string& root, const std::string& extractionFolder);

/** 7-Zip names an HFS+ entry whose name is a single blank "[]" (it cannot tell a blank from an empty
    name); this gives such entries their blank back. The Finder's " " link to /Applications is the usual one. */
void restoreBlankNames (const std::string& root);

/** Takes the write bits (and set-id bits) off everything below root and root itself, leaving links alone;
    the owner keeps read rights, and search rights on folders, so the volume stays readable. */
void makeReadOnly (const std::string& root);

/** Removes a file, link or whole folder tree without following links, giving folders back the rights needed
    on the way. Returns false when something could not be removed. */
bool removeTree (const std::string& path);
} // namespace hdiutil
