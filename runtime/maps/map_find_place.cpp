#include "runtime/maps/map_find_place.h"

#include "core/eventloop/event_loop.h"
#include "core/http/http_connection.h"
#include "core/http/http_request.h"
#include "core/string/kstring_codec.h"
#include "runtime/maps/map_view_private.h"
#include "runtime/maps/platform/map_log.h"
#include "vm/containers/typed_array.h"
#include "vm/object/context.h"
#include "vm/stdlib/project_settings_store.h"

#include <atomic>
#include <cstdlib>

using Ruda::VM::MapViewFindPlaceResponse;
using Ruda::VM::MapViewPlace;

namespace MapFindPlace {

namespace {

constexpr size_t kMaxQueryBytes = 256;

// One search: the exchange and the task it completes. It is a cleanup of the
// calling context (whose end cancels the exchange and drops the task) and one
// of its marks (the frames awaiting the task stay alive while it runs).
class Query final : public Context::Cleanup, public Context::Mark {
public:
    explicit Query(Context* context) : Context::Cleanup(context), Context::Mark(context) { }
    ~Query() override
    {
        // Deleting the connection cancels an exchange still running.
        if (connection)
            connection->finishedCallback = nullptr;
        delete connection;
    }

    void run() override { delete this; }
    bool mark(GC::Marker* marker) override
    {
        if (Ruda::TaskVoid::Private* pending = task.privatePart())
            pending->mark(marker);
        return true;
    }

    // The answer is in (on the main thread, inside the connection's callback).
    void finished()
    {
        connection->finishedCallback = nullptr;
        const MapViewFindPlaceResponse response = responseFrom(connection->response().bodyJson());
        // From here on the context's end no longer concerns this search.
        Context::Cleanup::setContext(nullptr);
        Context::Mark::setContext(nullptr);
        Ruda::Task<MapViewFindPlaceResponse> done = task;
        // The connection is still inside its own callback: it goes later.
        EventLoop::mainLoop()->post([this] { delete this; });
        done.completeWith(response);
    }

    HttpConnection* connection = new HttpConnection;
    Ruda::Task<MapViewFindPlaceResponse> task;
};

std::string readToken()
{
    const char* tiles = std::getenv("KIVO_MAP_TILES");
    if (tiles && *tiles) {
        const char* token = std::getenv("KIVO_MAP_TOKEN");
        return token ? token : "";
    }
    return Ruda::VM::ProjectSettingsStore::read(KString(MapViewPrivate::TokenSetting)).toStdString();
}

KString textOf(const JsonValue& value)
{
    return value.isUndefined() ? KString::fromLiteral("undefined") : value.toString();
}

} // namespace

KString geocoderBase()
{
    const char* base = std::getenv("KIVO_GEOCODER_URL");
    if (base && *base)
        return KString::fromUtf8(std::string(base));
    return Ruda::VM::ProjectSettingsStore::read(KString(GeocoderSetting));
}

std::string preparedQuery(const KString& text)
{
    const KString utf8 = text.toUtf8();
    std::string bytes;
    for (int i = 0; i < utf8.size() && bytes.size() < kMaxQueryBytes; ++i) {
        const char c = char(utf8.constData()[i]);
        if (c != ';')
            bytes.push_back(c);
    }
    return KStringCodec::toPercentEncoding(bytes, false);
}

KString requestUrl(const KString& base, const KString& text, const std::string& token)
{
    const std::string url = base.toStdString() + preparedQuery(text) +
        ".json?access_token=" + KStringCodec::toPercentEncoding(token, false);
    return KString::fromUtf8(url);
}

MapViewFindPlaceResponse responseFrom(const JsonValue& body)
{
    Ruda::VM::Array<MapViewPlace> places = Ruda::VM::ArrayInterfaceT<MapViewPlace>::emptyReference();
    const JsonValue features = body.isUndefined() ? JsonValue() : body["features"];
    if (features.isArray()) {
        const int count = std::max(features.length(), 0);
        for (int i = 0; i < count; ++i) {
            const JsonValue feature = features[i];
            MapViewPlace place;
            place.name = textOf(feature["text"]);
            place.fullName = textOf(feature["place_name"]);
            const JsonValue center = feature["center"];
            place.latitude = center[1].toNumber();
            place.longitude = center[0].toNumber();
            const JsonValue box = feature["bbox"];
            if (box.isArray()) {
                place.hasBounds = true;
                // The box is west, south, east, north; the place keeps
                // south-west then north-east as latitude, longitude.
                place.bounds[0] = box[1].toNumber();
                place.bounds[1] = box[0].toNumber();
                place.bounds[2] = box[3].toNumber();
                place.bounds[3] = box[2].toNumber();
            }
            places.append(place);
        }
    }
    return MapViewFindPlaceResponse{places};
}

Ruda::Task<MapViewFindPlaceResponse> start(Context* context, const KString& text)
{
    if (!context || context->isDying())
        return Ruda::Task<MapViewFindPlaceResponse>::completed();
    const KString base = geocoderBase();
    if (base.isEmpty()) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            Platform::mapLog(Platform::MapLogSeverity::Warning,
                "place search has no geocoder: set KIVO_GEOCODER_URL or the project setting map.geocoder");
    }
    auto* query = new Query(context);
    const Ruda::Task<MapViewFindPlaceResponse> task = query->task;
    if (!query->connection->get(HttpRequest(requestUrl(base, text, readToken())))) {
        delete query;
        return Ruda::Task<MapViewFindPlaceResponse>::completed();
    }
    query->connection->finishedCallback = [query](HttpConnection*) { query->finished(); };
    return task;
}

} // namespace MapFindPlace
