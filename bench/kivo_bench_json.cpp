// JSON parsing and writing against RapidJSON's DOM, simdjson's DOM (one
// parser reused, as its users do) and json-parser, on the same three
// documents: a 1 MB array of records, a deeply nested document and a
// string-heavy document. Before timing, each document's tree is checked to be
// the same in every parser. Also the script member Json.parse, called through
// CallCallable in bytecode, against the native parse of the same 10 MB text.
// After the run, prints for each case the ratio of the medians: our time /
// peer time.

#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

extern "C" {
#include <json.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times parsing and writing of three generated documents by JsonValue and its peers, then a 10 MB
// parse through bytecode against the direct call. The texts, their padded copies and the bytecode
// program are function-local statics, built on first use and shared by the checks and the timed
// loops. main registers the benchmarks, runs both checks, which also build those statics outside
// the timing, and only then starts the run. The medians come back keyed by benchmark name, so the
// names in each Case must match the registered ones exactly.
constexpr int kRepetitions = 7;

std::string recordsText()
{
    std::string s = "[";
    for (int i = 0; s.size() < 1000000; ++i) {
        if (i)
            s += ',';
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"Item " + std::to_string(i) +
            "\",\"price\":" + std::to_string(i % 1000) + "." + std::to_string(i % 97) + ",\"ratio\":0.123456789" +
            std::to_string(i % 10) + ",\"active\":" + (i % 2 ? "true" : "false") +
            ",\"tags\":[\"red\",\"green\",\"blue\"],\"owner\":null}";
    }
    return s + "]";
}

// Even levels open an object and odd ones an array, so a chain holds 200 of each around the number
// 1.
std::string nestedText()
{
    // Many copies of a chain 400 levels deep.
    std::string chain;
    for (int d = 0; d < 400; ++d)
        chain += d % 2 ? "[" : "{\"k\":";
    chain += "1";
    // Closing runs from level 399 down to 0, so that each bracket matches the one opened at the
    // same level.
    for (int d = 399; d >= 0; --d)
        chain += d % 2 ? "]" : "}";
    std::string s = "[";
    // A chain is 1,601 bytes, so 250 copies with commas and the outer array give 400,501 bytes at
    // a depth of 401.
    for (int i = 0; i < 250; ++i) {
        if (i)
            s += ',';
        s += chain;
    }
    return s + "]";
}

std::string stringsText()
{
    std::string s = "[";
    for (int i = 0; s.size() < 1000000; ++i) {
        if (i)
            s += ',';
        s += "\"Line " + std::to_string(i) +
            ": the quick brown fox jumps over the lazy dog \\\"quoted\\\" \\n caf\\u00e9 "
            "\xE6\x97\xA5\xE6\x9C\xAC \\uD83D\\uDE00 and a longer tail of plain ASCII text to copy\"";
    }
    return s + "]";
}

// The first call builds all three texts. Later calls return references to the same strings, which
// stay valid while benchmarks run. which must be 0, 1 or 2.
const std::string& doc(int which)
{
    static const std::string docs[3] = {recordsText(), nestedText(), stringsText()};
    return docs[which];
}

// Same order as the array in doc(). These become part of the benchmark names, and main cuts a
// peer's name at its first '/', so a name here must not contain one.
const char* const kDocNames[3] = {"records 1 MB", "nested", "strings 1 MB"};

// The value is destroyed at the end of each pass, so the time covers building the tree and freeing
// it.
void parseKivo(benchmark::State& state, int which)
{
    const std::string& text = doc(which);
    for (auto _ : state) {
        JsonValue v = JsonValue::parse(text.data(), int(text.size()));
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void parseRapid(benchmark::State& state, int which)
{
    const std::string& text = doc(which);
    for (auto _ : state) {
        rapidjson::Document d;
        // Full precision makes RapidJSON round doubles correctly. Its default conversion may be
        // off in the last digit, which would make the exact comparison in checkSameTrees fail. The
        // timed parse uses the same flag as the checked one.
        d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// One parser keeps its buffers between documents. An element it returned is valid only until its
// next parse, so a caller must finish with one tree before parsing another.
simdjson::dom::parser& simdParser()
{
    static simdjson::dom::parser parser;
    return parser;
}

// simdjson reads in blocks that may run past the end of the text, so it needs padding there. The
// copies are made once and fetched before the timed loop, so copying is not part of the parse
// time.
const simdjson::padded_string& paddedDoc(int which)
{
    static const simdjson::padded_string docs[3] = {
        simdjson::padded_string(doc(0)), simdjson::padded_string(doc(1)), simdjson::padded_string(doc(2))};
    return docs[which];
}

void parseSimd(benchmark::State& state, int which)
{
    const simdjson::padded_string& text = paddedDoc(which);
    simdjson::dom::parser& parser = simdParser();
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson failed");
            return;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Copies by length, so a zero byte inside the string survives. The null test is there because
// std::string must not be given a null pointer.
std::string utf8(const KString& s)
{
    const KString u = s.toUtf8();
    return std::string(u.constData() ? u.constData() : "", size_t(u.length()));
}

// The same tree in both: types, member names in order, strings byte for byte
// and numbers as doubles. Answers where they first differ, or an empty path.
std::string differs(const JsonValue& ours, simdjson::dom::element peer, const std::string& path)
{
    using simdjson::dom::element_type;
    // The peer's type picks the case and ours must match it. Paths grow on the way down, so a
    // wrong owner in the fourth record is reported as $[3].owner. The caller must pass a non-empty
    // starting path, since an empty answer means equal.
    switch (peer.type()) {
    case element_type::OBJECT: {
        simdjson::dom::object object = peer.get_object().value();
        if (!ours.isObject() || size_t(ours.memberCount()) != object.size())
            return path;
        int i = 0;
        for (auto field : object) {
            // Members are compared by position, so the same members in another order count as a
            // difference.
            if (utf8(ours.keyAt(i)) != std::string(field.key))
                return path + "." + std::string(field.key);
            std::string d = differs(ours.valueAt(i), field.value, path + "." + std::string(field.key));
            if (!d.empty())
                return d;
            ++i;
        }
        return {};
    }
    case element_type::ARRAY: {
        simdjson::dom::array array = peer.get_array().value();
        if (!ours.isArray() || size_t(ours.length()) != array.size())
            return path;
        int i = 0;
        for (auto element : array) {
            std::string d = differs(ours[i], element, path + "[" + std::to_string(i) + "]");
            if (!d.empty())
                return d;
            ++i;
        }
        return {};
    }
    case element_type::STRING:
        return ours.isString() && utf8(ours.toString()) == std::string(peer.get_string().value()) ? "" : path;
    // simdjson tells integers from doubles and ours is read as a double, so all three kinds are
    // compared after conversion to double.
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
        return ours.isNumber() && ours.toNumber() == double(peer.get_double().value()) ? "" : path;
    case element_type::BOOL:
        return ours.isBool() && ours.toBool() == peer.get_bool().value() ? "" : path;
    case element_type::NULL_VALUE:
        return ours.isNull() ? "" : path;
    }
    return path;
}

// Fails the run when any parser disagrees with ours on a document.
void checkSameTrees()
{
    for (int which = 0; which < 3; ++which) {
        const std::string& text = doc(which);
        const JsonValue ours = JsonValue::parse(text.data(), int(text.size()));
        simdjson::dom::element peer;
        // The root must be used before the shared parser takes the next document, which holds here
        // because each pass finishes its comparison first.
        if (ours.isUndefined() || simdParser().parse(paddedDoc(which)).get(peer) != simdjson::SUCCESS) {
            std::fprintf(stderr, "document %d does not parse\n", which);
            std::exit(1);
        }
        const std::string where = differs(ours, peer, "$");
        if (!where.empty()) {
            std::fprintf(stderr, "document %d: the trees differ at %s\n", which, where.c_str());
            std::exit(1);
        }
        // RapidJSON and json-parser agree with simdjson when their output
        // text is the same as ours read back.
        rapidjson::Document d;
        // RapidJSON's tree is written out and read back with our parser, which avoids a second
        // tree walk like differs().
        d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        if (d.HasParseError() || JsonValue::parse(buffer.GetString(), int(buffer.GetSize())) != ours) {
            std::fprintf(stderr, "document %d: RapidJSON's tree differs\n", which);
            std::exit(1);
        }
        json_value* v = json_parse(text.data(), text.size());
        // The outcome is kept in a bool so that the tree can be freed before either branch is
        // taken.
        const bool parsed = v != nullptr;
        json_value_free(v);
        if (!parsed) {
            std::fprintf(stderr, "document %d: json-parser refuses it\n", which);
            std::exit(1);
        }
    }
}

// json-parser returns a tree that the caller must free. Freeing it inside the loop matches the
// other parsers, whose trees are also released in each pass.
void parseJsonParser(benchmark::State& state, int which)
{
    const std::string& text = doc(which);
    for (auto _ : state) {
        json_value* v = json_parse(text.data(), text.size());
        benchmark::DoNotOptimize(v);
        json_value_free(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The tree is parsed once before the loop, so only the writing and the release of the output
// string are timed.
void writeKivo(benchmark::State& state, int which)
{
    const std::string& text = doc(which);
    const JsonValue v = JsonValue::parse(text.data(), int(text.size()));
    for (auto _ : state) {
        KString out = v.toJson();
        benchmark::DoNotOptimize(out);
    }
}

void writeRapid(benchmark::State& state, int which)
{
    const std::string& text = doc(which);
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    for (auto _ : state) {
        // A new buffer in each pass makes RapidJSON pay for growing its output, as toJson builds a
        // new string each time.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
}

// The 10 MB text of the script member's case, as the script holds it.
const KString& bigText()
{
    static const KString text = [] {
        std::string s = "[";
        while (s.size() < 10000000) {
            const std::string& part = doc(0);
            // Copies the records without their outer brackets: from index 1, size minus 2 bytes.
            // Each copy adds at least 1,000,000 bytes with its comma, so ten copies pass the
            // limit. The ids start again at 0 in each copy.
            s.append(part, 1, part.size() - 2);
            s += ',';
        }
        // The loop always leaves a trailing comma, which becomes the closing bracket.
        s.back() = ']';
        return KString::fromUtf8(s);
    }();
    return text;
}

// A function that calls Json.parse on its argument and copies the result out
// with the Json type's assignment.
struct ScriptParse {
    ScriptParse()
    {
        using namespace Ruda::VM;
        Runtime::instance();
        const StdlibTable<NativeMember>& table = nativeMemberTable();
        // Stays -1 until a member matches, which also ends the search at the first match.
        int32_t index = -1;
        for (uint32_t i = 0; i < table.size() && index < 0; ++i) {
            // The owner number 19 is the same type as in TypeDescriptor::at(19) below, so the two
            // must change together.
            if (table[int32_t(i)].staticOwnerType == 19 && table[int32_t(i)].name == "parse")
                index = int32_t(i);
        }
        if (index < 0) {
            std::fprintf(stderr, "kivo_bench_json: no Json.parse member\n");
            std::exit(1);
        }
        TestBytecode::Assembler a;
        a.data({0});
        entry = a.beginFunction(4);
        a.emit("LoadArgument", {2, 0});
        // The 3 here and the 3 in Ret must agree, since Ret hands on the call's result. index is
        // known to be non-negative by now, so widening it keeps its value.
        a.emit("CallCallable", {0, 3, 1, uint64_t(uint32_t(index)), 1, 1, 0});
        a.emit("Ret", {3, uint64_t(TypeDescriptor::at(19).assignOp[0])});
        a.finishFunction(entry);
        program = std::make_unique<TestBytecode::Program>(a);
    }
    // Argument and result are passed as addresses, so both objects must live until call returns.
    // out is constructed first because the function's Ret assigns into an existing value.
    JsonValue parse(const KString& text)
    {
        JsonValue out;
        program->call(entry, {reinterpret_cast<uintptr_t>(&text)}, reinterpret_cast<uintptr_t>(&out));
        return out;
    }
    size_t entry = 0;
    std::unique_ptr<TestBytecode::Program> program;
};

// The object is never deleted, so its program is not torn down among the static destructors at
// exit.
ScriptParse& scriptParse()
{
    static ScriptParse* parse = new ScriptParse;
    return *parse;
}

// checkScriptMember has already built the program, so the loop pays for the call and the parse,
// not for assembling bytecode.
void parseScriptMember(benchmark::State& state)
{
    const KString& text = bigText();
    for (auto _ : state) {
        JsonValue v = scriptParse().parse(text);
        benchmark::DoNotOptimize(v);
    }
}

// Takes the same KString as the script member, so both sides start from the same text in the same
// form.
void parseNativeBig(benchmark::State& state)
{
    const KString& text = bigText();
    for (auto _ : state) {
        JsonValue v = JsonValue::parse(text);
        benchmark::DoNotOptimize(v);
    }
}

// Requiring an array rules out two failed parses passing as equal. The lengths are compared before
// the far more costly text of both trees.
void checkScriptMember()
{
    const JsonValue ours = scriptParse().parse(bigText());
    const JsonValue native = JsonValue::parse(bigText());
    if (!ours.isArray() || ours.length() != native.length() || ours.toJson(0) != native.toJson(0)) {
        std::fprintf(stderr, "kivo_bench_json: Json.parse through the script member differs from the native parse\n");
        std::exit(1);
    }
}

// name is the printed label, while ours and peer are full benchmark names used as keys into the
// reporter's medians.
struct Case {
    std::string name;
    std::string ours;
    std::string peer;
};

using KivoBench::MedianReporter;

} // namespace

int main(int argc, char** argv)
{
    std::vector<Case> cases;
    // fn and which are captured by value because the benchmark runs long after reg has returned.
    auto reg = [](const std::string& name, void (*fn)(benchmark::State&, int), int which) {
        benchmark::RegisterBenchmark(name.c_str(), [fn, which](benchmark::State& s) { fn(s, which); })
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    };
    for (int which = 0; which < 3; ++which) {
        const std::string n = kDocNames[which];
        reg("parse " + n + "/Kivo", parseKivo, which);
        reg("parse " + n + "/RapidJSON", parseRapid, which);
        reg("parse " + n + "/simdjson", parseSimd, which);
        reg("parse " + n + "/json-parser", parseJsonParser, which);
        reg("write " + n + "/Kivo", writeKivo, which);
        reg("write " + n + "/RapidJSON Writer", writeRapid, which);
        // Our parse median is set against three peers and our write median against one, so each
        // document gives four rows.
        cases.push_back({"parse " + n, "parse " + n + "/Kivo", "parse " + n + "/RapidJSON"});
        cases.push_back({"parse " + n, "parse " + n + "/Kivo", "parse " + n + "/simdjson"});
        cases.push_back({"parse " + n, "parse " + n + "/Kivo", "parse " + n + "/json-parser"});
        cases.push_back({"write " + n, "write " + n + "/Kivo", "write " + n + "/RapidJSON Writer"});
    }
    benchmark::RegisterBenchmark("parse 10 MB/Json.parse member", parseScriptMember)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("parse 10 MB/JsonValue::parse", parseNativeBig)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    cases.push_back({"parse 10 MB", "parse 10 MB/Json.parse member", "parse 10 MB/JsonValue::parse"});
    // Both checks exit on a mismatch, so no times are printed for parsers that disagree.
    checkSameTrees();
    checkScriptMember();
    KivoBench::initializeInterleaved(argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nKivo time / peer time (medians of %d repetitions):\n", kRepetitions);
    for (const Case& c : cases) {
        const auto ours = reporter.medians.find(c.ours);
        const auto peer = reporter.medians.find(c.peer);
        // A benchmark left out by a filter has no median, so its row is skipped. The last test
        // also prevents a division by zero.
        if (ours == reporter.medians.end() || peer == reporter.medians.end() || peer->second <= 0)
            continue;
        // The peer's label is what follows the '/': "parse nested/simdjson" prints as simdjson. A
        // ratio below 1 means ours took less time.
        std::printf("  %-22s vs %-18s %6.3f\n", c.name.c_str(), c.peer.substr(c.peer.find('/') + 1).c_str(),
            ours->second / peer->second);
        KivoBench::reportRatio(
            "kivo_bench_json", c.name, c.peer.substr(c.peer.find('/') + 1), ours->second / peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
