#include "catalogue/XmlReader.h"

#include <expat.h>

#include <cctype>

#include <memory>

namespace vorlan
{
const std::string* SafeXmlElement::attribute (std::string_view attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return &value;

    return nullptr;
}

namespace
{
bool isNameCharacter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

/** Control characters XML cannot carry at all; the old reader took them, so they become U+FFFD rather than
    making the whole document unreadable. */
bool isForbiddenControl (char c)
{
    return (unsigned char) c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

constexpr const char* replacementCharacter = "\xef\xbf\xbd";

char asciiLower (char c)
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;

    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower (a[i]) != asciiLower (b[i]))
            return false;

    return true;
}

/** Rewrites the reference or stray ampersand at text[i] so that Expat reads it as the old reader did, and returns
    where reading goes on. */
std::size_t appendReference (std::string_view text, std::size_t i, std::string& out)
{
    constexpr std::size_t longestName = 32;
    const auto isCharacterReference = i + 1 < text.size() && text[i + 1] == '#';
    auto end = i + (isCharacterReference ? 2 : 1);

    while (end < text.size() && end - i <= longestName && isNameCharacter (text[end]))
        ++end;

    const auto nameStart = i + (isCharacterReference ? 2 : 1);
    const auto startsName =
        isCharacterReference || (nameStart < text.size() && (std::isalpha ((unsigned char) text[nameStart]) != 0 ||
                                                             text[nameStart] == '_' || text[nameStart] == ':'));

    if (end == nameStart || end >= text.size() || text[end] != ';' || ! startsName)
    {
        out += "&amp;"; // an ampersand that starts no reference stands for itself
        return i + 1;
    }

    const auto name = text.substr (nameStart, end - nameStart);

    if (isCharacterReference)
    {
        out.append (text.substr (i, end + 1 - i)); // Expat checks the character
        return end + 1;
    }

    for (const auto* known : { "amp", "lt", "gt", "quot", "apos" })
    {
        if (equalsIgnoringCase (name, known))
        {
            out.append ("&").append (known).append (";");
            return end + 1;
        }
    }

    out.append (name); // no entity is ever declared here, so an unknown one reads as its bare name
    return end + 1;
}

/** The input made fit for a strict parser where the catalogues published so far rely on a lenient one: tag
    names in lower case (so a closing tag may differ in case), an ampersand that starts no reference taken as
    itself, and the predefined references in any case. Comments, CDATA sections, declarations and processing
    instructions are copied as they are. */
std::string normalisedForExpat (std::string_view text)
{
    std::string out;
    out.reserve (text.size() + text.size() / 16);

    enum class State
    {
        content,
        tag,
        quoted
    };
    auto state = State::content;
    char quote = 0;

    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = text[i];

        if (state == State::quoted)
        {
            if (c == quote)
                state = State::tag;

            if (c == '&')
            {
                i = appendReference (text, i, out);
                continue;
            }

            // Kept as written rather than folded into a blank. Line ends are left to the parser, which folds
            // them, so that the line numbers it gives stay those of the file.
            if (c == '\t')
                out += "&#9;";
            else if (isForbiddenControl (c))
                out += replacementCharacter;
            else
                out += c;

            ++i;
            continue;
        }

        if (state == State::tag)
        {
            if (c == '"' || c == '\'')
            {
                state = State::quoted;
                quote = c;
            }
            else if (c == '>')
            {
                state = State::content;
            }

            out += c;
            ++i;
            continue;
        }

        if (c == '&')
        {
            i = appendReference (text, i, out);
            continue;
        }

        if (isForbiddenControl (c))
        {
            out += replacementCharacter;
            ++i;
            continue;
        }

        if (c != '<')
        {
            out += c;
            ++i;
            continue;
        }

        std::string_view opening, closing;

        if (text.compare (i, 4, "<!--") == 0)
            opening = "<!--", closing = "-->";
        else if (text.compare (i, 9, "<![CDATA[") == 0)
            opening = "<![CDATA[", closing = "]]>";
        else if (text.compare (i, 2, "<?") == 0)
            opening = "<?", closing = "?>";
        else if (text.compare (i, 2, "<!") == 0)
            opening = "<!", closing = ">"; // a DOCTYPE; one with an internal subset is refused by the reader

        if (! closing.empty())
        {
            const auto end = text.find (closing, i + opening.size());
            const auto stop = end == std::string_view::npos ? text.size() : end + closing.size();
            out.append (text.substr (i, stop - i));
            i = stop;
            continue;
        }

        out += '<';
        ++i;

        if (i < text.size() && text[i] == '/')
            out += text[i++];

        while (i < text.size() && isNameCharacter (text[i]))
            out += asciiLower (text[i++]);

        state = State::tag;
    }

    return out;
}

class Reader
{
public:
    Reader (const SafeXmlLimits& l)
        : limits (l)
        , parser (XML_ParserCreate ("UTF-8"), &XML_ParserFree)
    {
        if (parser == nullptr)
            return;

        XML_SetUserData (parser.get(), this);
        XML_SetElementHandler (parser.get(), &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler (parser.get(), &Reader::onText);
        XML_SetEntityDeclHandler (parser.get(), &Reader::onEntityDeclaration);
        XML_SetStartDoctypeDeclHandler (parser.get(), &Reader::onDoctype);
        XML_SetExternalEntityRefHandler (parser.get(), &Reader::onExternalEntity);
        XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    }

    SafeXmlDocument read (std::string_view bytes)
    {
        SafeXmlDocument document;

        if (parser == nullptr)
            return refuse (document, "out of memory", 0);

        if (bytes.size() > limits.maxBytes)
            return refuse (document, "document too large", 0);

        // Read as UTF-8 only: a UTF-16 or UTF-32 byte-order mark would switch the parser to another encoding.
        if (bytes.find ('\0') != std::string_view::npos || bytes.rfind ("\xfe\xff", 0) == 0 ||
            bytes.rfind ("\xff\xfe", 0) == 0)
            return refuse (document, "not UTF-8 text", 0);

        const auto text = normalisedForExpat (bytes);

        if (text.size() > limits.maxBytes)
            return refuse (document, "document too large", 0);

        const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);

        if (rootClosed)
        {
            document.root = std::move (root);
            return document;
        }

        if (! failure.empty())
            return refuse (document, failure, failureLine);

        if (status == XML_STATUS_ERROR)
            return refuse (document, XML_ErrorString (XML_GetErrorCode (parser.get())),
                           (long) XML_GetCurrentLineNumber (parser.get()));

        return refuse (document, "no root element", 0);
    }

private:
    static SafeXmlDocument& refuse (SafeXmlDocument& document, std::string why, long line)
    {
        document.root.reset();
        document.error = std::move (why);
        document.errorLine = line;
        return document;
    }

    void stop (const char* why)
    {
        if (failure.empty())
        {
            failure = why;
            failureLine = (long) XML_GetCurrentLineNumber (parser.get());
        }

        XML_StopParser (parser.get(), XML_FALSE);
    }

    static void onStart (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<Reader*> (self)->start (name, attributes);
    }

    static void onEnd (void* self, const XML_Char*) { static_cast<Reader*> (self)->end(); }

    static void onText (void* self, const XML_Char* text, int length)
    {
        auto& reader = *static_cast<Reader*> (self);

        if (reader.failure.empty() && ! reader.open.empty())
            reader.open.back()->text.append (text, (std::size_t) length);
    }

    static void onEntityDeclaration (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                     const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<Reader*> (self)->stop ("entity declarations are not accepted");
    }

    static void onDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        // Declarations there could add attributes no element shows, or cost without bound.
        if (hasInternalSubset != 0)
            static_cast<Reader*> (self)->stop ("document type declarations with an internal subset are not accepted");
    }

    static int onExternalEntity (XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        return XML_STATUS_ERROR;
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        // Expat may still report what it had read when it was told to stop.
        if (! failure.empty())
            return;

        if ((int) open.size() >= limits.maxDepth)
            return stop ("elements nested too deeply");

        if (++elementCount > limits.maxElements)
            return stop ("too many elements");

        // Elements after a closed root are never reached: the parser stops when the root ends.
        auto& element = open.empty() ? root : open.back()->children.emplace_back();
        element.name = name;
        element.line = (long) XML_GetCurrentLineNumber (parser.get());

        for (auto attribute = attributes; attribute[0] != nullptr; attribute += 2)
            element.attributes.emplace_back (attribute[0], attribute[1]);

        open.push_back (&element);
    }

    void end()
    {
        if (! failure.empty())
            return;

        open.pop_back();

        if (open.empty())
        {
            rootClosed = true;
            XML_StopParser (parser.get(), XML_FALSE);
        }
    }

    const SafeXmlLimits limits;
    std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser;
    SafeXmlElement root;
    std::vector<SafeXmlElement*> open; // the element being read and its ancestors
    std::size_t elementCount = 0;
    bool rootClosed = false;
    std::string failure;
    long failureLine = 0;
};
} // namespace

SafeXmlDocument readSafeXml (std::string_view bytes, const SafeXmlLimits& limits)
{
    return Reader (limits).read (bytes);
}
} // namespace vorlan
