/*
 * Holds a parsed main tree and a states tree, keeps them in step with open editor buffers and
 * tells observers about changes. beginChange opens an edit on both installed trees, a TextDocument
 * replays its rewrites on its buffer, and the endChange that brings the batch depth to zero sends
 * changesFinished. A watcher on the buffer marks a tree stale after outside changes, and
 * prepareWrite consults that mark before a write. The Detail helpers classify syntax nodes and
 * build the Object handles that the document's lookups return.
 */
#include "ide/source/kivo_dom.h"

#include "compiler/ast/visitor.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "core/text/text_document_notifier.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/source/kivo_dom_private.h"
#include "ide/source/kivo_dom_type_scopes.h"

#include <algorithm>

namespace KivoDom {

using namespace Silver;

// --- The tree over an editor buffer ---------------------------------------

// Notes the buffer's changes that the tree did not make.
class TextDocument::Watch : public TextDocumentNotifier {
public:
    void contentsChange(::TextDocument*, int, int, int) override
    {
        // The buffer also reports the tree's own replacements, so replaceText raises the flag
        // around them. Nothing clears stale again; a stale tree has to be replaced by a newly
        // parsed one.
        if (!replacing)
            stale = true;
    }
    bool replacing = false;
    bool stale = false;
};

TextDocument::TextDocument(::TextDocument* buffer, TextUndoStack* undoStack)
    : Silver::Dom(buffer ? buffer->text() : KString(), Silver::Dom::Strict), m_undoStack(undoStack), m_buffer(buffer),
      m_watch(std::make_unique<Watch>())
{
    if (m_buffer)
        m_buffer->addNotifier(m_watch.get());
}

TextDocument::TextDocument(const KString& text, TextUndoStack* undoStack)
    : Silver::Dom(text, Silver::Dom::Strict), m_undoStack(undoStack), m_watch(std::make_unique<Watch>())
{
}

void TextDocument::attachBuffer(::TextDocument* buffer)
{
    // A tree is bound once, and later calls change nothing. The caller must attach while the
    // buffer still holds the parsed text, because the tree's offsets are applied to it unchanged.
    if (m_buffer || !buffer)
        return;
    m_buffer = buffer;
    m_buffer->addNotifier(m_watch.get());
}

TextDocument::~TextDocument()
{
    // An open edit block is closed while the buffer is still at hand, and the watcher is
    // unregistered before its owner frees it.
    if (m_blockBuffer)
        endEdit();
    if (m_buffer)
        m_buffer->removeNotifier(m_watch.get());
}

bool TextDocument::isStale() const
{
    return m_watch->stale;
}

void TextDocument::beginEdit()
{
    if (m_blockBuffer) {
        m_blockBuffer->endEdit();
        m_blockBuffer = nullptr;
    }
    if (!m_buffer)
        return;
    m_buffer->beginEdit();
    m_blockBuffer = m_buffer;
    if (m_undoStack)
        m_undoStack->beginGroup();
}

void TextDocument::endEdit()
{
    if (!m_blockBuffer)
        return;
    ::TextDocument* buffer = m_blockBuffer;
    // Cleared before the buffer's endEdit, so that a call arriving here from inside it finds no
    // open block and returns.
    m_blockBuffer = nullptr;
    buffer->endEdit();
    if (m_undoStack)
        m_undoStack->endGroup();
}

void TextDocument::replaceText(int32_t position, int32_t length, const KString& text)
{
    if (!m_buffer)
        return;
    m_watch->replacing = true;
    // The buffer takes a start and an end, not a length: position 10 with length 4 replaces the
    // range from 10 to 14.
    m_buffer->replace(position, position + length, text);
    m_watch->replacing = false;
}

// --- Tree facts -------------------------------------------------------------

namespace Detail {

bool isTypeNamePart(const KStringRef& part)
{
    if (part.length() == 0)
        return false;
    // Only ASCII capitals count, directly or after a dollar sign: Item and $Item pass, while
    // anchors and a lone $ do not.
    const char16_t first = part.at(0).unicode();
    if (first >= 'A' && first <= 'Z')
        return true;
    if (first == '$' && part.length() > 1) {
        const char16_t second = part.at(1).unicode();
        return second >= 'A' && second <= 'Z';
    }
    return false;
}

bool isProperTypeName(AST::UiQualifiedId* id)
{
    // Each part must pass, so Controls.Button is a type name and Controls.font is not. A null id
    // passes, as there is no part to refuse.
    for (; id; id = id->next) {
        if (!isTypeNamePart(id->name))
            return false;
    }
    return true;
}

KString qualifiedText(AST::UiQualifiedId* id)
{
    KString text;
    for (AST::UiQualifiedId* part = id; part; part = part->next) {
        if (part != id)
            text += KString(".");
        text += part->name.toString();
    }
    return text;
}

bool isGroupDefinition(AST::UiObjectDefinition* definition)
{
    if (!definition || !definition->typeName || definition->form != 0)
        return false;
    // The placeholder starts with a character that is no capital and would otherwise count as a
    // group, so it is turned away before the name test.
    if (definition->typeName->name.equalsLiteral("<<placeholder>>") || definition->typeName->isCompletion)
        return false;
    return !isProperTypeName(definition->typeName);
}

// Groups and children exclude each other: a group's name must fail isProperTypeName, a child's
// must pass it.
bool isChildDefinition(AST::UiObjectDefinition* definition)
{
    return definition && definition->form != 2 && definition->withLocation().length == 0 &&
        isProperTypeName(definition->typeName);
}

// Null stands both for a node that cannot hold members and for one that has none, so callers can
// loop over the result directly.
AST::UiObjectMemberList* membersOf(AST::Node* node)
{
    if (!node)
        return nullptr;
    if (node->kind == AST::Node::Kind_UiProgram)
        return static_cast<AST::UiProgram*>(node)->members;
    if (node->kind == AST::Node::Kind_UiObjectDefinition) {
        auto* definition = static_cast<AST::UiObjectDefinition*>(node);
        return definition->initializer ? definition->initializer->members : nullptr;
    }
    return nullptr;
}

// Unwraps a behavior or a for-each statement to the object inside it. The result can be null even
// for those kinds, and for them it is a different node from the member passed in.
AST::UiObjectDefinition* definitionOfMember(AST::Node* member)
{
    if (!member)
        return nullptr;
    switch (member->kind) {
    case AST::Node::Kind_UiObjectDefinition:
        return static_cast<AST::UiObjectDefinition*>(member);
    case AST::Node::Kind_UiBehaviorDefinition:
        return static_cast<AST::UiBehaviorDefinition*>(member)->object;
    case AST::Node::Kind_UiForEachStatement: {
        auto* statement = static_cast<AST::UiForEachStatement*>(member);
        return statement->expression ? statement->expression->object : nullptr;
    }
    default:
        return nullptr;
    }
}

AST::UiObjectDefinition* firstDefinition(AST::Node* node)
{
    AST::UiObjectMemberList* members = membersOf(node);
    AST::Node* member = members ? members->member : nullptr;
    // Only the first member is looked at: if that is a binding, the result is null even when a
    // definition follows it.
    return member && member->kind == AST::Node::Kind_UiObjectDefinition ? static_cast<AST::UiObjectDefinition*>(member)
                                                                        : nullptr;
}

AST::Node* resolveOutward(const DomPrivate::ScanFunctions::Environment* environment, const KStringRef& name)
{
    for (; environment; environment = environment->parent) {
        // The search runs from the innermost scope outwards, so an inner name hides an outer one.
        if (AST::Node* found = DomPrivate::ScanFunctions::Environment::lookup(environment, name))
            return found;
    }
    return nullptr;
}

Object makeObject(Document* document, const std::shared_ptr<Dom>& tree, AST::UiObjectMember* member,
    AST::UiObjectDefinition* definition)
{
    auto d = std::make_shared<Object::Private>();
    d->document = document;
    // The handle shares ownership of the tree, so the tree outlives its replacement in the
    // document for as long as the handle exists. The document itself is held as a plain pointer.
    d->tree = tree;
    d->member = member;
    d->definition = definition;
    return Object(std::move(d));
}

void logRefused(const char* what, const Dom::Result& result)
{
    KLog() << "Source model: " << what << " refused: " << result.error().message().toStdString();
}

} // namespace Detail

// --- The document -------------------------------------------------------------

Document::ChangeBatch::ChangeBatch(Document* document) : m_document(document)
{
    if (m_document)
        m_document->beginChange();
}

Document::ChangeBatch::~ChangeBatch()
{
    if (m_document)
        m_document->endChange();
}

void Document::ChangeBatch::reset(Document* document)
{
    // The old batch ends before the new one begins, even for the same document. If it was the
    // outermost, changesFinished goes out in between. Resetting to null ends the batch early and
    // leaves the destructor nothing to do.
    if (m_document)
        m_document->endChange();
    m_document = document;
    if (m_document)
        m_document->beginChange();
}

Document::Document() : d(std::make_unique<Private>())
{
    // The const lookups need a non-const document pointer for the handles they make, and take it
    // from here.
    d->owner = this;
}

Document::Document(const KString& text) : Document()
{
    setDom(std::make_shared<Dom>(text, Dom::Strict), nullptr);
}

Document::Document(std::shared_ptr<Dom> main, std::shared_ptr<Dom> states) : Document()
{
    setDom(std::move(main), std::move(states));
}

Document::~Document()
{
    // Open batches are closed while trees and observers are still in place, since endChange uses
    // both. Each call removes one entry, so the loop ends.
    while (!d->openEdits.empty())
        endChange();
    d->states.reset();
    d->main.reset();
    d->notifiers.clear();
    d->typeScopes.reset();
}

template <class Call>
void Document::notify(Call call)
{
    // The list as it stood when the pass began; an entry removed during the
    // pass is skipped, one added hears the next pass.
    const std::vector<Private::Entry> pass = d->notifiers;
    for (const Private::Entry& entry : pass) {
        // Serials are compared instead of pointers: an observer removed and added again during the
        // pass has a new serial and waits for the next pass.
        const bool live = std::any_of(d->notifiers.begin(), d->notifiers.end(),
            [&](const Private::Entry& other) { return other.serial == entry.serial; });
        if (live)
            call(entry.notifier);
    }
}

void Document::setDom(std::shared_ptr<Dom> main, std::shared_ptr<Dom> states)
{
    d->main = std::move(main);
    d->states = std::move(states);
    // The type scopes were built for the previous trees, so they go before an observer can ask for
    // them in domReset.
    dropTypeScopes();
    // The raised depth keeps batches opened by observers during domReset from reaching zero: the
    // depth goes from 1 to 2 and back to 1. One changesFinished then follows for the whole reset,
    // unless an outer batch is still open.
    ++d->batchDepth;
    notify([this](Notifier* n) { n->domReset(this); });
    if (--d->batchDepth == 0)
        notify([this](Notifier* n) { n->changesFinished(this); });
}

void Document::setMainDom(std::shared_ptr<Dom> main)
{
    // Unlike setDom, this tells no observer and keeps the type scopes.
    d->main = std::move(main);
}

void Document::setStatesDom(std::shared_ptr<Dom> states)
{
    d->states = std::move(states);
}

std::shared_ptr<Dom> Document::mainDom() const
{
    return d->main;
}

std::shared_ptr<Dom> Document::statesDom() const
{
    return d->states;
}

AST::Node* Document::rootNode() const
{
    return d->main ? d->main->root() : nullptr;
}

const KString& Document::source() const
{
    // Gives the returned reference something to point to when there is no main tree. Otherwise it
    // refers into the tree and must not be kept beyond it.
    static const KString empty;
    return d->main ? d->main->source() : empty;
}

void Document::addNotifier(Notifier* notifier)
{
    if (notifier)
        d->notifiers.push_back({notifier, d->nextSerial++});
}

void Document::removeNotifier(Notifier* notifier)
{
    // Adding an observer twice makes two entries, and each removal takes away only the first one
    // found.
    auto found = std::find_if(d->notifiers.begin(), d->notifiers.end(),
        [notifier](const Private::Entry& entry) { return entry.notifier == notifier; });
    if (found != d->notifiers.end())
        d->notifiers.erase(found);
}

void Document::beginChange()
{
    ++d->batchDepth;
    // The trees are remembered with the batch, so endChange closes the edits on the same trees
    // even if others were installed meanwhile.
    d->openEdits.push_back({d->main, d->states});
    if (d->main)
        d->main->beginEdit();
    if (d->states)
        d->states->beginEdit();
}

void Document::endChange()
{
    // A surplus call is ignored, which keeps the depth from falling below zero.
    if (d->openEdits.empty())
        return;
    Private::OpenEdit edit = std::move(d->openEdits.back());
    d->openEdits.pop_back();
    if (edit.main)
        edit.main->endEdit();
    if (edit.states)
        edit.states->endEdit();
    // After two begins, the first end leaves the depth at 1 and sends nothing; the second brings
    // it to 0 and notifies.
    if (--d->batchDepth == 0)
        notify([this](Notifier* n) { n->changesFinished(this); });
}

int32_t Document::batchDepth() const
{
    return d->batchDepth;
}

void Document::setRefreshHook(std::function<void(Document&)> hook)
{
    d->refreshHook = std::move(hook);
}

namespace {

bool isStaleTree(const std::shared_ptr<Dom>& tree)
{
    // A null tree or a plain Dom fails the cast and so never counts as stale.
    auto* text = dynamic_cast<TextDocument*>(tree.get());
    return text && text->isStale();
}

} // namespace

bool Document::prepareWrite(const std::shared_ptr<Dom>& tree)
{
    if (!tree) {
        KLog() << "Source model: the object has no tree to write into";
        return false;
    }
    // Both trees are tested, whichever one is to be written. The refreshing flag keeps a write
    // made inside the hook from starting the hook again.
    if ((isStaleTree(d->main) || isStaleTree(d->states)) && d->refreshHook && !d->refreshing) {
        d->refreshing = true;
        d->refreshHook(*this);
        d->refreshing = false;
    }
    // Tested again because the hook may be absent, already running or unable to bring the trees up
    // to date.
    if (isStaleTree(d->main) || isStaleTree(d->states)) {
        KLog() << "Source model: the editor text changed since the last parse; the write is refused";
        return false;
    }
    // This comes after the refresh, which may have installed new trees; a handle made earlier then
    // holds a tree that matches neither.
    if (tree == d->main || tree == d->states)
        return true;
    // A tree bound to a buffer that is no longer installed holds old
    // offsets: writing through it would corrupt the buffer.
    if (dynamic_cast<TextDocument*>(tree.get())) {
        KLog() << "Source model: the object did not survive the last parse; the write is refused";
        return false;
    }
    return true;
}

KivoDomTypeScopes* Document::typeScopes()
{
    // Built on first use. The returned pointer is good only until dropTypeScopes, which setDom
    // also calls.
    if (!d->typeScopes)
        d->typeScopes = std::make_unique<KivoDomTypeScopes>(*this);
    return d->typeScopes.get();
}

void Document::dropTypeScopes()
{
    d->typeScopes.reset();
}

std::vector<Object> Document::topLevelObjects() const
{
    std::vector<Object> result;
    if (!d->main)
        return result;
    // Only direct members of the program are considered, so nested objects, groups and behaviors
    // do not appear.
    for (AST::UiObjectMemberList* cell = Detail::membersOf(d->main->root()); cell; cell = cell->next) {
        if (!cell->member || cell->member->kind != AST::Node::Kind_UiObjectDefinition)
            continue;
        auto* definition = static_cast<AST::UiObjectDefinition*>(cell->member);
        if (Detail::isChildDefinition(definition))
            result.push_back(Detail::makeObject(d->owner, d->main, definition, definition));
    }
    return result;
}

Object Document::rootObject() const
{
    std::vector<Object> objects = topLevelObjects();
    return objects.empty() ? Object() : objects.front();
}

Object Document::topLevelObjectById(const KString& id) const
{
    for (const Object& object : topLevelObjects()) {
        if (object.id() == id)
            return object;
    }
    return Object();
}

namespace {

class FindIds : public AST::Visitor {
public:
    explicit FindIds(const KString& id) : id(id) { }
    bool visit(AST::UiObjectDefinition* node) override
    {
        if (node->name() == KStringRef(id))
            found.push_back(node);
        // The search goes on below and after a match, so every definition sharing the id is found.
        return true;
    }
    KString id;
    std::vector<AST::UiObjectDefinition*> found;
};

} // namespace

std::vector<Object> Document::objectsWithId(const KString& id) const
{
    std::vector<Object> result;
    if (!rootNode() || id.isEmpty())
        return result;
    FindIds finder(id);
    rootNode()->accept(&finder);
    for (AST::UiObjectDefinition* definition : finder.found)
        result.push_back(objectForNode(definition));
    return result;
}

Object Document::objectForNode(AST::UiObjectDefinition* node) const
{
    if (!node)
        return Object();
    // The handle is tied to the main tree without a check, so the node must come from that tree.
    return Detail::makeObject(d->owner, d->main, node, node);
}

Object Document::objectForMember(AST::Node* member) const
{
    AST::UiObjectDefinition* definition = Detail::definitionOfMember(member);
    if (!definition)
        return Object();
    // For a behavior, the handle keeps the behavior as its member and the object inside as its
    // definition.
    return Detail::makeObject(d->owner, d->main, member->asUiObjectMember(), definition);
}

void Document::sendStructureChanged()
{
    // This and the other send functions notify at once, even inside a batch; only changesFinished
    // waits for the depth to reach zero.
    notify([this](Notifier* n) { n->structureChanged(this); });
}

void Document::sendIdChanged(const Object& object)
{
    notify([&](Notifier* n) { n->idChanged(this, object); });
}

void Document::sendPropertyChanged(const PropertyPrivate& property)
{
    notify([&](Notifier* n) { n->propertyChanged(this, property); });
}

void Document::sendObjectChanged(const Object& object)
{
    notify([&](Notifier* n) { n->objectChanged(this, object); });
}

} // namespace KivoDom
