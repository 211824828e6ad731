// What the 500 ms device poll and a device change cost on the message thread: a scan of the USB listing,
// and reading the catalogue for one device.

#include "catalogue/DeviceDatabase.h"
#include "devices/DeviceIds.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace vorlan;

namespace
{
/** A temporary folder that lives as long as the benchmark needs it. */
struct Scratch
{
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorlan-bench", "", false);
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
};

/** A silent logger, so the catalogue dump costs what formatting costs, not terminal output. */
struct QuietLog : juce::Logger
{
    QuietLog() { juce::Logger::setCurrentLogger (this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String&) override {}
};

void scanUsbDevices (benchmark::State& state)
{
    Scratch scratch;

    for (int i = 0; i < state.range (0); ++i)
    {
        const auto device = scratch.folder.getChildFile ("1-" + juce::String (i));
        device.createDirectory();
        device.getChildFile ("idVendor").replaceWithText (i % 4 == 0 ? "ffff\n" : "046d\n");
        device.getChildFile ("idProduct").replaceWithText (juce::String::toHexString (i).paddedLeft ('0', 4) + "\n");
    }

    for (auto _ : state)
    {
        const auto devices = listUsbDevices (scratch.folder);
        benchmark::DoNotOptimize (makerDeviceIds (*devices));
    }
}

void loadCatalogue (benchmark::State& state)
{
    Scratch scratch;
    const QuietLog quiet;
    juce::String xml ("<list driverBaseUrlCN=\"https://download.orvessa.example/files\">\n");

    for (int i = 0; i < state.range (0); ++i)
        xml << "<item pid=\"" << (i % 200) << "\" type=\"velkor\" os=\"mac\" file=\"d/" << i << ".dmg\" name=\"Device "
            << (i % 200) << "\"/>\n";

    xml << "</list>\n";
    const auto file = scratch.folder.getChildFile ("list.xml");
    file.replaceWithText (xml);

    for (auto _ : state)
    {
        DeviceDatabase database;
        database.load (file, "0x0007", "mac");
        benchmark::DoNotOptimize (database.getDriverData().size());
    }
}
} // namespace

BENCHMARK (scanUsbDevices)->Arg (16)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (loadCatalogue)->Arg (200)->Arg (5000)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
