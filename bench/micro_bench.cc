// Micro-benchmarks of the read loop's hot paths: one log line of each kind
// through examine_piece (all four handlers), and a find-or-insert of a name
// that the area table already holds, with 10 and with 2000 names in it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/handlers.h"
#include "store/store.h"

namespace {

using vorlen::ReaderState;
using vorlen::StatCounters;

struct LineCase {
  const char* name;
  const char* line;  // one piece, line end included
};

// One line of every kind the handlers know, and two they pass over.
const LineCase kLines[] = {
    {"begin", "+ 06 May 11:56:56 SQSH Begin, Squish/2 v1.11 (mem=364K)\n"},
    {"packet",
     "# 06 May 11:56:56 SQSH  25212309.Pkt 05/06/96 01:23:45 "
     "Product=Squish\n"},
    {"orig",
     "# 06 May 11:56:56 SQSH  Orig=2:5020/1234.0, Dest=2:5020/9999.0, "
     "Type=2+\n"},
    {"summary_toss",
     ": 06 May 11:56:57 SQSH    FIDONEWS       (Toss=0012)\n"},
    {"summary_all",
     ": 06 May 11:56:57 SQSH    RU.SYSOP       (Toss=0012  Sent=0003  "
     "Dupe=0001)\n"},
    {"summary_long_tag",
     ": 06 May 11:56:57 SQSH    RU.COMPUTER_PROGRAMMING_LANGUAGES (Toss=0042"
     "  Sent=0007)\n"},
    {"outbound",
     "  06 May 11:57:02 SQSH ZIPing mail for 2:5020/1234 (18234 bytes)\n"},
    {"outbound_via",
     "  06 May 11:57:02 SQSH ZIPing mail for 2:5020/1234.5 (234 bytes), "
     "via 2:5020/1234\n"},
    {"end",
     "+ 06 May 11:57:09 SQSH End.  Toss=1234 (137/s), sent=56 (6/s), "
     "mem=211K\n"},
    {"noise_tossing",
     ": 06 May 11:56:56 SQSH Tossing msgs from /var/spool/fido/protinb "
     "(secure)\n"},
    {"sqpv_processing",
     ": 06 May 12:01:00 SQPV Processing area RU.SYSOP\n"},
    {"sqpv_public",
     "  06 May 12:01:00 SQPV Public: 12 sent 3, Private: 4 sent 1\n"},
    {"tick_area", ": 06 May 12:02:00 TICK AREA: NODEDIFF\n"},
    {"tick_sending",
     "  06 May 12:02:00 TICK Sending NODEDI45.ZIP to 2:5020/77\n"},
    {"nef_rcv", "  06 May 12:03:00 NEF  RCV: NEF.UTILS UTILS12.ZIP 123456\n"},
    {"nef_atch",
     "  06 May 12:03:00 NEF   ATCH: NEF.UTILS UTILS12.TXT 2345\n"},
    {"nef_sent_to", "  06 May 12:03:00 NEF  Sent-to 2:5020/88\n"},
    {"short", "x\n"},
};

// The counters of a run are large; one record serves every benchmark.
StatCounters& counters() {
  static const std::unique_ptr<StatCounters> record(new StatCounters);
  return *record;
}

void examine_line(benchmark::State& bench, const char* line) {
  vorlen::reset_store();
  vorlen::zero_counters(counters());
  ReaderState state;
  // A packet origin and the areas of the companion tools, as earlier lines
  // of a real log would leave them, so every handler does its whole work.
  vorlen::examine_piece(
      "# 06 May 11:56:56 SQSH  Orig=2:5020/1234.0, Dest=2:5020/9999.0, "
      "Type=2+\n",
      state, counters());
  vorlen::examine_piece(": 06 May 12:01:00 SQPV Processing area RU.SYSOP\n",
                        state, counters());
  vorlen::examine_piece(": 06 May 12:02:00 TICK AREA: NODEDIFF\n", state,
                        counters());
  const std::string_view piece(line);
  for (auto _ : bench) {
    vorlen::examine_piece(piece, state, counters());
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) *
                          static_cast<std::int64_t>(piece.size()));
}

// Echo tags shaped like real ones, distinct, at most 49 characters.
std::vector<std::string> area_names(int count) {
  static const char* const kPrefixes[] = {"", "RU.", "SU.", "FIDO.", "N5020.",
                                          "COMP.", "ZCC.", "R50."};
  static const char* const kWords[] = {"SYSOP", "GENERAL", "LINUX", "HUMOR",
                                       "TALK",  "MUSIC",   "NEWS",  "GAMES"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s.%s%d", kPrefixes[i % 8],
                  kWords[(i / 8) % 8], kWords[(i / 64) % 8], i);
    names.emplace_back(text);
  }
  return names;
}

// inserisci of names the table holds, visiting them all in turn.
void BM_InserisciExisting(benchmark::State& bench) {
  const int used = static_cast<int>(bench.range(0));
  vorlen::reset_store();
  const std::vector<std::string> names = area_names(used);
  for (const std::string& name : names) vorlen::inserisci(name);
  if (vorlen::aree.count() != used) {
    bench.SkipWithError("the area table did not take every name");
    return;
  }
  std::size_t next = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(vorlen::inserisci(names[next]));
    if (++next == names.size()) next = 0;
  }
}
BENCHMARK(BM_InserisciExisting)->Arg(10)->Arg(2000);

// The same lookup with one hot name, the busiest area of a log.
void BM_InserisciHot(benchmark::State& bench) {
  const int used = static_cast<int>(bench.range(0));
  vorlen::reset_store();
  const std::vector<std::string> names = area_names(used);
  for (const std::string& name : names) vorlen::inserisci(name);
  const std::string& hot = names[names.size() - 1];
  for (auto _ : bench) benchmark::DoNotOptimize(vorlen::inserisci(hot));
}
BENCHMARK(BM_InserisciHot)->Arg(10)->Arg(2000);

}  // namespace

int main(int argc, char** argv) {
  for (const LineCase& row : kLines) {
    benchmark::RegisterBenchmark(
        (std::string("BM_ExaminePiece/") + row.name).c_str(),
        [line = row.line](benchmark::State& bench) {
          examine_line(bench, line);
        });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
