/*
 * Drives a KivoDom document from a small line-based script and reports what went wrong as a list
 * of texts. The session owns two text buffers, one undo stack over both and the document whose
 * tree is built from them; refresh ties these together. run splits a script into lines, runLine
 * turns each line into one document call, and resolve finds the objects that the line names. A
 * recorder registered with the document collects its notifications, which a script line can
 * compare and clear. Named objects and open batches live in the session, so one line can use what
 * an earlier one made.
 */
#include "support/source_operations.h"

#include "core/color/color.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

std::string sourceFileText(const std::string& path, bool* exists)
{
    std::ifstream in(path, std::ios::binary);
    // Taken right after opening, so an empty file still counts as existing. A file that cannot be
    // opened also gives empty text, and only this flag tells the two apart.
    if (exists)
        *exists = bool(in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

KString sourceScriptText(const std::string& text)
{
    std::u16string units;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            if (next == 'n')
                units += u'\n';
            else if (next == 't')
                units += u'\t';
            else if (next == 'u' && i + 4 < text.size()) {
                units += char16_t(std::stoi(text.substr(i + 1, 4), nullptr, 16));
                // i stands on the u, so this moves it to the last hex digit and the loop's own
                // step goes past it.
                i += 4;
            } else
                units += char16_t(static_cast<unsigned char>(next));
            continue;
        }
        units += char16_t(static_cast<unsigned char>(c));
    }
    return KString::fromUtf16(std::u16string_view(units));
}

// Keeps one text per notification in the order of arrival. The texts are what the script's
// notifications line is compared with, so changing their wording breaks scripts.
class SourceSession::Recorder : public KivoDom::Notifier {
public:
    explicit Recorder(SourceSession* session) : session(session) { }
    void domReset(KivoDom::Document*) override { events.push_back("domReset"); }
    void changesFinished(KivoDom::Document*) override
    {
        // The buffers' edit blocks are closed by the time the batch ends.
        const bool open = session->m_main->inEditBlock() || session->m_states->inEditBlock();
        events.push_back(open ? "changesFinished(in an edit block)" : "changesFinished");
    }
    void structureChanged(KivoDom::Document*) override { events.push_back("structureChanged"); }
    void idChanged(KivoDom::Document*, const KivoDom::Object& object) override
    {
        events.push_back("idChanged " + object.id().toStdString());
    }
    void propertyChanged(KivoDom::Document*, const KivoDom::Property::Private& property) override
    {
        events.push_back("propertyChanged " + property.name.toStdString());
    }
    void objectChanged(KivoDom::Document*, const KivoDom::Object&) override { events.push_back("objectChanged"); }

    SourceSession* session;
    std::vector<std::string> events;
};

// The undo stack and the tree hold plain pointers to the two buffers, so the buffers must outlive
// both. The first refresh comes before the recorder is added, which keeps the initial setDom out
// of the events.
SourceSession::SourceSession(const std::string& main, const std::string& states, bool hasStates)
    : m_main(std::make_unique<TextDocument>(KString::fromUtf8(main), TextFont())),
      m_states(std::make_unique<TextDocument>(KString::fromUtf8(states), TextFont())), m_hasStates(hasStates),
      m_undo(std::make_unique<TextUndoStack>(std::vector<TextDocument*>{m_main.get(), m_states.get()})),
      m_document(std::make_unique<KivoDom::Document>()), m_recorder(std::make_unique<Recorder>(this))
{
    refresh();
    m_document->addNotifier(m_recorder.get());
    m_document->setRefreshHook([this](KivoDom::Document&) { refresh(); });
}

// Batches go first, because each was given a plain pointer to the document and the recorder reads
// the buffers when a batch finishes. The recorder is taken off while the document still exists.
SourceSession::~SourceSession()
{
    m_batches.clear();
    m_objects.clear();
    m_document->removeNotifier(m_recorder.get());
    m_document.reset();
}

// Wraps the same buffers anew and hands them to the document, so text and undo history carry over.
// Without a states file the second pointer stays null, although the m_states buffer itself exists.
void SourceSession::refresh()
{
    auto main = std::make_shared<KivoDom::TextDocument>(m_main.get(), m_undo.get());
    std::shared_ptr<KivoDom::TextDocument> states;
    if (m_hasStates)
        states = std::make_shared<KivoDom::TextDocument>(m_states.get(), m_undo.get());
    m_document->setDom(main, states);
}

const std::vector<std::string>& SourceSession::notifications() const
{
    return m_recorder->events;
}

namespace {

// Splits at spaces outside double quotes and drops the quotes. Inside them a backslash pair is
// copied untouched, so an escaped quote does not end the word and sourceScriptText can undo the
// escape later: "a \"b\"" becomes the one word a \"b\". Runs of spaces add no empty words, and
// neither does an empty pair of quotes, so such an argument vanishes from the list.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                word += c;
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// A dash in the script stands for no state name.
KString state(const std::string& word)
{
    return word == "-" ? KString() : KString::fromUtf8(word);
}

} // namespace

// Finds the object a script word names. 0/2/.font, for instance, is the first top-level object,
// then its third child, then that child's group font. A dash is a deliberate null object and
// records no failure; a name, id or index that is not found gives a null object and a failure.
KivoDom::Object SourceSession::resolve(const std::string& path, std::vector<std::string>& failures)
{
    if (path == "-")
        return KivoDom::Object();
    if (path[0] == '$') {
        // The whole word is the key, dollar sign included, so a path cannot continue from a stored
        // name: $a/0 is looked up as one name.
        auto found = m_objects.find(path);
        if (found == m_objects.end())
            failures.push_back("no object " + path);
        return found == m_objects.end() ? KivoDom::Object() : found->second;
    }
    // top/child/child... with indexes, or an id after "#".
    if (path[0] == '#') {
        std::vector<KivoDom::Object> found = m_document->objectsWithId(KString::fromUtf8(path.substr(1)));
        if (found.empty())
            failures.push_back("no object with id " + path);
        // When several objects share the id, the first one is used.
        return found.empty() ? KivoDom::Object() : found.front();
    }
    std::stringstream parts(path);
    std::string part;
    std::getline(parts, part, '/');
    std::vector<KivoDom::Object> top = m_document->topLevelObjects();
    // A negative index turns into a huge size_t, so the range check rejects it as well.
    const size_t first = size_t(std::stoi(part));
    if (first >= top.size()) {
        failures.push_back("no top-level object " + part);
        return KivoDom::Object();
    }
    KivoDom::Object object = top[first];
    while (std::getline(parts, part, '/')) {
        if (part[0] == '.') {
            object = object.group(KString::fromUtf8(part.substr(1)));
            continue;
        }
        std::vector<KivoDom::Object> children = object.children();
        const size_t index = size_t(std::stoi(part));
        if (index >= children.size()) {
            failures.push_back("no child " + part + " in " + path);
            return KivoDom::Object();
        }
        object = children[index];
    }
    return object;
}

// Runs the lines in order and carries on after a recorded failure, so one call can report several.
// Stored objects remain for the next call, but batches do not.
std::vector<std::string> SourceSession::run(const std::string& script)
{
    std::vector<std::string> failures;
    std::stringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        runLine(splitWords(line), line, failures);
    }
    if (!m_batches.empty())
        failures.push_back("a batch is still open at the end of the script");
    // Ends the batches left open, so the next script starts outside one.
    m_batches.clear();
    return failures;
}

void SourceSession::runLine(
    const std::vector<std::string>& allWords, const std::string& line, std::vector<std::string>& failures)
{
    // "op args... -> expected" checks the operation's result.
    std::vector<std::string> words = allWords;
    std::string expected;
    for (size_t i = 0; i < words.size(); ++i) {
        // Only the one word after the arrow is the expected result, and the arrow and all after it
        // are cut off. setInt 0 width - 12 -> false leaves five words and expects false.
        if (words[i] == "->" && i + 1 < words.size()) {
            expected = words[i + 1];
            words.resize(i);
            break;
        }
    }
    if (words.empty())
        return;
    const std::string& op = words[0];
    auto arg = [&](size_t i) -> const std::string& {
        // The lambda returns a reference, so the empty fallback has to outlive the call.
        static const std::string none;
        if (i >= words.size()) {
            failures.push_back("missing argument " + std::to_string(i) + " in: " + line);
            return none;
        }
        return words[i];
    };
    auto object = [&](size_t i) { return resolve(arg(i), failures); };
    auto property = [&]() { return object(1).property(KString::fromUtf8(arg(2))); };
    // Operations that set no result of their own keep this value.
    std::string result = "true";
    auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };

    if (op == "batch") {
        m_batches.push_back(std::make_unique<KivoDom::Document::ChangeBatch>(m_document.get()));
    } else if (op == "end") {
        // Destroying the newest batch is what ends it, so nested batches close from the inside
        // out.
        if (m_batches.empty())
            failures.push_back("end without batch");
        else
            m_batches.pop_back();
    } else if (op == "let") {
        m_objects[arg(1)] = object(2);
    } else if (op == "observeTwice") {
        // The constructor has already added this recorder, so this registers the same one a second
        // time.
        m_document->addNotifier(m_recorder.get());
    } else if (op == "reset") {
        refresh();
    } else if (op == "type") {
        // Typing in the editor: the tree does not hear of it.
        const int at = std::stoi(arg(1));
        // Keeps the typed text from merging into the undo step before it. The empty range from at
        // to at makes the replace an insertion.
        m_undo->breakMerge();
        m_main->replace(at, at, sourceScriptText(arg(2)));
    } else if (op == "newObject") {
        m_objects[arg(1)] = m_document->newObject(KString::fromUtf8(arg(2)));
    } else if (op == "newBehavior") {
        m_objects[arg(1)] = m_document->newBehavior();
    } else if (op == "setId") {
        // splitWords drops an empty pair of quotes, so a missing third word means an empty id
        // here, not a missing argument.
        result = boolean(object(1).setId(KString::fromUtf8(words.size() > 2 ? words[2] : "")));
    } else if (op == "ensureId") {
        KivoDom::Object target = object(1);
        result = target.ensureId().toStdString();
    } else if (op == "appendChild") {
        result = boolean(object(1).appendChild(object(2)));
    } else if (op == "insertChild") {
        result = boolean(object(1).insertChild(object(2), object(3)));
    } else if (op == "insertChildAfter") {
        result = boolean(object(1).insertChildAfter(object(2), object(3)));
    } else if (op == "removeChild") {
        result = boolean(object(1).removeChild(object(2)));
    } else if (op == "removeObject") {
        result = boolean(m_document->removeObject(object(1)));
    } else if (op == "appendObject") {
        result = boolean(m_document->appendObject(object(1)));
    } else if (op == "insertObjectAfter") {
        result = boolean(m_document->insertObjectAfter(object(1), object(2)));
    } else if (op == "setInt") {
        result = boolean(property().setInt(state(arg(3)), std::stoi(arg(4))));
    } else if (op == "setNumber") {
        const std::string& text = arg(4);
        const double value = text == "nan" ? std::numeric_limits<double>::quiet_NaN()
            : text == "inf"                ? std::numeric_limits<double>::infinity()
                                           : std::stod(text);
        result = boolean(property().setNumber(state(arg(3)), value));
    } else if (op == "setBool") {
        result = boolean(property().setBool(state(arg(3)), arg(4) == "true"));
    } else if (op == "setString") {
        // The word still carries its escapes from splitWords, and they are undone here. Arguments
        // passed through fromUtf8 keep their backslashes.
        result = boolean(property().setString(state(arg(3)), sourceScriptText(arg(4))));
    } else if (op == "setColor") {
        bool ok = false;
        const Color color = Color::parse(KString::fromUtf8(arg(4)), nullptr, &ok);
        result = boolean(property().setColor(state(arg(3)), color));
    } else if (op == "remove") {
        result = boolean(property().remove(state(arg(3))));
    } else if (op == "removeAll") {
        result = boolean(property().removeAll());
    } else if (op == "setObjectValue") {
        result = boolean(property().setObjectValue(state(arg(3)), object(4)));
    } else if (op == "appendArrayObject") {
        result = boolean(property().appendArrayObject(state(arg(3)), object(4)));
    } else if (op == "renameState") {
        m_document->renameState(KString::fromUtf8(arg(1)), KString::fromUtf8(arg(2)));
    } else if (op == "removeStateReferences") {
        std::vector<KString> names;
        for (size_t i = 1; i < words.size(); ++i)
            names.push_back(KString::fromUtf8(words[i]));
        m_document->removeStateReferences(names);
    } else if (op == "read") {
        // read <object> <property> <state> <kind>: the value as text.
        const KivoDom::Property p = property();
        // The kind is checked before the value is read, so absent cannot be confused with the
        // fallbacks 0, false or an empty text. Numbers are compared as text with six significant
        // digits: 0.1234567 reads as 0.123457.
        const std::string& kind = arg(4);
        const KString s = state(arg(3));
        if (kind == "int")
            result = p.isInt(s) ? std::to_string(p.intValue(s, 0)) : "absent";
        else if (kind == "number")
            result = p.isNumber(s) ? KString::number(p.numberValue(s, 0), 'g', 6).toStdString() : "absent";
        else if (kind == "string")
            result = p.isString(s) ? p.stringValue(s, KString()).toStdString() : "absent";
        else if (kind == "bool")
            result = p.isBool(s) ? boolean(p.boolValue(s, false)) : "absent";
        else if (kind == "color")
            result = p.isColor(s) ? p.colorText(s, KString()).toStdString() : "absent";
    } else if (op == "parentOf") {
        result = boolean(object(1).parent() == object(2));
    } else if (op == "topLevelCount") {
        result = std::to_string(m_document->topLevelObjects().size());
    } else if (op == "isNull") {
        result = boolean(object(1).isNull());
    } else if (op == "typeName") {
        result = object(1).typeName().toStdString();
    } else if (op == "notifications") {
        // notifications a,b,c: what the observers heard so far, then cleared.
        std::string heard;
        // Events are joined with commas but may contain spaces themselves, so the expected words
        // are joined again with single spaces. A line with no words after the operation expects
        // that nothing was heard. The events are cleared even when the comparison fails.
        for (const std::string& event : m_recorder->events)
            heard += (heard.empty() ? "" : ",") + event;
        m_recorder->events.clear();
        std::string want;
        for (size_t i = 1; i < words.size(); ++i)
            want += (want.empty() ? "" : " ") + words[i];
        if (heard != want)
            failures.push_back("notifications: heard \"" + heard + "\", expected \"" + want + "\"");
        return;
    } else {
        failures.push_back("unknown operation: " + line);
        return;
    }
    // A line without an arrow is not checked, so a false result passes silently unless the script
    // asks for it.
    if (!expected.empty() && result != expected)
        failures.push_back("\"" + line + "\" gave " + result);
}
