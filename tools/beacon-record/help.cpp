/*
 * Holds the whole of the tool's help as one constant and hands out a view of it. The text is put
 * together at compile time, so getting it allocates nothing and needs no set-up first. It is prose
 * kept by hand: no code here derives it from the options, commands or limits it describes, so a
 * change to one of those needs the same change in the text.
 */
#include "help.hpp"

namespace beacon_record {
namespace {

// Some numbers repeat constants held elsewhere and must move with them: 10000000 is kMostValues,
// 100000 is kMostPageValues, and codes 0 to 10 are those of enum Exit, which has no 130 or 143.
// What is said of LOW, HIGH and N with --entrants is the rule checkFitsEntrants enforces. In this
// raw string, spaces and line breaks show as typed, and a closing parenthesis followed by a double
// quote ends it. BEACON_RECORD_HOST has to expand to a string literal, which the compiler joins to
// its neighbours; without the spaces around it, it would not be read as a macro.
constexpr std::string_view kHelp = R"(usage: beacon-record [OPTIONS] COMMAND [ITS OPTIONS AND OPERANDS] [OPTIONS]

Fetches, decodes or checks records of the beacon service. The options
below go before or after the command; a command's own go after it, in any
order with its operands; each option once (but --base); --opt=VALUE is
--opt VALUE; -- ends the options, so that an operand after it may start
with -.

commands:
  last               the newest record
  current TS         the record at time stamp TS
  previous TS        the record before TS
  next TS            the record after TS
  start-chain TS     the first record of the chain that holds TS
                     (each of these five, and range, takes --key KEY.pem:
                     the record is checked, and one that does not check
                     out, or is not the one asked for, is not printed)
  range FROM TO      the records from FROM to TO, one a line, in chain order,
                     printed as they arrive; then a summary on standard
                     error: how the walk ended, the records and gaps found
  audit [--key KEY.pem] [--max-flaws N] FROM TO
                     walks the chain from FROM to TO and checks every record
                     and link as they arrive; prints every flaw, a line
                     each, then a summary: how the walk ended (it reached
                     TO, the chain ended, a failure, or N flaws), the
                     records, flaws and gaps found; --max-flaws N stops at
                     the Nth flaw (with --stand-in, --key may be left out:
                     the stand-in's own key is used); on a terminal, shows
                     its progress on standard error: records a second and
                     the time left
  sync --archive FILE [--key KEY.pem] [--from TS]
                     walks the chain from the archive's newest record (or
                     from TS, into a new archive: only there) to the
                     service's newest, storing each part as it arrives;
                     with the key, checks as audit does (a record that does
                     not check out is stored all the same, and reported);
                     a summary as audit's; stopped or killed, it keeps
                     what it stored, and the next sync goes on from there
  audit --archive FILE --key KEY.pem [--offline] [--recheck] [--max-flaws N]
        FROM TO      audit from the archive: trusts what lies under the
                     key's checkpoint (which it first moves on as far as the
                     archive checks out), checks the rest, and fetches and
                     stores what the archive lacks; --offline asks the
                     service nothing ("ended": "archiveEnd" where the
                     archive ends); --recheck checks under the checkpoint
                     too
  range --archive FILE FROM TO
                     the archive's records, offline, as range prints them
  export --archive FILE [--xml DIR] FROM TO
                     the archive's records as JSON lines, or with --xml one
                     record document a file in DIR, named STAMP.xml, never
                     written over one there; summaries on standard error
  decode [FILE]      decode a record document from FILE, or standard input
  verify --key KEY.pem [FILE...]
                     check the records of the FILEs (or of standard input)
                     against the service's public key (a PEM PUBLIC KEY or
                     CERTIFICATE; a certificate's dates are not checked),
                     and the links between them in the order given; prints
                     each record's time stamp and verdict; a FILE is a
                     record document or this tool's --json lines of records
  follow [--key KEY.pem] [--after TS]
                     the newest record first, then each new one as it
                     appears (or each record after TS), checked with its
                     link when given the key; ends on SIGINT or SIGTERM
  draw --at TS [--key KEY.pem] METHOD [--label L] [--entrants FILE]
       [--receipt FILE] [--page FILE] [--patience DURATION]
                     waits for the record stamped TS (10m past it, or
                     DURATION: 90s, 15m, 2h, 1d), checks it when given the
                     key, and draws from it by the SHA-256 sampler; prints
                     the stamp, the seed (its outputValue, then "," and L
                     for a labelled draw), the values one a line (with
                     their entrants' lines), and how to recompute them; a
                     TS that will never come (off the grid of the record
                     before it, or passed over) is refused at once;
                     --receipt writes the draw's receipt (JSON; needs --key);
                     --page its page, as draw page writes it (needs --key)
  draw --seed TEXT METHOD [--entrants FILE]
                     the same draw from a published seed, to re-run it (128
                     hexadecimal digits with lower-case ones are refused:
                     output values are upper case)
  draw announce --at TS --key KEY.pem METHOD [--label L] [--entrants FILE]
                     what to publish before TS: the stamp, the method, the
                     label, the entrants' SHA-256, the service and the key's
                     fingerprint; refuses a TS published or off the grid
  draw check RECEIPT --key KEY.pem [--entrants FILE]
                     re-checks a receipt offline: key, signature, stamp,
                     entrants, seed, values and chosen lines, one a line
  draw page RECEIPT --key KEY.pem [--entrants FILE]
                     the receipt as one HTML page, on standard output, that
                     checks itself when opened in a browser, offline: the
                     signature with the key it holds, the output value, the
                     stamp, the values (and, with --entrants, which it then
                     holds, the entrants); only for a receipt that holds,
                     of at most 100000 values
                     METHOD is --integers LOW HIGH COUNT (repeats allowed),
                     --distinct LOW HIGH COUNT (no repeats) or --order N (an
                     order of 0 ... N-1); COUNT and N up to 10000000; with
                     --entrants FILE (its lines, from 1), LOW is 1 and HIGH,
                     or N, the number of lines

options:
  --base URL         ask the service at URL (http:// or https://, a host, an
                     optional port and path) with kept-alive connections;
                     given more than once, mirrors asked in that order, the
                     next when one fails
  --ca-file FILE     with an https URL: trust the certificates in FILE
                     instead of the system's
  --stand-in         answer from a local stand-in of the service, started for
                     this run on 127.0.0.1 (for follow and draw, a chain that
                     grows a record a second)
  --json             print JSON lines: one object a record (its fields as
                     keys, in order); any other has a "type": a verdict, a
                     flaw, a draw, an announcement, a check or a summary
                     (range's on standard error)
  --timeout D        the most an exchange may take, whole (default 2m; D
                     as --patience takes it: 90s, 15m, 2h, 1d)
  --connect-timeout D
                     the most setting up a connection may take (default 30s)
  --retries N        how many times an exchange that failed to connect,
                     timed out or got a 408, 429 or 5xx is tried again
                     (default 2)
  --user-agent TEXT  the User-Agent sent (default beacon-record/VERSION;
                     empty: none)
  --proxy URL        ask through the proxy at URL, in place of the proxy
                     variables (no_proxy still applies)
  -v, --verbose      each exchange, retry and pause, on standard error
  -h, --help         this text
  --version          the version of beacon-record and its library

Without --base or --stand-in, beacon-record asks the host built in,
)" BEACON_RECORD_HOST R"(, over http:// (through http_proxy if set, or --proxy).

time stamps (TS, FROM, TO, --after, --at) are seconds since 1970-01-01T00:00:00Z, or:
  now                the present
  -90s -15m -2h -1d  so many seconds, minutes, hours or days before now
  +5m                ... or after now
  2026-12-21         midnight UTC of that day
  2026-12-21T06:00:00Z, 2026-12-21T06:00Z, 2026-12-21T07:00:00+01:00
                     a time in UTC, or at an offset from UTC

exit codes:
  0 done: a record printed, or all checks passed; range and audit: the
    walk reached TO or the end of the chain (or, from an archive, the
    archive's end); sync: the archive holds the chain to the newest
  1 the reply or the file was not a record, or the range holds none, or
    draw: the record did not come within the patience, or never will;
    draw announce: TS is published or off the grid; draw check: no receipt;
    draw page: no receipt, or one of more values than a page holds
  2 wrong usage (the message names the argument)
  3 the exchange failed (FetchError); range and audit: the walk failed
    part-way, the summary saying where
  4 an integer field does not read (ReadError), or with --json, the version
    has no JSON form
  5 FILE, KEY.pem or standard input could not be read, or holds more
    than 1 MiB
  6 verify, audit, follow, draw, or a command given --key: a record or a
    link has a flaw (audit: even when the walk then failed); draw check and
    draw page: a check of the receipt fails
  7 standard output, or draw's receipt or page, could not be written
  8 out of memory, or the system would not start a thread
  9 the archive cannot be used: not an archive, of a newer format, busy,
    full, read-only or damaged (the message names the kind)
  10 SIGINT or SIGTERM stopped sync or audit part-way: the summary says
    how far it got; sync kept what it stored
  130 SIGINT stopped draw --at while it waited for the record: nothing drawn
  143 SIGTERM stopped draw --at while it waited for the record: nothing drawn
)";

}  // namespace

// The view points at storage that lasts for the whole run, so a caller may keep it without a copy.
// The text begins directly with "usage:" and ends with a line break, so it can be written out as
// it stands, with nothing added before or after.
std::string_view helpText() { return kHelp; }

}  // namespace beacon_record
