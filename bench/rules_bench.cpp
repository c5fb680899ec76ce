// The data-load road against awk and a plain split: 1,000,000 records of
// six comma-separated fields, written once to a temporary file, read
// (a) through the record reader with a rules file (delimiter ","; trim
//     field 1; upper case field 2; every "ab" in field 3 becomes "x";
//     prefix field 4; numeric selection field 5 > 100), from 4096-byte
//     chunks of the file as the client API's text source hands them;
// (b) by the system's awk, started with posix_spawn (no shell), doing the
//     same on the same file;
// (c) by a plain C++ split of each line at the commas (the floor).
// (a) and (b) count the selected records; they must agree, else the
// program stops with an error before timing anything.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "record_reader.hpp"
#include "cvn/test/malloc_session.hpp"
#include "ratio_reporter.hpp"

// Generates a data set and a matching binary rules file in a temporary directory, counts the
// selected records in two independent ways, and times the readers once the counts agree. The
// counting functions take no arguments: they find their input through the global paths, which main
// must set and fill first. Each call reopens the data and reads it from the start, so calls do not
// depend on one another. A negative count means failure; for awk it only turns that benchmark off,
// while for the record reader it ends the run with an error.
extern char** environ;

namespace {

constexpr int kRecords = 1000000;
// Has to fit the signed 16-bit length that the read callback reports, so it cannot exceed 32767.
constexpr std::size_t kChunk = 4096;

std::string g_dir;
std::string g_data;
std::string g_rules;

// ---- Files ----

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// Field 5 decides the selection. As 7 and 200 share no factor, i * 7 % 200 takes each value from 0
// to 199 once in 200 records; 99 of them (101 to 199) are above 100, so 1,000,000 records give
// 5000 * 99 = 495,000 selected.
std::string make_data() {
    std::string out;
    // The longest line takes 43 bytes, so 48 per record avoids any regrowth of the string.
    out.reserve(static_cast<std::size_t>(kRecords) * 48);
    char line[128];
    for (int i = 0; i < kRecords; ++i) {
        std::snprintf(line, sizeof line, "  name%d ,prod%d,abcab%d,p%d,%d,tail\n", i % 97, i % 1013, i % 10,
                      i, (i * 7) % 200);
        out += line;
    }
    return out;
}

// The rules file, byte by byte: start, header, a version-2 rule header of six
// fields (criteria mode AND), the rule list, the end.
struct Out {
    std::string b;
    Out& u8(unsigned v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    // Low byte first on any host: 900 (0x0384) becomes 84 03. Higher bits than the sixteenth are
    // dropped.
    Out& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Out& u32(unsigned v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The stored length counts the closing zero byte: "ab" becomes 03 00, 'a', 'b', 00.
    Out& text(std::string_view t) {
        u16(static_cast<unsigned>(t.size() + 1));
        b.append(t);
        return u8(0);
    }
    Out& raw(const std::string& s) {
        b += s;
        return *this;
    }
};

// The size field covers the data alone, not the eight bytes in front of it.
std::string opcode(unsigned op, unsigned version, const std::string& data) {
    return Out().u16(op).u16(version).u32(static_cast<unsigned>(data.size())).raw(data).b;
}

// Unlike in opcode(), the size here counts its own four bytes. The delimiter rule has a body of 4
// + 0 + 4 + 4 + 1 = 13 bytes, so it stores 17, which is also its full length.
std::string rule(unsigned kind, const std::string& detail, unsigned type, const std::string& payload) {
    const std::string body = Out().u32(kind).raw(detail).u32(1).u32(type).raw(payload).b;
    return Out().u32(static_cast<unsigned>(body.size() + 4)).raw(body).b;
}

std::string make_rules() {
    Out file;
    // The explicit length is needed because of the embedded zero byte; without it the string would
    // end after five characters.
    file.raw(std::string("QZTM1\0\1\1", 8));
    file.raw(opcode(100, 1, Out().u16(900).u16(0).u16(0).u16(0).u16(0).u32(0).b));
    Out header;
    header.u16(6).u16(0).u16(0).u16(0);                       // fields, no text, skip 0, no skip names
    header.u16(0).u16(0).u16(0).u16(0).u16(0);                // header records, settings
    header.u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0);  // extras, AND, no alias, flag, names, dims
    file.raw(opcode(3005, 2, header.b));
    // The editing rules carry their field number in the payload, whereas the selection rule
    // carries field, comparison and limit in the detail part and has an empty payload. The limit
    // 100 is written as text.
    std::vector<std::string> rules = {
        rule(1, "", 1, Out().u8(',').b),
        rule(1, "", 3, Out().u16(1).b),
        rule(1, "", 14, Out().u16(2).b),
        rule(1, "", 9, Out().u16(3).u8(1).u8(0).u8(1).text("ab").text("x").b),
        rule(1, "", 12, Out().u16(4).text("P").b),
        rule(6, Out().u16(5).u16(1).u16(1).u16(3).text("100").b, 21, ""),
    };
    Out list;
    list.u32(static_cast<unsigned>(rules.size()));
    for (const std::string& r : rules) list.raw(r);
    file.raw(opcode(3015, 2, list.b));
    file.raw(opcode(3450, 1, ""));
    return file.b;
}

// ---- (a) the data-load road ----

// The text source: the file in 4096-byte chunks.
struct FileSource {
    int fd = -1;
    // One byte more than a chunk, so that a full read still has room for the terminating zero.
    char buffer[kChunk + 1];

    // The descriptor and buffer live in the FileSource behind block->state, so one object serves
    // one reader at a time. The text handed out stays valid only until the next read overwrites
    // the buffer.
    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<FileSource*>(block->state);
        switch (block->operation) {
            case CVNSHR_SOURCE_OPEN:
                self->fd = ::open(g_data.c_str(), O_RDONLY);
                *out = self->buffer;
                return self->fd >= 0 ? 0 : 1090013;
            case CVNSHR_SOURCE_READ: {
                const ssize_t n = ::read(self->fd, self->buffer, kChunk);
                // End of file and a failed read both give an empty text of length 0; only the
                // return value tells them apart.
                self->buffer[n > 0 ? n : 0] = '\0';
                block->length = static_cast<std::int16_t>(n > 0 ? n : 0);
                *out = self->buffer;
                return n < 0 ? 1090015 : 0;
            }
            default:
                ::close(self->fd);
                return 0;
        }
    }
};

// The session, source and reader are made anew on each call, so the timed work includes loading
// the rules. The source is declared before the reader that holds its address and must live as long
// as it is read.
long road_count() {
    CvnSessionBlock s = cvn::test::malloc_session();
    FileSource source;
    cvn::share::RecordReader r;
    cvn::share::start_reader(r, s, &FileSource::call, &source);
    if (cvn::share::load_rules(r, g_rules.c_str()) != 0) return -1;
    long count = 0;
    for (;;) {
        bool end = false;
        if (cvn::share::read_record(r, end, true) != 0) {
            count = -1;
            break;
        }
        if (end) break;
        ++count;
    }
    (void)cvn::share::finish_reader(r);
    return count;
}

// ---- (b) awk ----

const char* kAwk =
    "BEGIN { FS = \",\"; n = 0 }\n"
    "{ gsub(/^[ \\t]+|[ \\t]+$/, \"\", $1); $2 = toupper($2); gsub(/ab/, \"x\", $3); $4 = \"P\" $4;\n"
    "  if ($5 + 0 > 100) n++ }\n"
    "END { print n }\n";

// -1 when awk is not there or fails.
long awk_count() {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The argument vector needs writable char pointers, hence the local copies. The program
    // travels as a single argument, so its quotes and dollar signs need no escaping.
    std::string program = kAwk;
    std::string file = g_data;
    char awk[] = "awk";
    char* argv[] = {awk, program.data(), file.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "awk", &actions, nullptr, argv, environ);
    // The parent's write end must be closed before the read loop; while it stays open, the pipe
    // never reports end of file and the loop would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return -1;
    }
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Waiting comes after the output is drained, so the child cannot block on a full pipe, and it
    // reaps the child on every call.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A missing program may show up here as exit status 127 instead of as an error from
    // posix_spawnp.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtol(text.c_str(), nullptr, 10);
}

bool g_have_awk = false;

// ---- (c) the floor ----

long split_count() {
    // Returns fields, not selected records: five commas make six fields a line, 6,000,000 in all.
    // The line string carries a partial line across buffer boundaries, and a line counts only once
    // its newline is seen.
    FILE* f = std::fopen(g_data.c_str(), "rb");
    if (f == nullptr) return -1;
    std::vector<char> buffer(1 << 16);
    std::string line;
    long fields = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                std::string_view rest(line);
                for (std::size_t at; (at = rest.find(',')) != std::string_view::npos;
                     rest.remove_prefix(at + 1)) {
                    benchmark::DoNotOptimize(rest.substr(0, at));
                    ++fields;
                }
                // What is left after the last comma is the sixth field, which the loop above does
                // not count.
                ++fields;
                line.clear();
            } else {
                line.push_back(c);
            }
        }
    }
    std::fclose(f);
    return fields;
}

void BM_DataLoadRoad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(road_count());
    // Items are input records in all three benchmarks, whatever their functions return, so the
    // reported rates compare directly.
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Awk(benchmark::State& state) {
    if (!g_have_awk) {
        state.SkipWithError("no awk on this machine");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(awk_count());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_PlainSplit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(split_count());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Real time is needed because awk works in a child process, whose CPU time is not charged to this
// one. The fixed iteration count and the real-time setting become part of the benchmark names, so
// main's ratio lookups must change with them.
BENCHMARK(BM_DataLoadRoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Awk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainSplit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A writable array, since mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/cvnbench.XXXXXX";
    if (::mkdtemp(templ) == nullptr) return 1;
    g_dir = templ;
    g_data = g_dir + "/records.txt";
    g_rules = g_dir + "/bench.rul";
    write_file(g_data, make_data());
    write_file(g_rules, make_rules());

    // Both counts run before any timing, which also brings the data file into the page cache.
    const long ours = road_count();
    const long theirs = awk_count();
    g_have_awk = theirs >= 0;
    int result = 0;
    if (ours < 0) {
        std::fprintf(stderr, "the data-load road failed\n");
        result = 1;
    } else if (!g_have_awk) {
        std::printf("No awk on this machine: only (a) and (c) run.\n");
    } else if (ours != theirs) {
        std::fprintf(stderr, "selected records differ: data-load road %ld, awk %ld\n", ours, theirs);
        result = 1;
    } else {
        std::printf("selected records: %ld of %d (both)\n", ours, kRecords);
    }
    if (result == 0) {
        cvn::bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.print_ratio("(a) data-load road / (b) awk", "BM_DataLoadRoad/iterations:3/real_time",
                             "BM_Awk/iterations:3/real_time");
        reporter.print_ratio("(a) data-load road / (c) plain split", "BM_DataLoadRoad/iterations:3/real_time",
                             "BM_PlainSplit/iterations:3/real_time");
    }
    // Failures above only set the result, so they reach this cleanup too. The files go first
    // because rmdir removes only an empty directory.
    std::remove(g_data.c_str());
    std::remove(g_rules.c_str());
    ::rmdir(g_dir.c_str());
    benchmark::Shutdown();
    return result;
}
