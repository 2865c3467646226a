// beacon-record: fetch, decode or check records and print them.
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "arguments.hpp"
#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "exit_codes.hpp"
#include "help.hpp"
#include "input.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "output.hpp"

namespace {

using namespace beacon_record;

int usage(const std::string& problem) {
  return fail(kUsage, problem + " (beacon-record --help lists the commands)");
}

int run(int argc, char** argv) {
  const CommandLine line =
      readCommandLine({argv + 1, static_cast<std::size_t>(argc - 1)}, grammar());
  if (line.ask == CommandLine::Ask::help) {
    writeOut(helpText());
    return kOk;
  }
  if (line.ask == CommandLine::Ask::version) {
    writeOut("beacon-record " BEACON_VERSION_STRING "\n");
    return kOk;
  }
  return findCommand(line.command)(line, Output(line.options.json));
}

// Runs the command and reports how it ended. Each report may itself run
// out of memory: main catches that.
int runAndReport(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    return usage(e.what());
  } catch (const InputError& e) {
    return fail(kNoInput, e.what());
  } catch (const OutputError& e) {
    return fail(kNoOutput, e.what());
  } catch (const std::invalid_argument& e) {  // a --base that is no service address
    return usage(e.what());
  } catch (const StandInError& e) {
    return fail(kFetchError, e.what());
  } catch (const Net::Beacon::FetchError& e) {
    return fail(kFetchError, fetchFailure(e));
  } catch (const Net::Beacon::ReadError& e) {
    return fail(kReadError, e.what());
  } catch (const std::range_error& e) {  // a version with no JSON form
    return fail(kReadError, e.what());
  } catch (const Net::Beacon::CheckError& e) {
    return fail(kFlaw, std::string("the record at ") + std::to_string(e.timeStamp()) +
                           " does not check out: " + e.what());
  } catch (const Net::Beacon::ArchiveError& e) {
    // Its "beacon: " would only repeat the tool's name before it.
    std::string_view what = e.what();
    if (what.starts_with("beacon: ")) what.remove_prefix(8);
    return fail(kArchive, std::string(what) + " (" + std::string(kindName(e.kind())) + ")");
  } catch (const std::system_error& e) {  // a thread that would not start, most likely
    return fail(kNoMemory, std::string("the system refused: ") + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!keepMemoryInReserve()) return reportOutOfMemory();
  guardStandardDescriptors();
  ignoreBrokenPipes();
  try {
    return runAndReport(argc, argv);
  } catch (const std::bad_alloc&) {
    return reportOutOfMemory();
  }
}
