/*
 * Checks a catalogue by reading the same bytes twice: once as the program's Catalogue model, and
 * once as the raw document, for the tags and attributes the model drops. CatalogueChecker first
 * walks the root for a missing base, unknown tags and unknown or missing attributes. It then
 * checks every entry's values and repeats, using the same rules readEntry applies. The problems
 * are sorted by line. The summary splits the catalogue per device and loads each part into a
 * DeviceDatabase while a LogCollector captures what it logs.
 */
#include "catalogue/CatalogueCheck.h"

#include "catalogue/Catalogue.h"
#include "catalogue/DefaultLanguage.h"
#include "catalogue/DeviceDatabase.h"
#include "catalogue/LogText.h"
#include "catalogue/SoftwareType.h"
#include "catalogue/XmlReader.h"
#include "devices/DeviceIds.h"

#include <algorithm>
#include <map>

namespace vorlan
{
namespace
{
juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** A value from the file as it may be shown on a terminal: quoted, control characters escaped. */
juce::String shown (const std::string& utf8)
{
    return escapedForLog (textOf (utf8)).quoted();
}

bool isHttps (const std::string& address)
{
    return juce::String (address).startsWithIgnoreCase ("https://");
}

/** The pid as the maker means it: plain decimal digits, within the 16 bits of a USB product ID. */
bool isProductIdText (const std::string& pid)
{
    // Five digits at most keep stol from overflowing. "65535" and "007" pass, while "65536", "-1",
    // "0x10" and "" fail.
    return ! pid.empty() && pid.size() <= 5 &&
           std::all_of (pid.begin(), pid.end(), [] (char c) { return c >= '0' && c <= '9'; }) &&
           std::stol (pid) <= 0xffff;
}

bool isSha256Text (const std::string& text)
{
    return text.size() == 64 &&
           std::all_of (text.begin(), text.end(),
                        [] (char c)
                        { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

bool hasEmptyFileName (const std::string& path)
{
    // True for "" and for a path such as "pics/" that names only a folder.
    return path.empty() || path.back() == '/';
}

/** Collects what is logged while it is alive, then puts back the logger it replaced. */
class LogCollector : public juce::Logger
{
public:
    // Installs itself as the current logger at once, so every message logged until it is destroyed
    // lands in messages.
    LogCollector()
        : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~LogCollector() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;

private:
    juce::Logger* previous;
};

class CatalogueChecker
{
public:
    explicit CatalogueChecker (std::vector<CatalogueProblem>& problemsFound)
        : problems (problemsFound)
    {
    }

    void checkRoot (const SafeXmlElement& root)
    {
        const auto* base = root.attribute ("driverBaseUrlCN");

        // Without a base, readEntry's baseUrl + "/" + file yields addresses that start with "/".
        if (base == nullptr)
            add (root.line, "the list has no driverBaseUrlCN: every address begins with \"/\"");
        else if (! isHttps (*base))
            add (root.line, "driverBaseUrlCN " + shown (*base) + " is not an https address");

        for (const auto& child : root.children)
            if (child.name == "item")
                checkItemAttributes (child);
            else
                add (child.line, "unknown tag <" + escapedForLog (textOf (child.name)) + "> is skipped");
    }

    void checkEntry (const CatalogueEntry& entry)
    {
        // The message shows what the program makes of a bad pid: " 12x" is reported alongside the
        // device ID of product 12.
        if (! isProductIdText (entry.pid))
            add (entry.line, "pid " + shown (entry.pid) +
                                 " is not a decimal number from 0 to 65535: the program reads it as " +
                                 DeviceDatabase::deviceIdForPid (textOf (entry.pid)));

        // Only a file written as an absolute address (one containing "://") must be https.
        if (entry.file.find ("://") != std::string::npos && ! isHttps (entry.file))
            add (entry.line, "file " + shown (entry.file) + " is not an https address");

        // An empty sha256 is accepted; readEntry then records no digest for that address.
        if (! entry.sha256.empty() && ! isSha256Text (entry.sha256))
            add (entry.line, "sha256 " + shown (entry.sha256) + " is not 64 hexadecimal digits");

        checkName (entry);

        if (entry.type == "pic")
            checkPicture (entry);
        else
            checkPackage (entry);
    }

private:
    void add (long line, const juce::String& text) { problems.push_back ({ line, text }); }

    void checkItemAttributes (const SafeXmlElement& item)
    {
        static const char* const known[] = { "pid", "area", "name", "type", "os", "file", "sha256" };

        for (const auto& [name, value] : item.attributes)
            if (std::find (std::begin (known), std::end (known), name) == std::end (known))
                add (item.line, "unknown attribute " + shown (name) + " is ignored");

        // Missing attributes read as empty text in the entry, which the program accepts without
        // complaint.
        for (const auto* required : { "name", "type", "file" })
            if (item.attribute (required) == nullptr)
                add (item.line, juce::String ("item has no ") + required + " attribute");
    }

    void checkName (const CatalogueEntry& entry)
    {
        // Keyed by product ID, so pids "7" and "07" count as one device. The latest name is stored
        // because readEntry keeps the last one. Names A, B, A give two problems; A, B, B give one.
        const auto [earlier, first] = names.emplace (entry.productId, entry.name);

        if (! first && earlier->second != entry.name)
            add (entry.line, "renames device " + formatDeviceId ((int) entry.productId) + " from " +
                                 shown (earlier->second) + " to " + shown (entry.name));

        earlier->second = entry.name;
    }

    void checkPicture (const CatalogueEntry& entry)
    {
        // As with names, the most recent line is stored, so a third picture reports the second
        // one's line. This matches readEntry, where the last picture wins.
        const auto [earlier, first] = pictureLines.emplace (entry.productId, entry.line);

        if (! first)
            add (entry.line, "replaces the picture of device " + formatDeviceId ((int) entry.productId) +
                                 " given on line " + juce::String (earlier->second));

        earlier->second = entry.line;

        if (hasEmptyFileName (entry.file))
            add (entry.line, "picture file " + shown (entry.file) + " has an empty file name");
    }

    void checkPackage (const CatalogueEntry& entry)
    {
        if (! entry.type.empty() && ! isSoftwareTypeCode (textOf (entry.type)))
            add (entry.line,
                 "type " + shown (entry.type) + " is not a known software type: the panel shows \"Unknown\"");

        // readEntry keeps a package only when os equals the system's tag (or, for two types, win32
        // on win64), so any other spelling is never offered.
        if (entry.os != "mac" && entry.os != "win64" && entry.os != "win32")
            add (entry.line,
                 "os " + shown (entry.os) + " is none of mac, win64, win32: no system is offered this package");

        // Packages are only ever offered for the catalogue language.
        if (! entry.area.empty() && ! textOf (entry.area).contains (defaultLanguage()))
            add (entry.line, "area " + shown (entry.area) + " does not include " + defaultLanguage() +
                                 ": the program never offers this package");

        // The same type, os, area and file make the same driver entry on every system, which the program keeps once.
        const auto area = entry.area.empty() ? std::string ("cn/en") : entry.area;
        const auto key =
            std::to_string (entry.productId) + '\n' + entry.type + '\n' + entry.os + '\n' + area + '\n' + entry.file;
        const auto [earlier, first] = packageLines.emplace (key, entry.line);

        // readEntry's addIfNotAlreadyThere drops the repeat, so the report points back at the
        // first occurrence.
        if (! first)
            add (entry.line,
                 "repeats the package of line " + juce::String (earlier->second) + ": the program drops it");
    }

    std::vector<CatalogueProblem>& problems;
    std::map<juce::uint32, std::string> names;
    std::map<juce::uint32, long> pictureLines;
    std::map<std::string, long> packageLines;
};

/** The catalogue split per device, in order of first appearance, so that each load reads only its own entries. */
std::vector<Catalogue> cataloguesPerDevice (const Catalogue& catalogue)
{
    std::vector<Catalogue> perDevice;
    std::map<juce::uint32, size_t> indexOf;

    for (const auto& entry : catalogue.entries)
    {
        // emplace leaves an existing index in place, so pids 5, 9, 5 produce two catalogues
        // holding [5, 5] and [9].
        const auto [found, first] = indexOf.emplace (entry.productId, perDevice.size());

        if (first)
        {
            perDevice.emplace_back();
            // Marked read so that DeviceDatabase::load accepts the split catalogue. It also gets
            // the shared base, so its addresses match those of a full load.
            perDevice.back().status = Catalogue::Status::read;
            perDevice.back().baseUrl = catalogue.baseUrl;
        }

        perDevice[found->second].entries.push_back (entry);
    }

    return perDevice;
}

juce::StringArray summaryOf (const Catalogue& catalogue, const juce::String& osTag)
{
    juce::StringArray summary;

    for (const auto& device : cataloguesPerDevice (catalogue))
    {
        // Every split catalogue receives an entry when it is created, so front() always has one.
        const auto deviceId = formatDeviceId ((int) device.entries.front().productId);
        DeviceDatabase database;
        // Constructed after the database and destroyed before it, so it catches what load and its
        // display log for this device.
        LogCollector log;
        database.load (device, deviceId, osTag);

        summary.add ("device " + deviceId + ": " + escapedForLog (database.getName()));
        summary.addArray (log.messages);
    }

    return summary;
}
} // namespace

CatalogueCheckReport checkCatalogue (std::string_view bytes, const juce::String& osTag)
{
    CatalogueCheckReport report;
    const auto catalogue = Catalogue::fromBytes (bytes);

    // The catalogue model keeps only what the program reads; the tags and attributes it skips come from the same
    // reader.
    const auto document = readSafeXml (bytes);

    if (catalogue.status != Catalogue::Status::read)
    {
        // A wrong root has a line of its own; a parse failure has only the reader's error line.
        const auto line = document.root ? document.root->line : catalogue.errorLine;
        report.problems.push_back ({ line, "the program refuses the file: " + catalogue.error });
        return report;
    }

    CatalogueChecker checker (report.problems);
    // Root checks run before entry checks, and the stable sort keeps that order among problems on
    // the same line. As a result, an item's attribute warnings precede its value warnings.
    checker.checkRoot (*document.root);

    for (const auto& entry : catalogue.entries)
        checker.checkEntry (entry);

    std::stable_sort (report.problems.begin(), report.problems.end(),
                      [] (const auto& a, const auto& b) { return a.line < b.line; });

    report.summary = summaryOf (catalogue, osTag);
    return report;
}
} // namespace vorlan
