/*
 * Holds the program's whole usage text as one constant and hands it out through a single function.
 * Nothing is computed: command names, option names, limits and exit codes are typed out by hand,
 * so a change in the code that acts on them does not reach the text by itself. The two have to be
 * kept in step. For example, query() matches the one-record commands by exact spelling, and draw()
 * fixes how many words follow each of its options.
 */
#include "help.hpp"

namespace beacon_record {
namespace {

// Figures here repeat constants kept elsewhere and must change with them: the 10000000 for COUNT
// and N is kMostValues in draw.cpp, and the 10 minutes under exit code 1 is its kPatience. A COUNT
// for --distinct is also held to the size of its range, so --distinct 1 5 6 is refused: six values
// without repeats do not fit in five. The raw literal keeps line breaks and columns as typed, and
// ends at the first closing parenthesis followed by a double quote, so that pair cannot appear in
// the text.
constexpr std::string_view kHelp = R"(usage: beacon-record [OPTIONS] COMMAND

Fetches, decodes or checks records of the beacon service.

commands:
  last               the newest record
  current TS         the record at time stamp TS
  previous TS        the record before TS
  next TS            the record after TS
  start-chain TS     the first record of the chain that holds TS
  range FROM TO      the records from FROM to TO, one a line, in chain order,
                     printed as they arrive
  audit [--key KEY.pem] FROM TO
                     walks the chain from FROM to TO and checks every record
                     and link as they arrive; prints a summary (with
                     --stand-in, --key may be left out: the stand-in's own
                     key is used); on a terminal, shows its progress on
                     standard error: records a second and the time left
  decode [FILE]      decode a record document from FILE, or standard input
  verify --key KEY.pem [FILE...]
                     check the records of the FILEs (or of standard input)
                     against the service's public key (a PEM PUBLIC KEY or
                     CERTIFICATE; a certificate's dates are not checked),
                     and the links between them in the order given; prints
                     each record's time stamp and verdict
  follow [--key KEY.pem] [--after TS]
                     the newest record first, then each new one as it
                     appears (or each record after TS), checked with its
                     link when given the key; ends on SIGINT or SIGTERM
  draw --at TS [--key KEY.pem] METHOD
                     waits for the record stamped TS, checks it when given
                     the key, and draws from it by the SHA-256 sampler;
                     prints the stamp, the seed (its outputValue), the
                     values one a line, and how to recompute them
  draw --seed TEXT METHOD
                     the same draw from a published seed, to re-run it
                     METHOD is --integers LOW HIGH COUNT (repeats allowed),
                     --distinct LOW HIGH COUNT (no repeats) or --order N (an
                     order of 0 ... N-1); COUNT and N up to 10000000

options:
  --base URL         ask the service at URL (http:// or https://, a host, an
                     optional port) with kept-alive connections
  --ca-file FILE     with an https URL: trust the certificates in FILE
                     instead of the system's
  --stand-in         answer from a local stand-in of the service, started for
                     this run on 127.0.0.1 (for follow and draw, a chain that
                     grows a record a second)
  --json             print JSON lines on standard output: one object a record
                     (its fields as keys, in order), a verdict or a summary
  --help             this text
  --version          the version of beacon-record and its library

Without --base or --stand-in, the service the library was built for is
asked over plain HTTP, through http_proxy if set.

time stamps (TS, FROM, TO, --after, --at) are seconds since 1970-01-01T00:00:00Z, or:
  now                the present
  -90s -15m -2h -1d  so many seconds, minutes, hours or days before now
  +5m                ... or after now
  2026-12-21         midnight UTC of that day
  2026-12-21T06:00:00Z, 2026-12-21T06:00Z, 2026-12-21T07:00:00+01:00
                     a time in UTC, or at an offset from UTC

exit codes:
  0 done: a record printed, or all checks passed
  1 the reply or the file was not a record, or the range holds none, or
    draw: the record did not come within 10 minutes of its stamp
  2 wrong usage (the message names the argument)
  3 the exchange failed (FetchError)
  4 an integer field does not read (ReadError), or with --json, the version
    has no JSON form
  5 FILE, KEY.pem or standard input could not be read, or holds more
    than 1 MiB
  6 verify, audit, follow or draw: a record or a link has a flaw
  7 standard output could not be written
  8 out of memory, or the system would not start a thread
)";

}  // namespace

// The view points into a string literal, which lives for the whole run, so a caller may keep it
// without copying. The text already ends in a newline.
std::string_view helpText() { return kHelp; }

}  // namespace beacon_record
