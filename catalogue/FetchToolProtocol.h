#pragma once

namespace vorlan
{
/** How the program and its fetch tool (vorlan-fetch) speak.

    "vorlan-fetch get NO_PROGRESS_MS OVERALL_MS MAX_BYTES ATTEMPTS SHA256 URL" writes the transfer into the file open
    on descriptor 3 and reports on its standard output, one line each, as "WORD VALUE". Standard input closing
    cancels the transfer. "vorlan-fetch verify PUBLIC_KEY FILE SIGNATURE_FILE" waits for a byte on its standard input
    (the files are complete), then exits 0 only when the signature holds.
*/
namespace FetchToolProtocol
{
constexpr int targetDescriptor = 3;

constexpr const char* toolName = "vorlan-fetch";
constexpr const char* get = "get";
constexpr const char* verify = "verify";

// Report lines.
constexpr const char* answer = "answer";     // STATUS LENGTH of the answer that brings the file (-1: none announced)
constexpr const char* received = "received"; // BYTES in the file so far
constexpr const char* retry = "retry";       // TEXT saying which attempt comes, from where and why
constexpr const char* reached = "reached";   // a server answered
constexpr const char* digest = "digest";     // HEX of the file's SHA-256, when asked for
constexpr const char* error = "error";       // TEXT of what went wrong
constexpr const char* end = "end";           // "ok" or "failed": the last line

// The bytes so far are reported at most this often (and once more at the end).
constexpr int receivedIntervalMs = 20;
} // namespace FetchToolProtocol
} // namespace vorlan
