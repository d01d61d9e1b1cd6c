// Model.Json's loadAsync of a 20 MB array of 100,000 objects (two strings, an
// integer, a number, a bool and a URL) with a six-member schema, from the call
// to the completed task, against RapidJSON's DOM parsing the same text and
// filling a std::vector of a six-field struct: both sides start from the same
// bytes, so our figure includes parsing the text. Every row's six values are
// compared first. Also the split: our parse of the text alone, the rows built
// from an already-parsed value, and the main thread's CPU time during the
// load (the rows are built on the background loop). The far goal's peer is
// simdjson's on-demand API filling the same vector.

#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/json/json_value.h"
#include "core/tests/support/loop_helpers.h"
#include "support/json_model_tables.h"
#include "vm/models/json_model.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/model_datum.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr const char* kBench = "kivo_bench_json_model";
constexpr int kRows = 100000;
constexpr const char* kSchema = "v1:A->Person,s[0].name,s[0].email,i[0].age,n[0].score,b[0].active,r[0].site";

struct Person {
    std::string name;
    std::string email;
    int age = 0;
    double score = 0;
    bool active = false;
    std::string site;
};

const std::string& documentText()
{
    static const std::string text = [] {
        std::string s = "[";
        const std::string filler(96, 'x');
        for (int i = 0; i < kRows; ++i) {
            if (i)
                s += ',';
            const std::string n = std::to_string(i);
            s += "{\"name\":\"Person " + n + " " + filler.substr(0, 25) + "\",\"email\":\"person." + n + "." +
                filler.substr(0, 20) + "@example.com\",\"age\":" + std::to_string(i % 100) +
                ",\"score\":" + std::to_string(i % 1000) + ".25,\"active\":" + (i % 3 ? "true" : "false") +
                ",\"site\":\"https://example.com/people/" + n + "/" + filler.substr(0, 14) + "\"}";
        }
        return s + "]";
    }();
    return text;
}

std::vector<Person> rapidRows(const std::string& text)
{
    rapidjson::Document d;
    // The zero-terminated form: RapidJSON's SIMD scans (RAPIDJSON_SSE2, set
    // for this target) serve only its string stream, not the sized form.
    d.Parse(text.c_str());
    std::vector<Person> out;
    if (!d.IsArray())
        return out;
    out.reserve(d.Size());
    for (const rapidjson::Value& v : d.GetArray()) {
        Person p;
        if (v.IsObject()) {
            auto s = [&](const char* key) {
                auto m = v.FindMember(key);
                return m != v.MemberEnd() && m->value.IsString()
                    ? std::string(m->value.GetString(), m->value.GetStringLength())
                    : std::string();
            };
            p.name = s("name");
            p.email = s("email");
            p.site = s("site");
            auto age = v.FindMember("age");
            p.age = age != v.MemberEnd() && age->value.IsInt() ? age->value.GetInt() : 0;
            auto score = v.FindMember("score");
            p.score = score != v.MemberEnd() && score->value.IsNumber() ? score->value.GetDouble() : 0;
            auto active = v.FindMember("active");
            p.active = active != v.MemberEnd() && active->value.IsBool() && active->value.GetBool();
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The same rows from simdjson's on-demand API: each value read where the
// walk finds it, from the text padded as simdjson needs (padded by the
// caller once, as a reader of a file would).
std::vector<Person> simdRows(const simdjson::padded_string& text)
{
    static simdjson::ondemand::parser parser;
    std::vector<Person> out;
    simdjson::ondemand::document doc;
    simdjson::ondemand::array rows;
    if (parser.iterate(text).get(doc) || doc.get_array().get(rows))
        return out;
    for (auto element : rows) {
        Person p;
        simdjson::ondemand::object object;
        if (!element.get_object().get(object)) {
            auto s = [&](const char* key) {
                std::string_view v;
                return object.find_field_unordered(key).get_string().get(v) ? std::string() : std::string(v);
            };
            p.name = s("name");
            p.email = s("email");
            int64_t age = 0;
            p.age = object.find_field_unordered("age").get_int64().get(age) ? 0 : int(age);
            double score = 0;
            p.score = object.find_field_unordered("score").get_double().get(score) ? 0 : score;
            bool active = false;
            p.active = !object.find_field_unordered("active").get_bool().get(active) && active;
            p.site = s("site");
        }
        out.push_back(std::move(p));
    }
    return out;
}

const simdjson::padded_string& paddedText()
{
    static const simdjson::padded_string text(documentText());
    return text;
}

JsonModel* newModel()
{
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(JsonModel), 0, 0, [](void* at) -> Object* { return new (at) JsonModel; });
    auto* model = reinterpret_cast<JsonModel*>(reinterpret_cast<char*>(context) + context->rootOffset);
    model->setSchema(KivoTest::schemaFromText(KString(kSchema)));
    GC::Root<JsonModel>* keep = new GC::Root<JsonModel>(model);
    (void)keep;
    return model;
}

const JsonValue& documentValue()
{
    static const JsonValue value = JsonValue::parse(documentText().data(), int(documentText().size()));
    return value;
}

bool loadValue(JsonModel* model, const JsonValue& value)
{
    Ruda::TaskVoid task = model->loadAsync(nullptr, value);
    return KivoTest::runUntil([&] { return task.isDone(); }, 120000);
}

// The whole load: the text parsed, then the rows built.
bool loadOnce(JsonModel* model)
{
    const std::string& text = documentText();
    return loadValue(model, JsonValue::parse(text.data(), int(text.size())));
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void compareRows()
{
    JsonModel* model = newModel();
    if (!loadOnce(model))
        KivoBench::mismatch(kBench, "loadAsync did not complete");
    const std::vector<Person> peer = rapidRows(documentText());
    const std::vector<Person> simd = simdRows(paddedText());
    if (model->rowCount() != int(peer.size()) || peer.size() != size_t(kRows) || simd.size() != peer.size())
        KivoBench::mismatch(kBench, "row counts differ");
    const JsonModel::Schema* schema = nullptr;
    (void)schema;
    auto shared = KivoTest::schemaFromText(KString(kSchema));
    for (int i = 0; i < kRows; ++i) {
        const JsonValue row = JsonModel::datumToJson(model->rowAt(i), 0, *shared, KString());
        const Person& p = peer[size_t(i)];
        const bool same = row["name"].toString().toStdString() == p.name &&
            row["email"].toString().toStdString() == p.email && row["age"].toInt() == p.age &&
            row["score"].toNumber() == p.score && row["active"].toBool() == p.active &&
            row["site"].toString().toStdString() == p.site;
        const Person& q = simd[size_t(i)];
        const bool peersAgree = q.name == p.name && q.email == p.email && q.age == p.age && q.score == p.score &&
            q.active == p.active && q.site == p.site;
        if (!same || !peersAgree)
            KivoBench::mismatch(kBench, "row " + std::to_string(i) + " differs");
    }
}

double g_mainThreadMs = 0;
int g_mainThreadRuns = 0;

void BM_LoadAsync(benchmark::State& state)
{
    JsonModel* model = newModel();
    const std::string& text = documentText();
    for (auto _ : state) {
        // The text is parsed by the caller (as a script's Json.parse would),
        // so the main thread's share is measured from loadAsync's call on.
        const JsonValue value = JsonValue::parse(text.data(), int(text.size()));
        const double cpu = threadCpuMs();
        if (!loadValue(model, value))
            state.SkipWithError("loadAsync did not complete");
        g_mainThreadMs += threadCpuMs() - cpu;
        ++g_mainThreadRuns;
        state.PauseTiming();
        GC::requestCollection();
        GC::collect();
        state.ResumeTiming();
    }
}

void BM_RowsOnly(benchmark::State& state)
{
    JsonModel* model = newModel();
    const JsonValue& value = documentValue();
    for (auto _ : state) {
        if (!loadValue(model, value))
            state.SkipWithError("loadAsync did not complete");
        state.PauseTiming();
        GC::requestCollection();
        GC::collect();
        state.ResumeTiming();
    }
}

void BM_Rapid(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Person> rows = rapidRows(documentText());
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_Simd(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Person> rows = simdRows(paddedText());
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_ParseOnly(benchmark::State& state)
{
    for (auto _ : state) {
        JsonValue v = JsonValue::parse(documentText().data(), int(documentText().size()));
        benchmark::DoNotOptimize(v.length());
    }
}

} // namespace

// "--count=<side>:<n>" runs one side n times and exits, without the
// comparison or Google Benchmark, so that an instruction counter (callgrind)
// sees that side alone: the difference of two counts is the cost of the runs
// between them. Sides: ours (the whole load from the text), rows (from a
// parsed value), rapid, simd.
int countRuns(const std::string& spec)
{
    const size_t colon = spec.find(':');
    const std::string side = spec.substr(0, colon);
    const int n = colon == std::string::npos ? 1 : std::atoi(spec.c_str() + colon + 1);
    JsonModel* model = newModel();
    if (side == "rows")
        (void)documentValue();
    if (side == "simd")
        (void)paddedText();
    for (int i = 0; i < n; ++i) {
        bool done = true;
        if (side == "ours")
            done = loadOnce(model);
        else if (side == "rows")
            done = loadValue(model, documentValue());
        else if (side == "rapid")
            benchmark::DoNotOptimize(rapidRows(documentText()).data());
        else if (side == "simd")
            benchmark::DoNotOptimize(simdRows(paddedText()).data());
        else
            KivoBench::mismatch(kBench, "--count names no side: " + side);
        if (!done)
            KivoBench::mismatch(kBench, "loadAsync did not complete");
        GC::requestCollection();
        GC::collect();
    }
    std::printf("%s: %d runs\n", side.c_str(), n);
    return 0;
}

int main(int argc, char** argv)
{
    Silver::registerScriptTokenizer();
    EventLoop::initMainLoop();
    std::printf("document: %.1f MB, %d objects\n", double(documentText().size()) / 1e6, kRows);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--count=", 0) == 0)
            return countRuns(argv[i] + 8);
    }
    compareRows();
    benchmark::RegisterBenchmark("json model/loadAsync", BM_LoadAsync)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("json model/loadAsync of a parsed value", BM_RowsOnly)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("json model/RapidJSON DOM to vector", BM_Rapid)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("json model/simdjson on-demand to vector", BM_Simd)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("json model/JsonValue::parse", BM_ParseOnly)->Unit(benchmark::kMillisecond);
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["json model/loadAsync"];
    const double peer = reporter.medians["json model/RapidJSON DOM to vector"];
    const double simd = reporter.medians["json model/simdjson on-demand to vector"];
    const double parse = reporter.medians["json model/JsonValue::parse"];
    const double rows = reporter.medians["json model/loadAsync of a parsed value"];
    const double mainMs = g_mainThreadRuns ? g_mainThreadMs / g_mainThreadRuns : 0;
    KivoBench::reportRatio(kBench, "loadAsync from the text ms", "-", ours);
    KivoBench::reportRatio(kBench, "loadAsync of a parsed value ms", "-", rows);
    KivoBench::reportRatio(kBench, "RapidJSON DOM to vector ms", "-", peer);
    KivoBench::reportRatio(kBench, "simdjson on-demand to vector ms", "-", simd);
    KivoBench::reportRatio(kBench, "JsonValue::parse ms", "-", parse);
    KivoBench::reportRatio(kBench, "parse share of total", "-", ours > 0 ? parse / ours : 0);
    KivoBench::reportRatio(kBench, "loadAsync total", "RapidJSON DOM to vector", peer > 0 ? ours / peer : 0, "<=", 2.0);
    KivoBench::reportRatio(
        kBench, "loadAsync total", "simdjson on-demand to vector", simd > 0 ? ours / simd : 0, "<=", 1.5);
    KivoBench::reportRatio(kBench, "main thread CPU ms", "-", mainMs);
    KivoBench::reportRatio(kBench, "main thread / total", "-", ours > 0 ? mainMs / ours : 0, "<=", 0.1);
    KivoBench::reportRatio(kBench, "main thread / rows", "-", rows > 0 ? mainMs / rows : 0);
    benchmark::Shutdown();
    return 0;
}
