// The rows of "Model.Json" from JSON and back, and its loads by request and
// in the background, on models made natively with a schema laid out for the
// test (the compiled path runs in fixtures/json_model).

#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/http/http_request.h"
#include "core/tests/support/http_test_server.h"
#include "core/tests/support/loop_helpers.h"
#include "support/json_model_tables.h"
#include "vm/models/json_model.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Contexts made by newModel, destroyed when each test ends.
std::vector<Context*> madeContexts;

JsonModel* newModel(const char* schemaText)
{
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(JsonModel), 0, 0, [](void* at) -> Object* { return new (at) JsonModel; });
    madeContexts.push_back(context);
    auto* model = reinterpret_cast<JsonModel*>(reinterpret_cast<char*>(context) + context->rootOffset);
    if (schemaText)
        model->setSchema(KivoTest::schemaFromText(KString(schemaText)));
    return model;
}

std::string text(const JsonValue& value)
{
    return value.isUndefined() ? std::string("undefined") : value.toJson().toStdString();
}

class JsonModelRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        Silver::registerScriptTokenizer();
        EventLoop::initMainLoop();
    }
    void TearDown() override
    {
        for (Context* context : madeContexts)
            Context::destroy(context);
        madeContexts.clear();
        GC::requestCollection();
        GC::collect();
    }
};

} // namespace

TEST_F(JsonModelRows, BuildAndWriteBack)
{
    struct Case {
        const char* schema;
        const char* json;
        int rows;
        const char* back; // jsonify of the model after load(value)
    };
    const Case cases[] = {
        // An object root always has one row: from nothing, every member empty.
        {"v1:O,sname,iage,bok,nscore,rhome,ctint,unote,Oaddress->Address,saddress.city", "", -1, "{}"},
        // A list root of something else has no rows.
        {"v1:A,s[0].name", "{\"name\": \"x\"}", 0, "[]"},
        // Null elements of the root give rows of empty members; nested
        // nulls are null entries.
        {"v1:A,s[0].name,A[0].tags,s[0].tags[0].label",
            "[null, {\"name\": \"b\", \"tags\": [null, {\"label\": \"x\"}]}]", 2,
            "[{},{\"name\":\"b\",\"tags\":[null,{\"label\":\"x\"}]}]"},
        // Integers beyond 32 bits saturate; NaN-free numbers come back; empty
        // values stay out.
        {"v1:A,i[0].n,n[0].f,s[0].s",
            "[{\"n\": 1e12, \"f\": 0}, {\"n\": -1e12, \"f\": 2.5, \"s\": \"\"}, {\"n\": 3.9}]", 3,
            "[{\"n\":2147483647},{\"f\":2.5,\"n\":-2147483648},{\"n\":3}]"},
        // Dictionary rows keep their keys; a null value is a null entry.
        {"v1:O,Dteam->Player,steam.x.role", "{\"team\": {\"ann\": {\"role\": \"lead\"}, \"bob\": {}, \"cy\": null}}",
            -1, "{\"team\":{\"ann\":{\"role\":\"lead\"},\"bob\":{},\"2\":null}}"},
        // Paths with several steps are written back where they came from.
        {"v1:O,sa.b.c,i[\"x y\"]", "{\"a\": {\"b\": {\"c\": \"deep\"}}, \"x y\": 4}", -1,
            "{\"a\":{\"b\":{\"c\":\"deep\"}},\"x y\":4}"},
    };
    for (const Case& c : cases) {
        JsonModel* model = newModel(c.schema);
        model->loadValue(JsonValue::parse(KString(c.json)));
        EXPECT_EQ(model->status(), JsonModel::Ready) << c.schema;
        if (c.rows >= 0)
            EXPECT_EQ(model->rowCount(), c.rows) << c.schema;
        else
            EXPECT_NE(model->singleRow(), nullptr) << c.schema;
        EXPECT_EQ(text(model->jsonify()), c.back) << c.schema;
    }
}

TEST_F(JsonModelRows, ParseMatchesWholeTypeNames)
{
    JsonModel* model = newModel("v1:O->App,Oaddress->Address,saddress.city,Oother->MyAddress,sother.zip");
    ModelDatum* found = model->parse(KString("Address"), JsonValue::parse(KString("{\"city\": \"Paris\"}")));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->metaObject()->name(), KString("Model.Datum"));
    EXPECT_EQ(model->parse(KString("ddress"), JsonValue()), nullptr);
    EXPECT_EQ(model->parse(KString(""), JsonValue()), nullptr);
    EXPECT_NE(model->parse(KString("MyAddress"), JsonValue()), nullptr);
    JsonModel* plain = newModel(nullptr);
    EXPECT_EQ(plain->parse(KString("Address"), JsonValue()), nullptr);
    EXPECT_TRUE(plain->jsonify().isUndefined());
}

TEST_F(JsonModelRows, LoadsByRequest)
{
    KivoTest::HttpTestServer server([](const KivoTest::HttpTestRequest& request) {
        if (request.target == "/people")
            return KivoTest::HttpTestReply::make(
                200, "[{\"name\": \"Ada\"}, {\"name\": \"Grace\"}]", "application/json");
        if (request.target == "/text")
            return KivoTest::HttpTestReply::make(200, "not json");
        return KivoTest::HttpTestReply::make(404, "[{\"name\": \"error page\"}]", "application/json");
    });
    struct Case {
        std::string url;
        JsonModel::Status status;
        int rows;
    };
    const Case cases[] = {
        {server.url("/people"), JsonModel::Ready, 2},
        {server.url("/missing"), JsonModel::Failed, 0},
        {server.url("/text"), JsonModel::Failed, 0},
        // Nothing listens there: the exchange fails.
        {"http://127.0.0.1:1/none", JsonModel::Failed, 0},
    };
    for (const Case& c : cases) {
        JsonModel* model = newModel("v1:A,s[0].name");
        Ruda::TaskVoid task = model->load(nullptr, HttpRequest(KString(c.url.c_str())));
        if (!task.isDone()) {
            EXPECT_EQ(model->status(), JsonModel::Loading) << c.url;
        }
        ASSERT_TRUE(KivoTest::runUntil([&] { return task.isDone(); }, 10000)) << c.url;
        EXPECT_EQ(model->status(), c.status) << c.url;
        EXPECT_EQ(model->rowCount(), c.rows) << c.url;
        EXPECT_EQ(model->source().text(), KString(c.url.c_str()));
        if (c.status == JsonModel::Failed) {
            EXPECT_TRUE(model->json().isUndefined()) << c.url;
        }
    }
}

TEST_F(JsonModelRows, LoadsInTheBackground)
{
    const uint64_t before = JsonModel::mainThreadBuilds();
    JsonModel* model = newModel("v1:A,s[0].name");
    Ruda::TaskVoid first = model->loadAsync(nullptr, JsonValue::parse(KString("[{\"name\": \"old\"}]")));
    EXPECT_EQ(model->status(), JsonModel::Loading);
    Ruda::TaskVoid second =
        model->loadAsync(nullptr, JsonValue::parse(KString("[{\"name\": \"a\"}, {\"name\": \"b\"}]")));
    // The newer load ends the older one at once.
    EXPECT_TRUE(first.isDone());
    EXPECT_FALSE(second.isDone());
    ASSERT_TRUE(KivoTest::runUntil([&] { return second.isDone(); }));
    EXPECT_EQ(model->status(), JsonModel::Ready);
    ASSERT_EQ(model->rowCount(), 2);
    // The older load's late rows change nothing.
    KivoTest::runUntil([] { return false; }, 50);
    EXPECT_EQ(text(model->jsonify()), "[{\"name\":\"a\"},{\"name\":\"b\"}]");
    EXPECT_EQ(JsonModel::mainThreadBuilds(), before);

    // A value load while one runs in the background wins.
    Ruda::TaskVoid pending = model->loadAsync(nullptr, JsonValue::parse(KString("[{\"name\": \"late\"}]")));
    model->loadValue(JsonValue::parse(KString("[{\"name\": \"now\"}]")));
    EXPECT_TRUE(pending.isDone());
    KivoTest::runUntil([] { return false; }, 50);
    EXPECT_EQ(text(model->jsonify()), "[{\"name\":\"now\"}]");

    // Without a schema: Ready at once, no JSON kept.
    JsonModel* plain = newModel(nullptr);
    EXPECT_TRUE(plain->loadAsync(nullptr, JsonValue::parse(KString("[1]"))).isDone());
    EXPECT_EQ(plain->status(), JsonModel::Ready);
    EXPECT_TRUE(plain->json().isUndefined());
}
