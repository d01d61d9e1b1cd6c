#pragma once

#include "core/http/http_cookie.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/time/kdatetime.h"

#include <atomic>

// Shared data of a response. Written by its maker before hand-over; the two
// caches fill on first read on the thread that owns the response.
struct HttpResponsePrivate {
    KString url;
    bool isError = false;
    int32_t statusCode = 0;
    KDateTime requestTime;
    KDateTime responseTime;
    KString rawBody;
    JsonValue bodyJson;
    HttpResponse::HeaderList headers;
    // The response came from the network (source of charset and cookies).
    bool hasPlatformResponse = false;
    KString encodingName;
    bool cookiesParsed = false;
    std::vector<HttpCookie> cookieCache;
    KString textCache;
};
