#include "core/json/json_path.h"

#include "core/json/json_value.h"
#include "core/string/script_tokenizer.h"

#include <algorithm>

namespace {

const std::shared_ptr<std::vector<JsonPath::Step>>& sharedEmptySteps()
{
    static const std::shared_ptr<std::vector<JsonPath::Step>> empty = std::make_shared<std::vector<JsonPath::Step>>();
    return empty;
}

// Reads the steps of a path text; false when it is no path.
bool parseSteps(const KString& text, std::vector<JsonPath::Step>& steps)
{
    if (text.isEmpty())
        return false;
    std::unique_ptr<ScriptTokenizer> tokens = ScriptTokenizer::create();
    if (!tokens)
        return false;
    tokens->setText(text);
    enum State {
        Start,
        Open,
        Close,
        Complete
    } state = Start;
    for (;;) {
        const ScriptTokenizer::Token token = tokens->next();
        switch (state) {
        case Start:
            if (token == ScriptTokenizer::Name) {
                steps.push_back({tokens->tokenText(), 0, true});
                state = Complete;
            } else if (token == ScriptTokenizer::LeftBracket && steps.empty()) {
                state = Open;
            } else {
                return false;
            }
            break;
        case Open:
            if (token == ScriptTokenizer::Integer) {
                const double value = tokens->numberValue();
                if (!(value >= 0 && value <= 2147483647.0))
                    return false;
                steps.push_back({KString(), int32_t(value), false});
            } else if (token == ScriptTokenizer::StringLiteral) {
                steps.push_back({tokens->literalText(), 0, true});
            } else {
                return false;
            }
            state = Close;
            break;
        case Close:
            if (token != ScriptTokenizer::RightBracket)
                return false;
            state = Complete;
            break;
        case Complete:
            if (token == ScriptTokenizer::End)
                return true;
            if (token == ScriptTokenizer::Dot)
                state = Start;
            else if (token == ScriptTokenizer::LeftBracket)
                state = Open;
            else
                return false;
            break;
        }
        if (token == ScriptTokenizer::End)
            return false;
    }
}

JsonValue emptyContainerFor(const JsonPath::Step& next)
{
    return JsonValue(next.isIndex() ? JsonValue::Array : JsonValue::Dictionary);
}

// Writes step by step without recursion, so a path of any length is safe:
// the children on the way down are copies, the value is written into the
// deepest one, and each level is then written back into its parent. Nothing
// changes when a step meets the wrong kind of value.
bool setAt(JsonValue& receiver, const std::vector<JsonPath::Step>& steps, const JsonValue& value)
{
    const size_t n = steps.size();
    std::vector<JsonValue> children;
    children.reserve(n - 1);
    for (size_t d = 0; d + 1 < n; ++d) {
        const JsonValue& current = d == 0 ? receiver : children[d - 1];
        const JsonPath::Step& step = steps[d];
        if (step.isIndex() ? !current.isArray() : !current.isObject())
            return false;
        JsonValue child = step.isIndex() ? current[step.index] : current[step.key];
        if (child.isUndefined())
            child = emptyContainerFor(steps[d + 1]);
        children.push_back(std::move(child));
    }
    JsonValue& last = n == 1 ? receiver : children.back();
    const JsonPath::Step& lastStep = steps[n - 1];
    if (!(lastStep.isIndex() ? last.set(lastStep.index, value) : last.insert(lastStep.key, value)))
        return false;
    for (size_t d = n - 1; d-- > 0;) {
        JsonValue& parent = d == 0 ? receiver : children[d - 1];
        const JsonPath::Step& step = steps[d];
        if (step.isIndex())
            parent.set(step.index, children[d]);
        else
            parent.insert(step.key, children[d]);
    }
    return true;
}

} // namespace

JsonPath::JsonPath() : m_steps(sharedEmptySteps())
{
}

JsonPath::JsonPath(const KString& text) : m_steps(sharedEmptySteps())
{
    std::vector<Step> steps;
    if (parseSteps(text, steps) && !steps.empty())
        m_steps = std::make_shared<std::vector<Step>>(std::move(steps));
}

KString JsonPath::key(int i) const
{
    if (i < 0 || i >= size() || (*m_steps)[size_t(i)].isIndex())
        return KString();
    return (*m_steps)[size_t(i)].key;
}

std::vector<JsonPath::Step>& JsonPath::mutableSteps()
{
    if (m_steps.use_count() != 1 || m_steps == sharedEmptySteps())
        m_steps = std::make_shared<std::vector<Step>>(*m_steps);
    return *m_steps;
}

void JsonPath::appendIndex(int index)
{
    mutableSteps().push_back({KString(), int32_t(index), false});
}

void JsonPath::appendKey(const KString& key)
{
    mutableSteps().push_back({key, 0, true});
}

KString JsonPath::toString(int count) const
{
    const int n = count < 0 ? size() : std::min(count, size());
    KString text;
    for (int i = 0; i < n; ++i) {
        const Step& step = (*m_steps)[size_t(i)];
        if (step.isIndex()) {
            text += KString("[") + KString::number(step.index) + KString("]");
        } else if (ScriptTokenizer::isPropertyName(step.key)) {
            if (!text.isEmpty())
                text += KString(".");
            text += step.key;
        } else {
            text += KString("[\"") + step.key.escaped() + KString("\"]");
        }
    }
    return text;
}

bool JsonPath::operator==(const JsonPath& other) const
{
    return m_steps == other.m_steps || *m_steps == *other.m_steps;
}

bool JsonPath::operator<(const JsonPath& other) const
{
    if (m_steps == other.m_steps)
        return false;
    const std::vector<Step>& a = *m_steps;
    const std::vector<Step>& b = *other.m_steps;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i].isIndex() != b[i].isIndex())
            return a[i].isIndex();
        if (a[i].isIndex()) {
            if (a[i].index != b[i].index)
                return a[i].index < b[i].index;
        } else if (a[i].key != b[i].key) {
            return a[i].key < b[i].key;
        }
    }
    return a.size() < b.size();
}

bool JsonPath::hasPrefix(const JsonPath& other) const
{
    if (other.size() >= size())
        return false;
    return std::equal(other.m_steps->begin(), other.m_steps->end(), m_steps->begin());
}

JsonPath JsonPath::tail() const
{
    JsonPath rest;
    if (size() > 1)
        rest.m_steps = std::make_shared<std::vector<Step>>(m_steps->begin() + 1, m_steps->end());
    return rest;
}

JsonPath JsonPath::relativeTo(const JsonPath& prefix) const
{
    JsonPath rest;
    if (hasPrefix(prefix))
        rest.m_steps = std::make_shared<std::vector<Step>>(m_steps->begin() + prefix.size(), m_steps->end());
    return rest;
}

JsonValue JsonValue::get(const JsonPath& path) const
{
    if (path.isEmpty())
        return JsonValue();
    JsonValue current = *this;
    for (const JsonPath::Step& step : path.steps()) {
        current = step.isIndex() ? current[step.index] : current[step.key];
        if (current.isUndefined())
            break;
    }
    return current;
}

bool JsonValue::set(const JsonPath& path, const JsonValue& value)
{
    if (path.isEmpty())
        return false;
    return setAt(*this, path.steps(), value);
}
