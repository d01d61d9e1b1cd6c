/*
 * Keeps one GL program per pair of shader texts. A map finds the entry of a pair, and a list
 * orders the map's keys by last request, each entry holding its list position. A hit moves the key
 * to the end; a miss builds, inserts and then trims. Reference counts alone tell which programs
 * are in use, so users just drop their pointer.
 */
#include "runtime/paint/shader_program_cache.h"

#include "core/log/klog.h"
#include "runtime/paint/gl_api.h"
#include "runtime/paint/gl_shader_program.h"

#include <list>
#include <unordered_map>
#include <utility>

namespace {

struct Key {
    std::string vertex;
    std::string fragment;
    bool operator==(const Key& other) const { return vertex == other.vertex && fragment == other.fragment; }
};

struct KeyHash {
    size_t operator()(const Key& key) const
    {
        // Without the factor, a pair of equal texts would always hash to 0.
        return std::hash<std::string>()(key.vertex) ^ (std::hash<std::string>()(key.fragment) * 31);
    }
};

} // namespace

struct ShaderProgramCache::Private {
    struct Entry {
        std::shared_ptr<GLShaderProgram> program;
        std::list<const Key*>::iterator recent; // position in the use order
    };
    // Rehashing leaves the keys at their addresses, so the list can point at them until the entry
    // is erased.
    std::unordered_map<Key, Entry, KeyHash> entries;
    // Keys from the least to the most recently asked for.
    std::list<const Key*> recent;
    uint64_t builds = 0;
    uint64_t hits = 0;

    // Drops the least recently asked-for programs nobody else holds while
    // more than the limit of them are kept. The fresh entry's program is
    // also held by the one asking for it: it counts as unused, and stays.
    void trim(const Key* fresh)
    {
        const auto unusedEntry = [fresh](const Key* key, const Entry& entry) {
            // One reference is the map's; for the fresh entry the second is program()'s local
            // pointer.
            return entry.program.use_count() == (key == fresh ? 2 : 1);
        };
        size_t unused = 0;
        for (const auto& entry : entries)
            unused += unusedEntry(&entry.first, entry.second) ? 1 : 0;
        // With 257 unused programs, one goes. Programs in use are passed over, so size() may
        // exceed the limit.
        for (auto it = recent.begin(); it != recent.end() && unused > UnusedLimit;) {
            auto found = entries.find(**it);
            if (*it == fresh || !unusedEntry(*it, found->second)) {
                ++it;
                continue;
            }
            it = recent.erase(it);
            // Drops the last reference, which destroys the program, so trim needs the GL context
            // current.
            entries.erase(found);
            --unused;
        }
    }
};

ShaderProgramCache& ShaderProgramCache::instance()
{
    static ShaderProgramCache* const cache = new ShaderProgramCache();
    return *cache;
}

ShaderProgramCache::ShaderProgramCache() : d(std::make_unique<Private>())
{
}
ShaderProgramCache::~ShaderProgramCache() = default;

std::shared_ptr<GLShaderProgram> ShaderProgramCache::program(std::string_view vertexText, std::string_view fragmentText)
{
    Key key{std::string(vertexText), std::string(fragmentText)};
    auto found = d->entries.find(key);
    if (found != d->entries.end()) {
        ++d->hits;
        // splice moves the node without invalidating the iterator stored in the entry.
        d->recent.splice(d->recent.end(), d->recent, found->second.recent);
        return found->second.program;
    }
    ++d->builds;
    auto program = std::make_shared<GLShaderProgram>();
    program->init(
        key.vertex.c_str(), key.fragment.c_str(),
        [&] {
            // Attribute locations take effect at linking, so they are set in a callback given to
            // init, not after it returns.
            const GLApi& gl = kgl();
            gl.glBindAttribLocation(program->program, 0, "kivo_Vertex");
            gl.glBindAttribLocation(program->program, 1, "kivo_MultiTexCoord0");
        },
        [](GLShaderProgram::ErrorType type, const char* text) {
            const char* stage = type == GLShaderProgram::VertexShader ? "vertexShader: "
                : type == GLShaderProgram::FragmentShader             ? "fragmentShader: "
                                                                      : "link: ";
            KLog(0) << stage << (text ? text : "");
        });
    auto inserted = d->entries.emplace(std::move(key), Private::Entry{program, {}});
    // The list needs the key's final address, so the map entry is made first, with an empty
    // position.
    inserted.first->second.recent = d->recent.insert(d->recent.end(), &inserted.first->first);
    d->trim(&inserted.first->first);
    return program;
}

size_t ShaderProgramCache::size() const
{
    return d->entries.size();
}

uint64_t ShaderProgramCache::builds() const
{
    return d->builds;
}

uint64_t ShaderProgramCache::hits() const
{
    return d->hits;
}
