// vorlan-catalogue: the maker's tool for publishing a catalogue the program trusts. It makes the signing key, checks
// a list.xml as the program reads it, gives each package's digest attribute, and signs and verifies.

#include "catalogue/CatalogueCheck.h"
#include "catalogue/CatalogueSignature.h"
#include "catalogue/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace
{
// The three exit statuses the usage text promises; every command returns one of them.
constexpr int ok = 0, problemsFound = 1, badUsage = 2;

const char* const usage =
    "usage: vorlan-catalogue COMMAND ARGUMENTS\n"
    "\n"
    "  keygen PRIVATE PUBLIC        make a key pair: PRIVATE (kept secret, mode 0600) and PUBLIC, the base64\n"
    "                               text the program is built with (-DVORLAN_CATALOGUE_KEY=...)\n"
    "  check LIST.XML               report what the program would skip or get wrong, then what each device\n"
    "                               is offered\n"
    "  hash FILE...                 the sha256=\"...\" attribute of each package\n"
    "  sign PRIVATE LIST.XML        write LIST.XML.sig, the signature to publish beside LIST.XML\n"
    "  verify PUBLIC LIST.XML [SIG] check LIST.XML against its signature (default LIST.XML.sig)\n"
    "\n"
    "Exit status: 0 ok, 1 problems found, 2 wrong usage.\n";

// Prints the reason and then the whole usage text to standard error, so a mistyped command shows
// how to call the tool.
int wrongUsage (const juce::String& why)
{
    std::cerr << "vorlan-catalogue: " << why << "\n" << usage;
    return badUsage;
}

int problem (const juce::String& text)
{
    std::cerr << "vorlan-catalogue: " << text << "\n";
    return problemsFound;
}

// Relative arguments resolve against the current directory; an absolute one is used as given.
juce::File fileFromArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

/** Writes text into a file that must not exist yet, with the given mode. */
bool createWith (const juce::File& file, const juce::String& text, int mode)
{
    // O_EXCL makes open fail when the path already exists, even as a dangling symlink, so a key
    // file is never overwritten or written through a link; mode is still narrowed by the umask.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);

    if (fd < 0)
        return false;

    const auto bytes = text.toStdString();
    // A single write; a short write counts as failure, and close runs before the result is judged.
    const auto written = ::write (fd, bytes.data(), bytes.size());
    return ::close (fd) == 0 && written == (ssize_t) bytes.size();
}

int keygen (const juce::StringArray& args)
{
    if (args.size() != 2)
        return wrongUsage ("keygen takes PRIVATE and PUBLIC");

    const auto keys = CatalogueSignature::generate();

    if (! keys)
        return problem ("no key could be made");

    // The private key is written first, mode 0600 and newline-terminated; if the public file then
    // cannot be made, the private one stays behind.
    if (! createWith (fileFromArgument (args[0]), keys->privateKey + "\n", 0600))
        return problem ("cannot create " + args[0] + " (it must not exist yet)");

    if (! createWith (fileFromArgument (args[1]), keys->publicKey, 0644))
        return problem ("cannot create " + args[1] + " (it must not exist yet)");

    return ok;
}

int check (const juce::StringArray& args)
{
    if (args.size() != 1)
        return wrongUsage ("check takes one LIST.XML");

    juce::MemoryBlock bytes;

    if (! fileFromArgument (args[0]).loadFileAsData (bytes))
        return problem ("cannot read " + args[0]);

    const auto report = checkCatalogue ({ static_cast<const char*> (bytes.getData()), bytes.getSize() });

    // Problems go to standard error as FILE:LINE: text, the summary to standard output, so either
    // can be redirected alone.
    for (const auto& found : report.problems)
        std::cerr << args[0] << ":" << found.line << ": " << found.text << "\n";

    for (const auto& line : report.summary)
        std::cout << line << "\n";

    return report.problems.empty() ? ok : problemsFound;
}

int hash (const juce::StringArray& args)
{
    if (args.isEmpty())
        return wrongUsage ("hash takes one FILE or more");

    // Keeps going past unreadable files and prints the rest; one failure is enough for status 1.
    auto status = ok;

    for (const auto& argument : args)
    {
        const auto digest = sha256OfFile (fileFromArgument (argument));

        // An empty digest is taken as a file that could not be read.
        if (digest.isEmpty())
            status = problem ("cannot read " + argument);
        else
            std::cout << "sha256=\"" << digest << "\"  " << argument << "\n";
    }

    return status;
}

int sign (const juce::StringArray& args)
{
    if (args.size() != 2)
        return wrongUsage ("sign takes PRIVATE and LIST.XML");

    juce::MemoryBlock bytes;
    const auto catalogue = fileFromArgument (args[1]);

    if (! catalogue.loadFileAsData (bytes))
        return problem ("cannot read " + args[1]);

    // sign gets the key file's text as it is; any rejection, an unreadable file included, is
    // reported as not a keygen key.
    const auto signature = CatalogueSignature::sign (bytes, fileFromArgument (args[0]).loadFileAsString());

    if (! signature)
        return problem (args[0] + " is not a private key made by keygen");

    // The signature lands beside the catalogue under its name plus .sig, replacing any earlier
    // one.
    const auto target = catalogue.getSiblingFile (catalogue.getFileName() + ".sig");

    if (! target.replaceWithText (*signature + "\n"))
        return problem ("cannot write " + target.getFullPathName());

    return ok;
}

int verify (const juce::StringArray& args)
{
    if (args.size() != 2 && args.size() != 3)
        return wrongUsage ("verify takes PUBLIC, LIST.XML and, if it is not LIST.XML.sig, SIG");

    // Trimmed so a trailing newline in the file does not spoil the key check.
    const auto publicKey = fileFromArgument (args[0]).loadFileAsString().trim();

    if (! CatalogueSignature::isPublicKey (publicKey))
        return problem (args[0] + " is not a public key made by keygen");

    juce::MemoryBlock bytes;
    const auto catalogue = fileFromArgument (args[1]);

    if (! catalogue.loadFileAsData (bytes))
        return problem ("cannot read " + args[1]);

    const auto signatureFile =
        args.size() == 3 ? fileFromArgument (args[2]) : catalogue.getSiblingFile (catalogue.getFileName() + ".sig");

    // A missing signature file is reported apart from one that fails to verify.
    if (! signatureFile.existsAsFile())
        return problem ("catalogue signature missing: " + signatureFile.getFullPathName());

    if (! CatalogueSignature::verify (bytes, signatureFile.loadFileAsString(), publicKey))
        return problem ("catalogue signature invalid");

    std::cout << "catalogue signature verified\n";
    return ok;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    // Arguments are decoded as UTF-8; argv[0], the tool's own name, is left out.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return wrongUsage ("no command given");

    const auto command = args[0];
    // The command is removed so each handler sees only its own arguments, counted from zero.
    args.remove (0);

    // Help goes to standard output with status 0, unlike wrong usage.
    if (command == "--help" || command == "-h" || command == "help")
    {
        std::cout << usage;
        return ok;
    }

    if (command == "keygen")
        return keygen (args);
    if (command == "check")
        return check (args);
    if (command == "hash")
        return hash (args);
    if (command == "sign")
        return sign (args);
    if (command == "verify")
        return verify (args);

    return wrongUsage ("unknown command \"" + command + "\"");
}
