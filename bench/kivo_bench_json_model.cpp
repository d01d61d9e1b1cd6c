// Model.Json's loadAsync of a 20 MB array of 100,000 objects (two strings, an
// integer, a number, a bool and a URL) with a six-member schema, from the call
// to the completed task, against RapidJSON's DOM parsing the same text and
// filling a std::vector of a six-field struct: both sides start from the same
// bytes, so our figure includes parsing the text. Every row's six values are
// compared first. Also the split: our parse of the text alone, the rows built
// from an already-parsed value, and the main thread's CPU time during the
// load (the rows are built on the background loop).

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
    d.Parse(text.data(), text.size());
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
    if (model->rowCount() != int(peer.size()) || peer.size() != size_t(kRows))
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
        if (!same)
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

void BM_ParseOnly(benchmark::State& state)
{
    for (auto _ : state) {
        JsonValue v = JsonValue::parse(documentText().data(), int(documentText().size()));
        benchmark::DoNotOptimize(v.length());
    }
}

} // namespace

int main(int argc, char** argv)
{
    Silver::registerScriptTokenizer();
    EventLoop::initMainLoop();
    std::printf("document: %.1f MB, %d objects\n", double(documentText().size()) / 1e6, kRows);
    compareRows();
    benchmark::RegisterBenchmark("json model/loadAsync", BM_LoadAsync)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("json model/loadAsync of a parsed value", BM_RowsOnly)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("json model/RapidJSON DOM to vector", BM_Rapid)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("json model/JsonValue::parse", BM_ParseOnly)->Unit(benchmark::kMillisecond);
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["json model/loadAsync"];
    const double peer = reporter.medians["json model/RapidJSON DOM to vector"];
    const double parse = reporter.medians["json model/JsonValue::parse"];
    const double rows = reporter.medians["json model/loadAsync of a parsed value"];
    const double mainMs = g_mainThreadRuns ? g_mainThreadMs / g_mainThreadRuns : 0;
    KivoBench::reportRatio(kBench, "loadAsync from the text ms", "-", ours);
    KivoBench::reportRatio(kBench, "loadAsync of a parsed value ms", "-", rows);
    KivoBench::reportRatio(kBench, "RapidJSON DOM to vector ms", "-", peer);
    KivoBench::reportRatio(kBench, "JsonValue::parse ms", "-", parse);
    KivoBench::reportRatio(kBench, "parse share of total", "-", ours > 0 ? parse / ours : 0);
    KivoBench::reportRatio(kBench, "loadAsync total", "RapidJSON DOM to vector", peer > 0 ? ours / peer : 0, "<=", 2.0);
    KivoBench::reportRatio(kBench, "main thread CPU ms", "-", mainMs);
    KivoBench::reportRatio(kBench, "main thread / total", "-", ours > 0 ? mainMs / ours : 0, "<=", 0.1);
    KivoBench::reportRatio(kBench, "main thread / rows", "-", rows > 0 ? mainMs / rows : 0);
    benchmark::Shutdown();
    return 0;
}
