/*
 * Keeps the entries and current index of a drop-down box, mirrors the choice into readable
 * properties and runs the list as a menu. Native code fills the private state, and refresh()
 * copies the current text and index into the property cells. popup() builds the menu from that
 * state, and a choice returns through setSelectedIndex(), which notifies listeners before
 * refreshing. Listeners may destroy the box, so code after an emit checks the shared alive flag
 * first. Titles are matched against the items already set, so setItems() has to come before
 * setTitles().
 */
#include "ide/toolkit/kivo_combo_box.h"

#include "core/log/kdebug.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cmath>
#include <memory>
#include <utility>

struct KivoComboBoxMembers {
    static void build(MetaObject* m)
    {
        // For cells that only native code writes, through refresh(); the two margins below stay
        // writable for the interface file.
        constexpr uint32_t ReadOnly = NativeMembers::DefaultCellFlags | MemberFlag::ReadOnly;
        NativeMembers::Members<KivoComboBox> members(m);
        members.cell("value", &KivoComboBox::m_value, ReadOnly);
        members.cell("selected", &KivoComboBox::m_selectedCell, ReadOnly);
        members.cell("$leftMargin", &KivoComboBox::m_leftMargin);
        members.cell("$rightMargin", &KivoComboBox::m_rightMargin);
        MetaObject::PropertyData popup;
        popup.offset = ~uint64_t(0);
        popup.handleOps = NativeMethod<&KivoComboBox::callPopup>::dispatcherId();
        popup.typeWord = reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(0, 0, {}));
        popup.flags = MetaObject::PropertyData::Method;
        members.add("popup", popup);
    }
};

struct KivoComboBox::Private {
    // -1 exactly while items is empty, otherwise a valid index into it.
    int selected = -1;
    std::vector<KString> items;
    // Either empty or as long as items, since popup() indexes both with the same position.
    std::vector<KString> titles;
    delegate<void()> selectionChanged;
    delegate<void()> aboutToPopup;
    // Cleared as the item goes: a popup whose choice destroyed the box
    // touches nothing after it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~Private() { *alive = false; }
};

KivoComboBox::KivoComboBox()
{
    // Matches the initial Private::selected without creating the private state yet.
    m_selectedCell.write(this, -1);
}

void KivoComboBox::destroyCallback()
{
    Item::destroyCallback();
    // m_d is already null when ~Private clears the alive flag, and a repeated call deletes
    // nothing.
    delete std::exchange(m_d, nullptr);
}

KivoComboBox::Private* KivoComboBox::ensurePrivate()
{
    if (!m_d)
        m_d = new Private;
    return m_d;
}

const std::vector<KString>& KivoComboBox::items()
{
    return ensurePrivate()->items;
}

int KivoComboBox::selectedIndex()
{
    return ensurePrivate()->selected;
}

delegate<void()>& KivoComboBox::selectionChanged()
{
    return ensurePrivate()->selectionChanged;
}

delegate<void()>& KivoComboBox::aboutToPopup()
{
    return ensurePrivate()->aboutToPopup;
}

MetaObject* KivoComboBox::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoComboBox::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        meta = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("ComboBoxImpl"));
        KivoComboBoxMembers::build(meta);
    }
    return meta;
}

void KivoComboBox::setItems(const std::vector<KString>& items, int index)
{
    Private* d = ensurePrivate();
    d->items = items;
    // Old titles could differ in number from the new items.
    d->titles.clear();
    if (d->items.empty())
        d->selected = -1;
    else
        d->selected = index >= 0 && size_t(index) < d->items.size() ? index : 0;
    refresh();
}

void KivoComboBox::setTitles(const std::vector<KString>& titles)
{
    Private* d = ensurePrivate();
    // With 4 items, 3 titles are refused and the previous titles stay; an empty list passes and
    // makes the menu show the items themselves.
    if (!titles.empty() && titles.size() != d->items.size()) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            KDebug() << "ComboBoxImpl: " << unsigned(titles.size()) << " titles for " << unsigned(d->items.size())
                     << " items are ignored\n";
        }
        return;
    }
    d->titles = titles;
}

KString KivoComboBox::currentText()
{
    Private* d = ensurePrivate();
    return d->selected >= 0 && size_t(d->selected) < d->items.size() ? d->items[size_t(d->selected)] : KString();
}

void KivoComboBox::setSelectedIndex(int index)
{
    Private* d = ensurePrivate();
    if (d->items.empty())
        index = -1;
    else if (index < 0 || size_t(index) >= d->items.size())
        index = 0;
    // Compared after the correction above: with 3 items and 0 selected, asking for 9 becomes 0 and
    // emits nothing.
    if (index == d->selected)
        return;
    d->selected = index;
    // The local copy keeps the flag readable even if a listener destroys the box and its Private.
    // Until refresh() runs, listeners see the new selectedIndex() but the old property values.
    std::shared_ptr<bool> alive = d->alive;
    d->selectionChanged.emit();
    if (*alive)
        refresh();
}

// Reads the stored state instead of taking an index, so if a listener selects again during the
// emit, the outer call still writes the latest choice.
void KivoComboBox::refresh()
{
    m_value.write(this, currentText());
    m_selectedCell.write(this, ensurePrivate()->selected);
}

void KivoComboBox::callPopup(KivoComboBox* self, Ruda::VM::JSContext*)
{
    if (self)
        self->popup();
}

void KivoComboBox::popup()
{
    std::shared_ptr<bool> alive = ensurePrivate()->alive;
    const float left = m_leftMargin.read(this), right = m_rightMargin.read(this);
    m_d->aboutToPopup.emit();
    if (!*alive)
        return;
    // The items are read only after aboutToPopup, so a listener can fill or replace them just
    // before the list is built.
    Private* d = m_d;
    VazMenu menu;
    VazAction* marked = nullptr;
    if (d->items.empty()) {
        // One blank entry with no handler, so choosing it changes nothing.
        menu.addAction(KString());
    } else {
        for (size_t i = 0; i < d->items.size(); ++i) {
            VazAction* action = menu.addAction(d->titles.empty() ? d->items[i] : d->titles[i]);
            const int index = int(i);
            action->triggered.connect([this, alive, index](VazAction*) {
                if (*alive)
                    setSelectedIndex(index);
            });
            if (index == d->selected)
                marked = action;
        }
        if (marked)
            marked->setChecked(true);
    }
    // The left margin widens the menu and the right one narrows it: width 120 with margins 8 and 4
    // gives at least 124, starting 8 to the left of the box.
    menu.setMinimumWidth(width() + left - right);
    // The root's coordinates (the global ones of the canvas).
    const _Vector2<float> anchor = mapToGlobal(_Vector2<float>(-left, 1));
    VazWindow* window = VazWindow::fromItem(this);
    if (!window)
        return;
    // Coordinates lose their fraction, 103.7 becoming 103. The marked entry is null for an empty
    // list.
    menu.popup(window, std::trunc(anchor.x), std::trunc(anchor.y), marked);
}
