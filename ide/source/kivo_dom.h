#pragma once

// The editable source model of one component file and its states file: the
// document with its change batches and observers, the tree bound to an open
// editor buffer, and the object and property handles through which the
// visual editors read and change the source. Every write goes through the
// editable syntax tree, which rewrites the text; a tree bound to a buffer
// lands each batch in the buffer as one edit block and one undo group.

#include "compiler/dom/dom.h"
#include "core/color/color.h"
#include "core/json/json_value.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TextDocument;
class TextUndoStack;
class KivoDomTypeScopes;
class EnumType;

namespace KivoDom {

class Document;
class Object;
class Property;

// The observer of a document. Every operation is empty here. An observer
// removes itself (removeNotifier) before it is destroyed; one removed during
// a notification pass is not called for the rest of that pass.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void domReset(Document*) { }
    virtual void changesFinished(Document*) { }
    virtual void structureChanged(Document*) { }
    virtual void idChanged(Document*, const Object&) { }
    virtual void propertyChanged(Document*, const struct PropertyPrivate&) { }
    virtual void objectChanged(Document*, const Object&) { }
};

// A tree over an open editor buffer: every rewrite of the tree is replayed
// on the buffer, inside one edit block and one undo group per outermost edit.
// Changes of the buffer that the tree did not make (typing) leave the tree
// stale until the next reparse.
class TextDocument : public Silver::Dom {
public:
    TextDocument(::TextDocument* buffer, TextUndoStack* undoStack);
    // Parses a copy of the buffer's text, on any thread; the tree follows
    // the buffer from attachBuffer on, which runs on the buffer's thread.
    TextDocument(const KString& text, TextUndoStack* undoStack);
    void attachBuffer(::TextDocument* buffer);
    ~TextDocument() override;

    ::TextDocument* buffer() const { return m_buffer; }
    TextUndoStack* undoStack() const { return m_undoStack; }
    // True once the buffer changed other than through this tree.
    bool isStale() const;

protected:
    void onEditBegin() override { beginEdit(); }
    void onEditEnd() override { endEdit(); }
    void onTextReplaced(int32_t position, int32_t length, const KString& text) override
    {
        replaceText(position, length, text);
    }

private:
    class Watch;
    void beginEdit();
    void endEdit();
    void replaceText(int32_t position, int32_t length, const KString& text);

    ::TextDocument* m_blockBuffer = nullptr;
    TextUndoStack* m_undoStack = nullptr;
    ::TextDocument* m_buffer = nullptr;
    std::unique_ptr<Watch> m_watch;
};

struct PropertyPrivate;

class Object {
public:
    struct Private;
    struct TypeInfo {
        KString typeName;
        bool unresolvable = false;
        std::shared_ptr<Private> definitionPrivate;
        Object definition() const;
    };

    Object() = default;
    explicit Object(std::shared_ptr<Private> d) : d(std::move(d)) { }

    bool isNull() const;
    bool isValid() const { return !isNull(); }
    bool operator==(const Object& other) const;
    bool operator!=(const Object& other) const { return !(*this == other); }
    bool operator==(const Silver::AST::Node* node) const;
    bool operator!=(const Silver::AST::Node* node) const { return !(*this == node); }

    Silver::AST::UiObjectDefinition* node() const;
    Silver::AST::UiObjectMember* memberNode() const;
    Document* document() const;
    std::shared_ptr<Silver::Dom> tree() const;
    struct Range {
        int32_t offset = 0;
        int32_t length = 0;
    };
    Range sourceRange() const;

    bool isComponent() const;
    bool isBehavior() const;
    bool isRepeated() const;
    bool isWith() const;
    bool isGroup() const;
    KString typeName() const;
    KString behaviorTarget() const;
    bool setBehaviorTarget(const KString& text);
    TypeInfo typeInfo() const;
    KivoDomTypeScopes* typeScopes() const;

    KString id() const;
    bool hasId() const { return !id().isEmpty(); }
    // False when the id was refused (not an identifier); nothing changes then.
    bool setId(const KString& id);
    KString ensureId();

    Object parent() const;
    std::vector<Object> children() const;
    Object firstChild() const;
    Object previousSibling() const;
    Object nextSibling() const;
    bool isDescendentOfMe(const Object& other, bool properOnly) const;

    std::vector<KString> groupNames() const;
    Object group(const KString& name) const;
    void forEachPropertyName(const std::function<void(const KString&)>& callback) const;
    Property property(const KString& name) const;
    Silver::AST::UiEventHandler* eventHandler(const KString& name) const;

    KString configuration(const KString& key = KString()) const;
    JsonValue configurationJson(const KString& key = KString()) const;
    void setConfiguration(const KString& key, const KString& value, int32_t form);
    void setConfigurationJson(const KString& key, const JsonValue& value, int32_t form);

    std::vector<Silver::Dom::Anchor> constraints() const;
    void setConstraints(const std::vector<Silver::Dom::Anchor>& anchors);
    void setConstraint(const Silver::Dom::Anchor& anchor) { setConstraints({anchor}); }
    void clearConstraints();

    KString source() const;

    // Structure (the receiver is the new parent).
    bool appendChild(const Object& object);
    bool insertChildAfter(const Object& object, const Object& after);
    bool insertChild(const Object& object, const Object& before);
    bool removeChild(const Object& child);

    const std::shared_ptr<Private>& data() const { return d; }

private:
    friend class Document;
    friend class Property;
    std::shared_ptr<Private> d;
};

struct PropertyPrivate {
    Object object;
    KString name;
};

class Property {
public:
    using Private = PropertyPrivate;
    Property() = default;
    explicit Property(std::shared_ptr<PropertyPrivate> d) : d(std::move(d)) { }

    bool isNull() const { return !d || d->object.isNull(); }
    KString name() const { return d ? d->name : KString(); }
    Object object() const { return d ? d->object : Object(); }

    bool isBool(const KString& state = KString()) const;
    bool isInt(const KString& state = KString()) const;
    bool isNumber(const KString& state = KString()) const;
    bool isColor(const KString& state = KString()) const;
    bool isString(const KString& state = KString()) const;
    bool boolValue(const KString& state, bool fallback) const;
    int32_t intValue(const KString& state, int32_t fallback) const;
    double numberValue(const KString& state, double fallback) const;
    KString stringValue(const KString& state, const KString& fallback) const;
    Color colorValue(const KString& state, const Color& fallback) const;
    KString colorText(const KString& state, const KString& fallback) const;
    std::optional<int32_t> enumValue(const EnumType* type, const KString& state) const;
    bool hasEnumValue(const EnumType* type, const KString& state) const { return enumValue(type, state).has_value(); }
    int32_t enumValue(const EnumType* type, const KString& state, int32_t fallback) const
    {
        return enumValue(type, state).value_or(fallback);
    }
    bool isEmpty(const KString& state = KString()) const;
    bool isUnset() const;
    Silver::AST::Node* scriptStatement(const KString& state = KString()) const;
    Object objectValue(const KString& state = KString()) const;

    // Each write is one change batch ending with propertyChanged; false when
    // nothing could be written (a null handle, a value the file cannot hold,
    // a refused edit).
    bool setBool(const KString& state, bool value);
    bool setInt(const KString& state, int32_t value);
    bool setNumber(const KString& state, double value);
    bool setString(const KString& state, const KString& value);
    bool setColor(const KString& state, const Color& value);
    bool setEnumValue(const EnumType* type, const KString& state, int32_t value);
    bool setObjectValue(const KString& state, const Object& object);
    bool remove(const KString& state = KString());
    bool removeAll();

    bool appendArrayObject(const KString& state, const Object& object);
    bool removeArrayObject(const KString& state, const Object& object);
    Object takeArrayObject(const KString& state, const Object& object);

    const std::shared_ptr<PropertyPrivate>& data() const { return d; }

private:
    template <class Write>
    bool write(Write write);
    std::shared_ptr<PropertyPrivate> d;
};

class Document {
public:
    class ChangeBatch {
    public:
        explicit ChangeBatch(Document* document = nullptr);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;
        void reset(Document* document = nullptr);

    private:
        Document* m_document = nullptr;
    };

    Document();
    explicit Document(const KString& text);
    Document(std::shared_ptr<Silver::Dom> main, std::shared_ptr<Silver::Dom> states);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void setDom(std::shared_ptr<Silver::Dom> main, std::shared_ptr<Silver::Dom> states);
    void setMainDom(std::shared_ptr<Silver::Dom> main);
    void setStatesDom(std::shared_ptr<Silver::Dom> states);
    std::shared_ptr<Silver::Dom> mainDom() const;
    std::shared_ptr<Silver::Dom> statesDom() const;
    Silver::AST::Node* rootNode() const;
    const KString& source() const;

    void addNotifier(Notifier* notifier);
    void removeNotifier(Notifier* notifier);

    void beginChange();
    void endChange();
    int32_t batchDepth() const;

    // Run before a write when a tree bound to a buffer is stale: it is meant
    // to reparse the buffer and install the new trees (the code outline's
    // refresh). Without one, writes on a stale tree are refused.
    void setRefreshHook(std::function<void(Document&)> hook);
    // True when a write through the tree may go ahead: the tree is one of
    // this document's own and in step with its buffer (the refresh hook runs
    // first when it is not), or a private tree of a detached object.
    bool prepareWrite(const std::shared_ptr<Silver::Dom>& tree);

    KivoDomTypeScopes* typeScopes();
    void dropTypeScopes();

    std::vector<Object> topLevelObjects() const;
    Object rootObject() const;
    Object topLevelObjectById(const KString& id) const;
    std::vector<Object> objectsWithId(const KString& id) const;
    Object objectForNode(Silver::AST::UiObjectDefinition* node) const;
    Object objectForMember(Silver::AST::Node* member) const;

    Object newObject(const KString& typeName);
    Object newBehavior();
    bool appendObject(const Object& object);
    bool insertObjectAfter(const Object& object, const Object& after);
    bool removeObject(const Object& object);

    void renameState(const KString& oldName, const KString& newName);
    void removeStateReferences(const std::vector<KString>& names);
    void removeStateReferences(const KString& name) { removeStateReferences(std::vector<KString>{name}); }

    // Notification passes (used by the handles).
    void sendStructureChanged();
    void sendIdChanged(const Object& object);
    void sendPropertyChanged(const PropertyPrivate& property);
    void sendObjectChanged(const Object& object);

    struct Private;

private:
    template <class Call>
    void notify(Call call);
    std::unique_ptr<Private> d;
};

} // namespace KivoDom
