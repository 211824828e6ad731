// Reading the catalogue for every connected device, side by side with one parse of the same file.

#include "SideBySide.h"
#include "catalogue/DeviceDatabase.h"
#include "catalogue/XmlReader.h"

#include <juce_core/juce_core.h>

using namespace vorlan;

namespace
{
/** A silent logger, so the catalogue dump costs what formatting costs, not terminal output. */
struct QuietLog : juce::Logger
{
    // Installs itself as the process logger for its lifetime and detaches on destruction, so no
    // logger outlives the object.
    QuietLog() { juce::Logger::setCurrentLogger (this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String&) override {}
};

// Product ids repeat every devices * 25 items, so 10,000 items and 8 devices give 200 ids, each
// appearing in 50 items.
std::string catalogueText (int items, int devices)
{
    juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list "
                      "driverBaseUrlCN=\"https://download.orvessa.example/files\">\n");

    for (int i = 0; i < items; ++i)
        xml << "<item pid=\"" << (i % (devices * 25)) << "\" area=\"cn/en\" type=\"velkor\" os=\"mac\" file=\"d/" << i
            << ".dmg\" name=\"Device " << (i % (devices * 25)) << "\"/>\n";

    xml << "</list>\n";
    return xml.toStdString();
}
} // namespace

int main()
{
    const QuietLog quiet;
    const auto scratch =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorlan-bench", ".xml");
    const auto text = catalogueText (10000, 8);
    scratch.replaceWithData (text.data(), text.size());

    // These are hex for 0, 25, 50 and so on up to 175: eight ids spaced by 25 within the 0 to 199
    // range of generated pids.
    const char* deviceIds[] = { "0x0000", "0x0019", "0x0032", "0x004B", "0x0064", "0x007D", "0x0096", "0x00AF" };

    SideBySide { "10,000-item catalogue, 8 devices", "one parse" }.run (
        [&]
        {
            // The catalogue is read once per timed run and then shared by all eight device loads.
            const auto catalogue = Catalogue::fromFile (scratch);
            for (const auto* id : deviceIds)
            {
                DeviceDatabase database;
                database.load (catalogue, id, "mac");
            }
        },
        [&]
        {
            juce::MemoryBlock bytes;
            scratch.loadFileAsData (bytes);
            // The second variant times only reading the bytes and one XML parse, the floor the
            // first variant is set against.
            const auto document = readSafeXml ({ static_cast<const char*> (bytes.getData()), bytes.getSize() });
            juce::ignoreUnused (document);
        });

    scratch.deleteFile();
    return 0;
}
